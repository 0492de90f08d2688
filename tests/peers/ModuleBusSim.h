#pragma once

#include "tests/peers/BootLoaderSim.h"
#include "tests/peers/ModbusRtuLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace peers {

// A Tevra interface with its module bus on one pseudo-terminal line, for tests of the module commissioning
// program. The interface answers at 248 and at its own address: sessions, its configuration and link tables in
// pages, object code, versions, its address, group names, the alarm table and clock registers, and the tunnel
// (function 0x42) to a module by (group, object code) or to every module at once (group 0, object code 0).
// A standard request to a group address reaches the module of that group that has the addresses asked.
// Stateful: address and configuration broadcasts move units, link commands change the link table, sessions, LED,
// link tests and programming mode are kept per unit. Thread-safe; the RTU faults and raw log are line()'s.
//
//     peers::ModuleBusSim bus;
//     for (int g = 1; g <= 247; ++g)
//         bus.addUnit(peers::BusUnit(0x1000 + g).object(0x0203).group(g).area(peers::BusArea::Holding, 0, 64));
//
// Choices of this simulator where the protocol says nothing: entering a session already entered answers
// exception 16; a wrong or missing access code exception 3; leaving the service session leaves every session and
// the programming mode; a module that does not answer inside the tunnel makes the interface answer exception 11.
enum class BusArea { Coils, DiscreteInputs, Holding, Input };

// One unit (or the interface itself), declared with chained setters.
struct BusUnit {
    explicit BusUnit(uint64_t id = 0) : idCode(id) {}
    BusUnit& object(uint16_t code) { objectCode = code; return *this; }
    BusUnit& config(uint8_t code) { configuration = code; return *this; }
    BusUnit& rotary(uint8_t address) { rotaryAddress = address; return *this; }
    BusUnit& group(uint8_t address) { groupAddress = address; return *this; }
    BusUnit& text(const QByteArray& bytes) { recordText = bytes; return *this; }
    BusUnit& versions(const QList<uint32_t>& values) { versionValues = values; return *this; }
    BusUnit& dipSwitches(uint8_t state, uint8_t second = 0) { dipState = state; dipSecond = second; return *this; }
    BusUnit& display(bool on = true) { isDisplay = on; return *this; }
    // The unit has count addresses from start in the area; requests outside its areas get exception 2.
    BusUnit& area(BusArea which, uint16_t start, int count) { areas.append({which, start, count}); return *this; }
    // The unit's boot side: it answers function 0x45 and its versions replace versionValues. While it is in its
    // boot loader a module answers sessions and versions only, and the interface neither lists the field nor
    // carries the tunnel.
    BusUnit& boot(std::shared_ptr<BootLoaderSim> side) { bootLoader = std::move(side); return *this; }

    struct Range {
        BusArea area;
        uint16_t start;
        int count;
    };

    uint64_t idCode;
    uint16_t objectCode = 0;
    uint8_t configuration = 0;
    uint8_t rotaryAddress = 0;
    uint8_t groupAddress = 0;
    QByteArray recordText;               // the record's text bytes; an odd count gets a zero byte
    QList<uint32_t> versionValues;       // 3, 6 or 9 values in a valid unit
    uint8_t dipState = 0;
    uint8_t dipSecond = 0;
    bool isDisplay = false;              // keeps group names
    QList<Range> areas;
    std::shared_ptr<BootLoaderSim> bootLoader;   // shared with the test, which looks at it
};

enum class BusFaultKind {
    InnerException,   // the unit answers with exception `value`; the request is not carried out
    Silent,           // the module does not answer
    GroupEcho,        // the tunnel reply names group `value`
    ObjectCodeEcho,   // the tunnel reply names object code `value`
    LengthByte,       // the tunnel reply's length field is off by `value`
    PageStatus,       // a page of a table comes with status `value`
    OtherPage,        // a page of a table comes numbered one higher
    PageWords,        // a page's word count is off by `value`, its data unchanged
    NameCount,        // a group-name reply says n = `value`, its words cut or padded with zeros to match
    NameNoEnd,        // a group-name reply's last word is not zero
    VersionsCount,    // a versions reply says n = `value`, its bytes cut or padded with zeros to match
};

// A fault and the replies it hits, as ModbusRtuLine::Fault:  bus.addFault(BusFault(BusFaultKind::Silent).unit(id));
// A fault hits only replies it can change (a page fault a table page, a name fault a group-name reply, ...).
struct BusFault {
    explicit BusFault(BusFaultKind k) : kind(k) {}
    BusFault& unit(uint64_t id) { target = id; return *this; }
    BusFault& prefix(const QByteArray& p) { requestPrefix = p; return *this; }
    BusFault& repeat(int n) { times = n; return *this; }
    BusFault& with(int v) { value = v; return *this; }

    BusFaultKind kind;
    std::optional<uint64_t> target;   // the unit (interface included) whose reply it hits; none: any
    QByteArray requestPrefix;         // the (inner) request PDU starts with these bytes; empty: any
    int times = 1;                    // -1: every matching reply
    int value = 1;
};

// One request as the bus saw it, the tunnel's envelope taken apart.
struct BusRequest {
    int slave = 0;
    QByteArray pdu;          // the whole request PDU
    bool tunnel = false;     // function 0x42 with a well-formed envelope
    int group = 0;           // tunnel only
    int objectCode = 0;      // tunnel only
    QByteArray inner;        // tunnel only: the module's request PDU
    bool broadcast() const { return tunnel && group == 0 && objectCode == 0; }
};

class ModuleBusSim {
public:
    static constexpr int InterfaceSlave = 248;

    ModuleBusSim();
    ~ModuleBusSim();
    ModuleBusSim(const ModuleBusSim&) = delete;
    ModuleBusSim& operator=(const ModuleBusSim&) = delete;

    QString devicePath() const { return m_line->devicePath(); }
    ModbusRtuLine& line() { return *m_line; }

    // The interface's declaration; by default id 0xF8, object code 0x0100, address 248, versions of one
    // firmware, the alarm table (input registers 0x2500-0x2563) and the clock (holding registers 0x0090-0x0092).
    void setInterface(const BusUnit& unit);
    uint64_t interfaceId() const;
    void addUnit(const BusUnit& unit);
    // The unit's declaration as it stands now (moved group, new configuration and object code); the interface's
    // id gives the interface. nullopt for an unknown id.
    std::optional<BusUnit> unit(uint64_t id) const;

    // Words of a table page (at most 123); 64 by default.
    void setPageWords(int words);
    // An interface that cannot list the field answers the configuration read with exception 1.
    void setFieldListable(bool listable);
    // Bytes served after the last record of the configuration table (a damaged record); an even count.
    void setConfigurationTail(const QByteArray& bytes);
    // Bytes served after the last entry of the link table (a partial entry); an even count.
    void setLinkTableTail(const QByteArray& bytes);
    // The object code a unit takes when a broadcast gives it this configuration code.
    void mapConfiguration(uint8_t configuration, uint16_t objectCode);
    // Requests whose (inner) PDU starts with prefix are refused with exception `code` unless the unit addressed
    // is in the session; broadcasts are ignored by such units.
    void requireSession(const QByteArray& prefix, uint8_t session, uint8_t code = 1);
    void setAccessCodes(const QByteArray& factory, const QByteArray& customer);

    void addFault(const BusFault& fault);
    void clearFaults();

    // The interface's link table, pairs of id codes in order.
    QList<std::pair<uint64_t, uint64_t>> links() const;
    void addLink(uint64_t first, uint64_t second);

    bool inSession(uint64_t id, uint8_t session) const;
    bool led(uint64_t id) const;
    bool programming(uint64_t id) const;
    // Trigger addresses of the link tests run on the unit, in order; prepared until its next test.
    QList<uint16_t> linkTests(uint64_t id) const;
    bool preparedForLinkTest(uint64_t id) const;
    // The name the display (or the interface) keeps for a group.
    QString groupName(uint64_t displayId, uint8_t group) const;
    void setGroupName(uint64_t displayId, uint8_t group, const QString& name);

    // Values of a unit's area (bits as 0 and 1), the interface's included.
    void setValues(uint64_t id, BusArea area, uint16_t start, const QList<uint16_t>& values);
    QList<uint16_t> values(uint64_t id, BusArea area, uint16_t start, int count) const;

    // The line's request log with tunnel envelopes decoded.
    QList<BusRequest> requests() const;
    static BusRequest decode(const ModbusRtuLine::Request& request);

private:
    class Impl;
    std::unique_ptr<Impl> d;
    std::unique_ptr<ModbusRtuLine> m_line;
};

} // namespace peers
