/*
 * Answers both protocols of a simulated meter line from one list of slots under one mutex: the
 * line calls Impl::answer for each Modbus request PDU and Impl::answerMBus for each M-Bus
 * telegram, both installed by the constructor. A slot adds line state to its Meter: M-Bus
 * selection, the Modbus unit taken after a protocol switch and the readout access number. A meter
 * listens only at its own baud rate, and an M-Bus meter answers M-Bus only while modbusUnit is -1.
 * Modbus replies of several meters go out back to back; M-Bus replies are combined as the
 * collision setting says.
 */
#include "tests/peers/MeterLineSim.h"

#include <algorithm>
#include <mutex>

namespace peers {

namespace {

// The modulo-256 sum of the bytes, the checksum of a long frame over C, A, CI and data.
uint8_t sum(const QByteArray& b)
{
    uint8_t s = 0;
    for (char c : b)
        s = uint8_t(s + uint8_t(c));
    return s;
}

uint32_t le32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
           | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Low byte first, only the low `bytes` bytes: 0x1234 with two bytes gives 34 12.
void appendLe(QByteArray& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char(v >> (8 * i)));
}

// EN 13757-3 selection: each identification digit 0xF matches any digit.
bool identificationMatches(uint32_t pattern, uint32_t identification)
{
    // Compares nibble by nibble: pattern 0x1234FFFF matches every identification whose top four
    // digits are 1234.
    for (int shift = 0; shift < 32; shift += 4) {
        const uint32_t digit = (pattern >> shift) & 0xF;
        if (digit != 0xF && digit != ((identification >> shift) & 0xF))
            return false;
    }
    return true;
}

// 253, the address at which the selected meters answer.
const uint8_t SecondaryAddress = 0xFD;

} // namespace

class MeterLineSim::Impl {
public:
    struct Slot {
        Meter meter;
        bool selected = false;
        int modbusUnit = -1;   // M-Bus meters: the unit id while switched to Modbus RTU
        uint8_t access = 0;    // access number of its readouts
    };

    mutable std::mutex mutex;
    QList<Slot> meters;                       // guarded by mutex
    uint16_t switchCode = 0;                 // guarded by mutex
    Collision collision = Collision::Garbled;      // guarded by mutex
    QList<MBusFault> mbusFaults;             // guarded by mutex

    // A meter without M-Bus answers its unit ids; an M-Bus meter answers only after a switch set
    // modbusUnit, at that id and, when two-part, the next one.
    static bool speaksModbus(const Slot& s, int unitId)
    {
        if (!s.meter.mbus.on)
            return s.meter.answersTo(unitId);
        return s.modbusUnit >= 0 && (unitId == s.modbusUnit || (s.meter.twoPart && unitId == s.modbusUnit + 1));
    }

    std::optional<QByteArray> answer(const ModbusRtuLine::Request& request, const QByteArray& pdu)
    {
        std::lock_guard lock(mutex);
        std::optional<QByteArray> reply;
        for (Slot& s : meters) {
            // Only meters at the rate the master set on the line take part.
            if (int64_t(s.meter.baudRate) != request.line.baudRate || !speaksModbus(s, request.unitId))
                continue;
            const std::optional<QByteArray> own =
                s.meter.mbus.on && isSwitchBack(pdu) ? switchBack(s, pdu) : s.meter.answer(pdu);
            if (!own)
                continue;
            // A restart request echoed back unchanged is taken as a restart into new firmware.
            if (s.meter.mbus.on && pdu == restartRequest() && *own == pdu) {
                // The new firmware starts as every start does: in M-Bus, unselected, at the rate the meter had.
                s.modbusUnit = -1;
                s.selected = false;
            }
            if (!reply)
                reply = own;
            else
                // A second meter talks over the first: its frame follows, and the line's CRC covers both.
                reply = *reply + ModbusRtuLine::frame(request.unitId, *own);
        }
        return reply;
    }

    static QByteArray restartRequest() { return QByteArray::fromHex("4505"); }

    static bool isSwitchBack(const QByteArray& pdu)
    {
        // Function 16 writing one register at 0xFFFF with a byte count of 2, then the two code
        // bytes: eight bytes in all.
        return pdu.size() == 8 && pdu.startsWith(QByteArray::fromHex("10ffff000102"));
    }

    // Called with mutex held.
    QByteArray switchBack(Slot& s, const QByteArray& pdu)
    {
        // The code sits big-endian in bytes 6 and 7; a wrong one keeps the meter in Modbus and
        // answers exception 3.
        const uint16_t code = uint16_t(uint8_t(pdu[6]) << 8 | uint8_t(pdu[7]));
        if (code != switchCode)
            return modbusExceptionPdu(16, 3);
        s.modbusUnit = -1;
        // Function, address and quantity echoed, the usual reply of a multiple write.
        return pdu.left(5);
    }

    static MBusTelegram telegramOf(const ModbusRtuLine::Request& r)
    {
        // Without r.address the control field tells the telegram, masked with 0x4F so its two flag
        // bits do not count: 0x5B also reads as 0x4B. Otherwise r.address is compared with the CI
        // values the header lists.
        if (r.address < 0)
            return (r.function & 0x4F) == 0x40 ? MBusTelegram::Initialize
                   : (r.function & 0x4F) == 0x4B ? MBusTelegram::ReadData
                                                 : MBusTelegram::Any;
        if (r.address == 0x52)
            return MBusTelegram::Select;
        if (r.address >= 0xB8 && r.address <= 0xBF)
            return MBusTelegram::SetBaudRate;
        if (r.address == 0x51)
            return MBusTelegram::Switch;
        return MBusTelegram::Any;
    }

    // Called with mutex held.
    std::optional<MBusFault> takeFault(MBusTelegram telegram)
    {
        // The first fault in list order that matches wins, Any matching every telegram; times -1
        // never counts down, times 1 is removed after this use.
        for (int i = 0; i < mbusFaults.size(); ++i) {
            MBusFault& f = mbusFaults[i];
            if (f.telegram != MBusTelegram::Any && f.telegram != telegram)
                continue;
            const MBusFault hit = f;
            if (f.times > 0 && --f.times == 0)
                mbusFaults.removeAt(i);
            return hit;
        }
        return std::nullopt;
    }

    static bool addressed(const Slot& s, int a)
    {
        // Its primary address, 254 for every meter, and 253 only while selected.
        return a == s.meter.mbus.primaryAddress || a == 0xFE || (a == SecondaryAddress && s.selected);
    }

    QByteArray readout(Slot& s)
    {
        const Meter::MBus& m = s.meter.mbus;
        QByteArray data;
        appendLe(data, m.identification, 4);
        appendLe(data, manufacturerCode(m.manufacturer), 2);
        data.append(char(m.version));
        data.append(char(m.medium));
        // The access number counts readouts and wraps at 256.
        data.append(char(s.access++));
        data.append(char(0));        // status
        appendLe(data, 0, 2);        // signature
        data.append(QByteArray::fromHex("0403"));   // energy, Wh, 32-bit integer
        appendLe(data, m.energyWh, 4);
        data.append(QByteArray::fromHex("022b"));   // power, W, 16-bit integer
        appendLe(data, 0, 2);
        return mbusLongFrame(0x08, m.primaryAddress, 0x72, data);
    }

    QByteArray answerMBus(const ModbusRtuLine::Request& r)
    {
        std::lock_guard lock(mutex);
        const MBusTelegram telegram = telegramOf(r);
        const std::optional<MBusFault> fault = takeFault(telegram);
        // Silence returns before the loop, so no meter acts on the telegram.
        if (fault && fault->kind == MBusFaultKind::Silence)
            return {};
        const QByteArray ack(1, char(0xE5));
        // The data between the seven-byte head of a long frame (68 L L 68 C A CI) and its checksum
        // and stop byte; a five-byte short frame gives none.
        const QByteArray data = r.raw.mid(7, r.raw.size() - 9);
        QList<QByteArray> replies;
        for (Slot& s : meters) {
            // Meters switched to Modbus or listening at another rate ignore M-Bus.
            if (!s.meter.mbus.on || s.modbusUnit >= 0 || int64_t(s.meter.baudRate) != r.line.baudRate)
                continue;
            switch (telegram) {
            case MBusTelegram::Initialize:
                if (addressed(s, r.unitId)) {
                    if (r.unitId == SecondaryAddress)
                        s.selected = false;
                    replies.append(ack);
                }
                break;
            case MBusTelegram::Select:
                if (r.unitId != SecondaryAddress || data.size() < 8)
                    break;
                // Every meter takes each selection telegram, so one that does not match is
                // deselected without answering.
                s.selected = selects(s.meter.mbus, data);
                if (s.selected)
                    replies.append(ack);
                break;
            case MBusTelegram::ReadData:
                if (addressed(s, r.unitId))
                    replies.append(readout(s));
                break;
            case MBusTelegram::SetBaudRate:
                if (addressed(s, r.unitId)) {
                    replies.append(ack);
                    // The ack is collected before the change; the new rate is 300 shifted by the
                    // CI's offset from 0xB8: 0xBD gives 9600, 0xBF 38400.
                    s.meter.baudRate = 300u << (r.address - 0xB8);
                }
                break;
            case MBusTelegram::Switch:
                // The data must be exactly 0xFF 0x55 and the switch code low byte first.
                if (addressed(s, r.unitId) && data.size() == 4 && data.startsWith(QByteArray::fromHex("ff55"))
                    && uint16_t(uint8_t(data[2]) | uint8_t(data[3]) << 8) == switchCode) {
                    replies.append(ack);
                    // A meter switched through 253 answers Modbus at 253, otherwise at its primary
                    // address.
                    s.modbusUnit = r.unitId == SecondaryAddress ? SecondaryAddress : s.meter.mbus.primaryAddress;
                }
                break;
            case MBusTelegram::Any:
                break;
            }
        }
        QByteArray reply = combined(replies);
        if (!fault)
            return reply;
        switch (fault->kind) {
        case MBusFaultKind::BadChecksum:
            // A single character has its only byte changed; in a long frame the checksum is the
            // byte before the stop byte.
            if (reply.size() == 1)
                reply[0] = char(reply[0] ^ 0x10);
            else if (reply.size() >= 2)
                reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0x5A);
            break;
        case MBusFaultKind::BadStop:
            if (!reply.isEmpty())
                reply[reply.size() - 1] = char(0x17);
            break;
        case MBusFaultKind::Truncate:
            // Never chops more than the whole reply.
            reply.chop(std::min<qsizetype>(fault->bytes, reply.size()));
            break;
        case MBusFaultKind::Replace:
            reply = fault->raw;
            break;
        case MBusFaultKind::Silence:
            break;
        }
        return reply;
    }

    static bool selects(const Meter::MBus& m, const QByteArray& data)
    {
        // The selection data: identification in four bytes low first, manufacturer in two, then
        // version and medium.
        const uint16_t manufacturer = uint16_t(uint8_t(data[4]) | uint8_t(data[5]) << 8);
        const uint8_t version = uint8_t(data[6]);
        const uint8_t medium = uint8_t(data[7]);
        return identificationMatches(le32(data, 0), m.identification)
               && (manufacturer == 0xFFFF || manufacturer == manufacturerCode(m.manufacturer))
               && (version == 0xFF || version == m.version) && (medium == 0xFF || medium == m.medium);
    }

    // Called with mutex held.
    QByteArray combined(const QList<QByteArray>& replies) const
    {
        // No reply leaves an empty join and so no answer; a single reply goes out unchanged.
        if (replies.size() <= 1 || collision == Collision::BackToBack)
            return replies.join();
        // Space (0) wins on the bus; the later sender's bits arrive half a bit late, seen here as one bit.
        QByteArray out = replies.first();
        for (int i = 1; i < replies.size(); ++i) {
            const QByteArray& r = replies[i];
            if (out.size() < r.size())
                out.append(QByteArray(r.size() - out.size(), char(0xFF)));
            // Each later reply is shifted one bit and ANDed in, bit 0 kept at 1: two 0xE5 acks
            // give 0xE5 & 0xCB = 0xC1. A shorter earlier reply is first padded with idle 0xFF
            // bytes.
            for (int j = 0; j < r.size(); ++j)
                out[j] = char(uint8_t(out[j]) & uint8_t(uint8_t(r[j]) << 1 | 1));
        }
        return out;
    }
};

MeterLineSim::MeterLineSim() : d(std::make_shared<Impl>())
{
    // The handlers hold the shared Impl, so it stays alive for as long as the line keeps them.
    m_line = std::make_unique<ModbusRtuLine>([impl = d](const ModbusRtuLine::Request& request,
                                                        const QByteArray& pdu) { return impl->answer(request, pdu); });
    m_line->setMBusResponder([impl = d](const ModbusRtuLine::Request& request) { return impl->answerMBus(request); });
}

MeterLineSim::~MeterLineSim() = default;

void MeterLineSim::addMeter(const Meter& meter)
{
    std::lock_guard lock(d->mutex);
    // A new slot starts unselected, with modbusUnit -1 and access number 0.
    d->meters.append({meter});
}

Meter MeterLineSim::meter(int unitId, uint32_t baudRate) const
{
    std::lock_guard lock(d->mutex);
    // Found through speaksModbus, so an M-Bus meter not switched to Modbus is not found here;
    // mbusMeter finds it.
    for (const Impl::Slot& s : std::as_const(d->meters))
        if (Impl::speaksModbus(s, unitId) && s.meter.baudRate == baudRate)
            return s.meter;
    return Meter();
}

void MeterLineSim::updateMeter(int unitId, const std::function<void(Meter&)>& change)
{
    std::lock_guard lock(d->mutex);
    for (Impl::Slot& s : d->meters)
        if (s.meter.unitId == unitId)
            change(s.meter);
}

void MeterLineSim::setProtocolSwitchCode(uint16_t code)
{
    std::lock_guard lock(d->mutex);
    d->switchCode = code;
}

void MeterLineSim::setCollision(Collision collision)
{
    std::lock_guard lock(d->mutex);
    d->collision = collision;
}

void MeterLineSim::addMBusFault(const MBusFault& fault)
{
    std::lock_guard lock(d->mutex);
    // A count of 0 would never be removed by takeFault and so would act on every telegram; it is
    // dropped instead.
    if (fault.times != 0)
        d->mbusFaults.append(fault);
}

Meter MeterLineSim::mbusMeter(uint32_t identification) const
{
    std::lock_guard lock(d->mutex);
    for (const Impl::Slot& s : std::as_const(d->meters))
        if (s.meter.mbus.on && s.meter.mbus.identification == identification)
            return s.meter;
    return Meter();
}

int MeterLineSim::modbusUnit(uint32_t identification) const
{
    std::lock_guard lock(d->mutex);
    for (const Impl::Slot& s : std::as_const(d->meters))
        if (s.meter.mbus.on && s.meter.mbus.identification == identification)
            return s.modbusUnit;
    return -1;
}

QByteArray MeterLineSim::mbusShortFrame(uint8_t c, uint8_t a)
{
    QByteArray f;
    f.append(char(0x10));
    f.append(char(c));
    f.append(char(a));
    // Modulo-256 sum of C and A: 0x40 to 253 gives 0x13D, written as 0x3D.
    f.append(char(uint8_t(c + a)));
    f.append(char(0x16));
    return f;
}

QByteArray MeterLineSim::mbusLongFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray& data)
{
    QByteArray body;
    body.append(char(c));
    body.append(char(a));
    body.append(char(ci));
    body.append(data);
    QByteArray f;
    f.append(char(0x68));
    // The length byte, written twice, counts C, A, CI and the data.
    f.append(char(body.size()));
    f.append(char(body.size()));
    f.append(char(0x68));
    f.append(body);
    f.append(char(sum(body)));
    f.append(char(0x16));
    return f;
}

uint16_t MeterLineSim::manufacturerCode(const QByteArray& letters)
{
    uint16_t code = 0;
    for (int i = 0; i < 3; ++i)
        code = uint16_t(code << 5 | (((i < letters.size() ? uint8_t(letters[i]) : 64) - 64) & 0x1F));
    return code;
}

} // namespace peers
