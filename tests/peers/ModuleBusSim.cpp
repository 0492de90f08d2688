/*
 * Simulates an interface and its modules behind one RTU line. The ModbusRtuLine built in the
 * constructor calls answer() from its own thread for each request; answer() takes the mutex and
 * routes by slave address to interfaceRequest() or to one module of that group through
 * moduleRequest(). Both paths serve boot-loader requests first, then commonRequest() (injected
 * exceptions, session refusals, sessions, versions, group names), then their own vendor functions,
 * and finally standard(), which checks the declared areas before handing the PDU to the unit's
 * ModbusSlaveImage. The tunnel unwraps an inner PDU and re-enters moduleRequest() for one module
 * or moduleBroadcast() for all of them. The test-side setters and getters lock the same mutex, and
 * takeFault() uses up faults as replies match them.
 */
#include "tests/peers/ModuleBusSim.h"

#include "tests/peers/ModbusSlaveImage.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

namespace peers {

namespace {

// Tunnel wraps a module request inside an interface request; Table and Names requests are told
// apart by the PDU's second byte; GatewayNoAnswer is the exception the interface returns when no
// module answers inside the tunnel.
constexpr uint8_t Tunnel = 0x42;
constexpr uint8_t Table = 0x68;
constexpr uint8_t Names = 0x67;
constexpr uint8_t GatewayNoAnswer = 11;

// Big-endian read of the two bytes at `at`; the caller keeps at + 1 in range. Bytes 0x12 0x34 give
// 0x1234.
uint16_t get16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

// Big-endian eight-byte read, used for the 64-bit id codes carried in PDUs.
uint64_t get64(const QByteArray& b, int at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// Appends only the low 16 bits, high byte first, so versions() splits each 32-bit value into two
// calls.
void append16(QByteArray& b, unsigned v)
{
    b.append(char(v >> 8));
    b.append(char(v));
}

void append64(QByteArray& b, uint64_t v)
{
    for (int i = 7; i >= 0; --i)
        b.append(char(v >> (8 * i)));
}

// Each int is cut to one byte, so the callers shift 16-bit values apart before passing them.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The area and address range a standard request touches; nullopt for other functions or short PDUs.
struct Touch {
    BusArea area;
    // start comes from bytes 1-2; count comes from bytes 3-4, or is 1 for the single writes 5 and
    // 6.
    int start;
    int count;
};

// Session requests share their function codes with the vendor requests: the second byte tells them apart.
bool isSession(const QByteArray& pdu)
{
    // Codes 100-107 are sessions only when byte 1 is 0 (enter) or 1 (leave); the same code with a
    // larger second byte is a vendor request.
    return pdu.size() >= 2 && uint8_t(pdu[0]) >= 100 && uint8_t(pdu[0]) <= 107 && uint8_t(pdu[1]) <= 1;
}

std::optional<Touch> touched(const QByteArray& pdu)
{
    // A PDU shorter than 5 bytes gives nullopt, so it skips the area check in standard() and goes
    // straight to execute(). Example: 03 00 10 00 04 gives Holding, start 16, count 4.
    if (pdu.size() < 5)
        return std::nullopt;
    const int start = get16(pdu, 1);
    switch (uint8_t(pdu[0])) {
    case 1: return Touch{BusArea::Coils, start, get16(pdu, 3)};
    case 2: return Touch{BusArea::DiscreteInputs, start, get16(pdu, 3)};
    case 3: return Touch{BusArea::Holding, start, get16(pdu, 3)};
    case 4: return Touch{BusArea::Input, start, get16(pdu, 3)};
    case 5: return Touch{BusArea::Coils, start, 1};
    case 6: return Touch{BusArea::Holding, start, 1};
    case 15: return Touch{BusArea::Coils, start, get16(pdu, 3)};
    case 16: return Touch{BusArea::Holding, start, get16(pdu, 3)};
    default: return std::nullopt;
    }
}

} // namespace

// Holds all state of the bus; every member except the constructor expects the caller to hold
// mutex.
class ModuleBusSim::Impl {
public:
    // Broadcasts and the address write can change decl while the simulation runs; the other fields
    // record what requests have done to the unit.
    struct Unit {
        BusUnit decl;
        ModbusSlaveImage image;
        QSet<int> sessions;
        bool led = false;
        bool programming = false;
        bool prepared = false;
        QList<uint16_t> tests;
        QHash<int, QString> names;

        bool has(const Touch& t) const
        {
            // The whole range must fit in one declared range of the same area, so a read across
            // two adjacent declared ranges fails. Example: Holding 0-63 declared, start 60 count 8
            // ends at 68 > 64, so false.
            return std::any_of(decl.areas.begin(), decl.areas.end(), [&](const BusUnit::Range& r) {
                return r.area == t.area && t.start >= r.start && t.start + t.count <= r.start + r.count;
            });
        }
    };

    // Added by requireSession(): PDUs that start with prefix need the unit to be in session, or
    // they get exception code.
    struct Requirement {
        QByteArray prefix;
        int session;
        uint8_t code;
    };

    // mutable so the const getters can lock it.
    mutable std::mutex mutex;
    Unit iface;                                  // all guarded by mutex
    std::vector<Unit> units;
    // Kept within 1-123 by setPageWords().
    int pageWords = 64;
    bool listable = true;
    QByteArray configurationTail;
    QByteArray linkTableTail;
    QHash<int, uint16_t> configurationCodes;
    QList<Requirement> requirements;
    // Compared byte for byte in session() with everything after a session request's two header
    // bytes.
    QByteArray factoryCode = "C7E2";
    QByteArray customerCode = "7351";
    QList<BusFault> faults;
    // Served by linkTableBytes() as two eight-byte ids per entry; it is changed by broadcast link
    // commands and addLink().
    QList<std::pair<uint64_t, uint64_t>> linkTable;

    Impl()
    {
        // The default interface group is InterfaceSlave, so answer() reaches it at that address
        // either way.
        iface.decl = BusUnit(0xF8)
                         .object(0x0100)
                         .group(InterfaceSlave)
                         .versions({0x01010203, 0x00010200, 0x00010000})
                         .area(BusArea::Input, 0x2500, 100)
                         .area(BusArea::Holding, 0x0090, 3);
    }

    Unit* find(uint64_t id)
    {
        // The interface is checked first, so a unit that shares its id can't be reached by id, and
        // among units the earliest added wins. The pointer is valid only while mutex is held and
        // no unit is added.
        if (id == iface.decl.idCode)
            return &iface;
        for (Unit& u : units)
            if (u.decl.idCode == id)
                return &u;
        return nullptr;
    }
    const Unit* find(uint64_t id) const { return const_cast<Impl*>(this)->find(id); }

    // Any area other than Holding gives input and any other than Coils gives discreteInputs, so
    // callers choose words or bits by area before calling.
    static auto& words(ModbusSlaveImage& image, BusArea area) { return area == BusArea::Holding ? image.holding : image.input; }
    static auto& bits(ModbusSlaveImage& image, BusArea area) { return area == BusArea::Coils ? image.coils : image.discreteInputs; }

    bool takeFault(BusFaultKind kind, const Unit& unit, const QByteArray& pdu, int* value = nullptr)
    {
        // The first fault in insertion order fires if its kind matches, its target is unset or is
        // this unit, and the PDU starts with its prefix (an empty prefix matches any). times
        // counts down and the fault is removed at zero; a negative times never reaches zero.
        // Example: repeat(2) hits two matching replies, then is gone.
        for (int i = 0; i < faults.size(); ++i) {
            BusFault& f = faults[i];
            if (f.kind != kind || (f.target && *f.target != unit.decl.idCode) || !pdu.startsWith(f.requestPrefix))
                continue;
            if (value)
                *value = f.value;
            if (f.times > 0 && --f.times == 0)
                faults.removeAt(i);
            return true;
        }
        return false;
    }

    // The exception a session requirement gives, or 0.
    uint8_t refusal(const Unit& unit, const QByteArray& pdu) const
    {
        // The first matching requirement decides. An empty prefix matches every PDU, and sessions
        // are kept per unit, so the interface and each module are checked against their own
        // sessions.
        for (const Requirement& r : requirements)
            if (pdu.startsWith(r.prefix) && !unit.sessions.contains(r.session))
                return r.code;
        return 0;
    }

    // Entering or leaving a session; the reply's exception code, 0 for success.
    uint8_t session(Unit& unit, const QByteArray& pdu, bool module)
    {
        // isSession() has already checked the two bytes. The set of known codes differs between
        // modules and the interface, and any other code gets exception 1. Leaving a session never
        // entered still succeeds. A wrong code on 102 or 106 returns 3 and enters nothing.
        const int code = uint8_t(pdu[0]);
        const QSet<int> known = module ? QSet<int>{100, 102, 103, 104, 107} : QSet<int>{100, 103, 104, 106};
        if (!known.contains(code))
            return 1;
        if (uint8_t(pdu[1]) == 1) {
            if (code == 100) {
                unit.sessions.clear();
                unit.programming = false;
            }
            unit.sessions.remove(code);
            return 0;
        }
        const QByteArray given = pdu.mid(2);
        if ((code == 102 && given != factoryCode) || (code == 106 && given != customerCode))
            return 3;
        if (unit.sessions.contains(code))
            return 16;
        unit.sessions.insert(code);
        return 0;
    }

    // Layout: configuration, rotary and group bytes, a fixed byte, object code, text length in
    // words, text, another fixed byte, then the eight-byte id. Example: text "ABC" is padded to 4
    // bytes and its length byte is 2.
    QByteArray record(const BusUnit& u) const
    {
        QByteArray r;
        r.append(char(u.configuration));
        r.append(char(u.rotaryAddress));
        r.append(char(u.groupAddress));
        r.append(char(1));
        append16(r, u.objectCode);
        QByteArray text = u.recordText;
        if (text.size() % 2)
            text.append('\0');
        r.append(char(text.size() / 2));
        r.append(text);
        r.append(char(4));
        append64(r, u.idCode);
        return r;
    }

    QByteArray configurationTable() const
    {
        // The interface record comes first, then units in the order they were added; the tail is
        // appended unchecked.
        QByteArray t = record(iface.decl);
        for (const Unit& u : units)
            t.append(record(u.decl));
        return t + configurationTail;
    }

    QByteArray linkTableBytes() const
    {
        QByteArray t;
        for (const auto& [first, second] : linkTable) {
            append64(t, first);
            append64(t, second);
        }
        return t + linkTableTail;
    }

    QByteArray page(const QByteArray& pdu, const QByteArray& table)
    {
        // Pages are numbered from 1, and there is at least one page even for an empty table; a
        // page outside 1..count gets status 0 and no data. Example: 130 words with pageWords 64
        // give count 3, and page 3 holds bytes 256-259 (2 words).
        const int pageNumber = pdu.size() >= 4 ? uint8_t(pdu[3]) : 0;
        const int totalWords = int(table.size() / 2);
        const int count = std::max(1, (totalWords + pageWords - 1) / pageWords);
        int status = pageNumber >= 1 && pageNumber <= count ? 1 : 0;
        QByteArray data;
        if (status == 1)
            data = table.mid(2 * pageWords * (pageNumber - 1), 2 * pageWords);
        int value = 0, reportedPage = pageNumber, words = int(data.size() / 2);
        // The page faults are matched against the interface, which owns both tables, and they
        // change only the header; the data stays as computed.
        if (takeFault(BusFaultKind::PageStatus, iface, pdu, &value))
            status = value;
        if (takeFault(BusFaultKind::OtherPage, iface, pdu))
            reportedPage = pageNumber + 1;
        if (takeFault(BusFaultKind::PageWords, iface, pdu, &value))
            words += value;
        QByteArray reply = pdu.left(2);
        reply.append(char(status));
        reply.append(char(reportedPage));
        reply.append(char(count));
        reply.append(char(words));
        return reply + data;
    }

    // A unit without a boot side is never booting.
    static bool booting(const Unit& unit) { return unit.decl.bootLoader && unit.decl.bootLoader->inBootLoader(); }

    QByteArray versions(Unit& unit, const QByteArray& pdu)
    {
        QByteArray data;
        // With a boot side present, its values replace the declared ones whether or not it is in
        // its boot loader.
        const QList<uint32_t> values =
            unit.decl.bootLoader ? unit.decl.bootLoader->versionValues() : unit.decl.versionValues;
        for (uint32_t v : values) {
            append16(data, v >> 16);
            append16(data, v & 0xFFFF);
        }
        // n counts words. Example: 3 values give 6 words and n = 6; a VersionsCount fault with
        // value 4 keeps 8 bytes, and one with value 8 pads 4 zero bytes.
        int n = int(data.size() / 2);
        if (takeFault(BusFaultKind::VersionsCount, unit, pdu, &n)) {
            data = data.left(2 * n);
            data.append(QByteArray(2 * n - data.size(), '\0'));
        }
        return pdu.left(2) + char(n) + data;
    }

    QByteArray readName(Unit& unit, const QByteArray& pdu)
    {
        // The request must be exactly Names, 0x08, 0, group. An unknown group reads as an empty
        // name: only the terminator is sent, and n = 2.
        if (pdu.size() != 4 || pdu[2] != 0)
            return modbusExceptionPdu(Names, 3);
        const int group = uint8_t(pdu[3]);
        QByteArray words;
        for (QChar c : unit.names.value(group))
            append16(words, c.unicode());
        append16(words, 0);
        // n is the word count plus one, terminator included. Example: "AB" gives 3 words and n =
        // 4.
        int n = int(words.size() / 2) + 1;
        if (takeFault(BusFaultKind::NameCount, unit, pdu, &n)) {
            const int want = std::max(0, 2 * (n - 1));
            words = words.left(want);
            words.append(QByteArray(want - words.size(), '\0'));
        }
        // Overwrites the last byte of the last word, so the reply has no zero terminator.
        if (takeFault(BusFaultKind::NameNoEnd, unit, pdu) && words.size() >= 2)
            words[words.size() - 1] = 'A';
        return bytes({Names, 0x08, n, 0, group}) + words;
    }

    QByteArray writeName(Unit& unit, const QByteArray& pdu)
    {
        // pdu[2] gives the number of words after the three-byte header, so the size must be 2 *
        // pdu[2] + 3. pdu[3] must be 0, pdu[4] is the group, and the name starts at byte 5 and
        // runs up to the first zero word or the end.
        if (pdu.size() < 7 || pdu[3] != 0 || pdu.size() != 2 * uint8_t(pdu[2]) + 3)
            return modbusExceptionPdu(Names, 3);
        QString name;
        for (int at = 5; at + 1 < pdu.size(); at += 2) {
            const uint16_t unit16 = get16(pdu, at);
            if (unit16 == 0)
                break;
            name.append(QChar(unit16));
        }
        unit.names[uint8_t(pdu[4])] = name;
        return pdu.left(2);
    }

    QByteArray standard(Unit& unit, const QByteArray& pdu)
    {
        // Only requests that touched() recognizes are checked against the declared areas
        // (exception 2). Functions the image doesn't serve, such as 8, get exception 1.
        if (const std::optional<Touch> t = touched(pdu); t && !unit.has(*t))
            return modbusExceptionPdu(uint8_t(pdu[0]), 2);
        if (std::optional<QByteArray> reply = unit.image.execute(pdu))
            return *reply;
        return modbusExceptionPdu(uint8_t(pdu[0]), 1);
    }

    // ---- a module's own requests

    // What the interface and a module answer alike: a fault's exception, a refusal, sessions, versions and, on
    // a unit that keeps them, group names. nullopt for the requests left to each.
    std::optional<QByteArray> commonRequest(Unit& unit, const QByteArray& pdu, bool module)
    {
        // The checks run in order: an InnerException fault comes before everything, even sessions,
        // then a refusal. Group names are served by the interface and by display modules only, and
        // the versions request must be exactly two bytes.
        const uint8_t fc = uint8_t(pdu[0]);
        int code = 0;
        if (takeFault(BusFaultKind::InnerException, unit, pdu, &code))
            return modbusExceptionPdu(fc, uint8_t(code));
        if (const uint8_t refused = refusal(unit, pdu))
            return modbusExceptionPdu(fc, refused);
        if (isSession(pdu)) {
            if (const uint8_t e = session(unit, pdu, module))
                return modbusExceptionPdu(fc, e);
            return pdu.left(2);
        }
        const uint8_t sub = pdu.size() >= 2 ? uint8_t(pdu[1]) : 0;
        if (fc == Table && sub == 0x05 && pdu.size() == 2)
            return versions(unit, pdu);
        if (fc == Names && (!module || unit.decl.isDisplay) && sub == 0x08)
            return readName(unit, pdu);
        if (fc == Names && (!module || unit.decl.isDisplay) && sub == 0x07)
            return writeName(unit, pdu);
        return std::nullopt;
    }

    // ---- a module's own requests

    std::optional<QByteArray> moduleRequest(Unit& unit, const QByteArray& pdu)
    {
        // A Silent fault returns before anything else, so the module's state doesn't change. While
        // the module is booting, only boot and common requests are answered; the rest return
        // nullopt, which the tunnel turns into exception 11.
        if (takeFault(BusFaultKind::Silent, unit, pdu))
            return std::nullopt;
        if (unit.decl.bootLoader && BootLoaderSim::isBootRequest(pdu))
            return unit.decl.bootLoader->answer(pdu);
        if (std::optional<QByteArray> reply = commonRequest(unit, pdu, true))
            return reply;
        if (booting(unit))
            return std::nullopt;
        const uint8_t fc = uint8_t(pdu[0]);
        const uint8_t sub = pdu.size() >= 2 ? uint8_t(pdu[1]) : 0;
        if (fc == Table && sub == 0x15 && pdu.size() == 3) {
            // Any non-zero third byte switches the LED on; the reply echoes the request.
            unit.led = pdu[2] != 0;
            return pdu;
        }
        if (fc == 0x66 && sub == 0x12 && pdu.size() == 7 && pdu.mid(3, 2) == bytes({0, 2})) {
            // Byte 2 selects one of the two link-test requests: one marks the unit prepared, the
            // other records the trigger address from bytes 5-6 and clears prepared. Any other
            // selector gets exception 3.
            if (uint8_t(pdu[2]) == 0x13) {
                unit.prepared = true;
            } else if (uint8_t(pdu[2]) == 0x12) {
                unit.tests.append(get16(pdu, 5));
                unit.prepared = false;
            } else {
                return modbusExceptionPdu(fc, 3);
            }
            return pdu;
        }
        if (fc == 0x6B && sub == 0x22 && pdu.size() == 11 && uint8_t(pdu[2]) == 4) {
            // The request names the unit by the eight-byte id at bytes 3-10; any other id gets
            // exception 3.
            if (get64(pdu, 3) != unit.decl.idCode)
                return modbusExceptionPdu(fc, 3);
            return bytes({0x6B, 0x22, 1, unit.decl.dipSecond, unit.decl.dipState});
        }
        return standard(unit, pdu);
    }

    // A broadcast as one module takes it: no answer.
    void moduleBroadcast(Unit& unit, const QByteArray& pdu)
    {
        // Any refusal drops the whole broadcast, and session results are ignored because a
        // broadcast has no reply.
        if (takeFault(BusFaultKind::Silent, unit, pdu) || refusal(unit, pdu))
            return;
        const uint8_t fc = uint8_t(pdu[0]);
        const uint8_t sub = pdu.size() >= 2 ? uint8_t(pdu[1]) : 0;
        if (isSession(pdu)) {
            session(unit, pdu, true);
        } else if (fc == Names && (sub == 0x24 || sub == 0x28) && pdu.size() == 13 && uint8_t(pdu[2]) == 5) {
            // Only the unit whose id is at bytes 5-12 applies the value at byte 4. A configuration
            // change also takes the mapped object code, or keeps the old one, which can change the
            // (group, object code) pair the tunnel finds it by.
            if (get64(pdu, 5) != unit.decl.idCode)
                return;
            const uint8_t value = uint8_t(pdu[4]);
            if (sub == 0x24) {
                unit.decl.groupAddress = value;
            } else {
                unit.decl.configuration = value;
                unit.decl.objectCode = configurationCodes.value(value, unit.decl.objectCode);
            }
        } else if (fc == Names && sub == 0x30 && pdu.size() == 2) {
            unit.programming = true;
        }
    }

    // ---- the interface

    QByteArray tunnel(const QByteArray& pdu)
    {
        // Bytes 1-2 hold the length of everything after byte 2, byte 4 is the group, bytes 5-6 are
        // the object code, and the inner PDU starts at byte 8; an envelope with no inner PDU gets
        // exception 3. Example: a 5-byte inner PDU makes a 13-byte request with length 10.
        if (pdu.size() < 8 || get16(pdu, 1) != pdu.size() - 3 || pdu.size() == 8)
            return modbusExceptionPdu(Tunnel, 3);
        const int group = uint8_t(pdu[4]);
        const uint16_t objectCode = get16(pdu, 5);
        const QByteArray inner = pdu.mid(8);
        Unit* target = nullptr;
        QByteArray reply;
        if (group == 0 && objectCode == 0) {
            for (Unit& u : units)
                moduleBroadcast(u, inner);
            // A link command in the broadcast also edits the interface's table: selector 0x10 adds
            // the pair if it isn't there yet, and 0x11 removes every copy.
            if (inner.size() == 25 && inner.startsWith(bytes({Names, 0x34}))) {
                const std::pair<uint64_t, uint64_t> entry{get64(inner, 6), get64(inner, 17)};
                if (uint8_t(inner[2]) == 0x10 && !linkTable.contains(entry))
                    linkTable.append(entry);
                else if (uint8_t(inner[2]) == 0x11)
                    linkTable.removeAll(entry);
            }
            // A broadcast gets this fixed reply whatever the modules did.
            reply = bytes({Tunnel, 0, 1, 0});
        } else {
            // The first unit in the order they were added with both group and object code matching
            // is chosen; if none matches or the module stays silent, the result is exception 11.
            for (Unit& u : units)
                if (u.decl.groupAddress == group && u.decl.objectCode == objectCode) {
                    target = &u;
                    break;
                }
            const std::optional<QByteArray> answer = target ? moduleRequest(*target, inner) : std::nullopt;
            if (!answer)
                return modbusExceptionPdu(Tunnel, GatewayNoAnswer);
            reply = pdu.left(8);
            // The length counts the answer plus the five envelope bytes after it. Example: a
            // 6-byte answer gives length 11 and a 14-byte reply.
            reply[1] = char((answer->size() + 5) >> 8);
            reply[2] = char(answer->size() + 5);
            reply[3] = reply[7] = 0;
            reply.append(*answer);
        }
        const Unit& hit = target ? *target : iface;
        int value = 0;
        // The echo faults apply only to addressed tunnels; LengthByte is matched against the
        // interface for a broadcast, and it changes only the low length byte, wrapping without
        // carry.
        if (target && takeFault(BusFaultKind::GroupEcho, hit, inner, &value))
            reply[4] = char(value);
        if (target && takeFault(BusFaultKind::ObjectCodeEcho, hit, inner, &value)) {
            reply[5] = char(value >> 8);
            reply[6] = char(value);
        }
        if (takeFault(BusFaultKind::LengthByte, hit, inner, &value))
            reply[2] = char(uint8_t(reply[2]) + value);
        return reply;
    }

    std::optional<QByteArray> interfaceRequest(const QByteArray& pdu)
    {
        const uint8_t fc = uint8_t(pdu[0]);
        // While the interface is booting, a tunnel request isn't carried: it falls through and is
        // answered only if commonRequest() takes it.
        if (iface.decl.bootLoader && BootLoaderSim::isBootRequest(pdu))
            return iface.decl.bootLoader->answer(pdu);
        if (fc == Tunnel && !booting(iface))
            return tunnel(pdu);
        if (std::optional<QByteArray> reply = commonRequest(iface, pdu, false))
            return *reply;
        const uint8_t sub = pdu.size() >= 2 ? uint8_t(pdu[1]) : 0;
        if (fc == Table && sub == 0x29 && pdu.size() == 4)
            return listable && !booting(iface) ? page(pdu, configurationTable()) : modbusExceptionPdu(fc, 1);
        if (booting(iface) && !(fc == Table && sub == 0x03))
            return std::nullopt;
        if (fc == Table && sub == 0x30 && pdu.size() == 4)
            return linkTable.isEmpty() ? modbusExceptionPdu(fc, 1) : page(pdu, linkTableBytes());
        if (fc == Table && sub == 0x03 && pdu.size() == 2)
            return bytes({Table, 0x03, 1, iface.decl.objectCode >> 8, iface.decl.objectCode & 0xFF});
        if (fc == 0x6A && pdu.size() == 9 && pdu.left(8) == bytes({0x6A, 0x10, 0, 0, 0, 1, 2, 0})) {
            // After this write, answer() routes the new address to the interface as well as
            // InterfaceSlave.
            iface.decl.groupAddress = uint8_t(pdu[8]);
            return pdu.left(6);
        }
        return standard(iface, pdu);
    }

    std::optional<QByteArray> answer(int slave, const QByteArray& pdu)
    {
        std::lock_guard lock(mutex);
        // The interface takes these addresses even if modules share its group.
        if (slave == InterfaceSlave || slave == iface.decl.groupAddress)
            return interfaceRequest(pdu);
        // A group's standard request goes to the module that has the addresses asked.
        Unit* first = nullptr;
        const std::optional<Touch> t = touched(pdu);
        for (Unit& u : units) {
            if (u.decl.groupAddress != slave)
                continue;
            if (!first)
                first = &u;
            // Example: group 5 has module A with Holding 0-63 and B with Holding 64-127; a read of
            // register 70 goes to B, while a vendor request goes to A as the first of the group.
            // With no unit in the group, there is no answer.
            if (t && u.has(*t))
                return moduleRequest(u, pdu);
        }
        if (!first)
            return std::nullopt;
        return moduleRequest(*first, pdu);
    }
};

// d is declared before m_line, so Impl exists before the line's thread can call the lambda.
ModuleBusSim::ModuleBusSim()
    : d(std::make_unique<Impl>()),
      m_line(std::make_unique<ModbusRtuLine>(
          [this](const ModbusRtuLine::Request& r, const QByteArray& pdu) { return d->answer(r.unitId, pdu); }))
{
}

// The line goes first: its thread calls into the bus.
ModuleBusSim::~ModuleBusSim() { m_line.reset(); }

void ModuleBusSim::setInterface(const BusUnit& unit)
{
    std::lock_guard lock(d->mutex);
    // Only the declaration is replaced; the interface's sessions, names and register image stay.
    d->iface.decl = unit;
}

uint64_t ModuleBusSim::interfaceId() const
{
    std::lock_guard lock(d->mutex);
    return d->iface.decl.idCode;
}

void ModuleBusSim::addUnit(const BusUnit& unit)
{
    std::lock_guard lock(d->mutex);
    // The unit starts with an empty image, no sessions and all flags false; ids are not checked
    // for duplicates.
    d->units.push_back(Impl::Unit{unit, {}, {}, false, false, false, {}, {}});
}

std::optional<BusUnit> ModuleBusSim::unit(uint64_t id) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(id);
    // A copy, so the caller sees what broadcasts have changed so far but can't change the unit
    // through it.
    return u ? std::optional<BusUnit>(u->decl) : std::nullopt;
}

void ModuleBusSim::setPageWords(int words)
{
    std::lock_guard lock(d->mutex);
    // Example: 0 becomes 1 and 200 becomes 123.
    d->pageWords = std::clamp(words, 1, 123);
}

void ModuleBusSim::setFieldListable(bool listable)
{
    std::lock_guard lock(d->mutex);
    d->listable = listable;
}

void ModuleBusSim::setConfigurationTail(const QByteArray& bytes)
{
    std::lock_guard lock(d->mutex);
    d->configurationTail = bytes;
}

void ModuleBusSim::setLinkTableTail(const QByteArray& bytes)
{
    std::lock_guard lock(d->mutex);
    d->linkTableTail = bytes;
}

void ModuleBusSim::mapConfiguration(uint8_t configuration, uint16_t objectCode)
{
    std::lock_guard lock(d->mutex);
    // The mapping is looked up only when a configuration broadcast arrives; units already
    // configured keep their object codes.
    d->configurationCodes[configuration] = objectCode;
}

void ModuleBusSim::requireSession(const QByteArray& prefix, uint8_t session, uint8_t code)
{
    std::lock_guard lock(d->mutex);
    // Requirements are checked in the order added, and the first match decides the exception.
    d->requirements.append({prefix, session, code});
}

void ModuleBusSim::setAccessCodes(const QByteArray& factory, const QByteArray& customer)
{
    std::lock_guard lock(d->mutex);
    d->factoryCode = factory;
    d->customerCode = customer;
}

void ModuleBusSim::addFault(const BusFault& fault)
{
    std::lock_guard lock(d->mutex);
    // A fault with times 0 is not stored: takeFault() would never remove it and it would fire on
    // every match like -1.
    if (fault.times != 0)
        d->faults.append(fault);
}

void ModuleBusSim::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

QList<std::pair<uint64_t, uint64_t>> ModuleBusSim::links() const
{
    std::lock_guard lock(d->mutex);
    return d->linkTable;
}

void ModuleBusSim::addLink(uint64_t first, uint64_t second)
{
    std::lock_guard lock(d->mutex);
    // Unlike a broadcast add, a pair that is already there is appended again.
    d->linkTable.append({first, second});
}

bool ModuleBusSim::inSession(uint64_t id, uint8_t session) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(id);
    return u && u->sessions.contains(session);
}

// An unknown id reads as false, as in the other per-unit getters.
bool ModuleBusSim::led(uint64_t id) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(id);
    return u && u->led;
}

bool ModuleBusSim::programming(uint64_t id) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(id);
    return u && u->programming;
}

QList<uint16_t> ModuleBusSim::linkTests(uint64_t id) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(id);
    return u ? u->tests : QList<uint16_t>();
}

bool ModuleBusSim::preparedForLinkTest(uint64_t id) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(id);
    return u && u->prepared;
}

QString ModuleBusSim::groupName(uint64_t displayId, uint8_t group) const
{
    std::lock_guard lock(d->mutex);
    const Impl::Unit* u = d->find(displayId);
    return u ? u->names.value(group) : QString();
}

void ModuleBusSim::setGroupName(uint64_t displayId, uint8_t group, const QString& name)
{
    std::lock_guard lock(d->mutex);
    if (Impl::Unit* u = d->find(displayId))
        u->names[group] = name;
}

void ModuleBusSim::setValues(uint64_t id, BusArea area, uint16_t start, const QList<uint16_t>& values)
{
    std::lock_guard lock(d->mutex);
    Impl::Unit* u = d->find(id);
    if (!u)
        return;
    // Addresses wrap past 65535 through uint16_t; the declared areas are not checked, and a bit is
    // stored as value != 0.
    for (int i = 0; i < values.size(); ++i) {
        const uint16_t at = uint16_t(start + i);
        if (area == BusArea::Holding || area == BusArea::Input)
            Impl::words(u->image, area)[at] = values[i];
        else
            Impl::bits(u->image, area)[at] = values[i] != 0;
    }
}

QList<uint16_t> ModuleBusSim::values(uint64_t id, BusArea area, uint16_t start, int count) const
{
    std::lock_guard lock(d->mutex);
    Impl::Unit* u = const_cast<Impl*>(d.get())->find(id);
    QList<uint16_t> out;
    // An unknown id gives an empty list; addresses never set read 0. const_cast is needed because
    // words() and bits() take a non-const image.
    for (int i = 0; u && i < count; ++i) {
        const uint16_t at = uint16_t(start + i);
        out.append(area == BusArea::Holding || area == BusArea::Input ? Impl::words(u->image, area).value(at)
                                                                      : uint16_t(Impl::bits(u->image, area).value(at)));
    }
    return out;
}

BusRequest ModuleBusSim::decode(const ModbusRtuLine::Request& request)
{
    BusRequest r;
    r.slave = request.unitId;
    // The raw frame is the slave byte, the PDU and two CRC bytes; a frame shorter than 4 bytes
    // leaves pdu empty.
    if (request.raw.size() >= 4)
        r.pdu = request.raw.mid(1, request.raw.size() - 3);
    // Unlike tunnel(), an 8-byte envelope counts as a tunnel here, with an empty inner PDU.
    if (r.pdu.size() >= 8 && uint8_t(r.pdu[0]) == Tunnel && get16(r.pdu, 1) == r.pdu.size() - 3) {
        r.tunnel = true;
        r.group = uint8_t(r.pdu[4]);
        r.objectCode = get16(r.pdu, 5);
        r.inner = r.pdu.mid(8);
    }
    return r;
}

QList<BusRequest> ModuleBusSim::requests() const
{
    // d->mutex isn't taken here; the log belongs to the line.
    QList<BusRequest> out;
    // Walked as a constant list: detaching a copy the line thread still shares is no job for this thread.
    const QList<ModbusRtuLine::Request> seen = m_line->requests();
    for (const ModbusRtuLine::Request& r : seen)
        out.append(decode(r));
    return out;
}

} // namespace peers
