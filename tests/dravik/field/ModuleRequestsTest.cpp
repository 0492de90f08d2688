/*
 * Each case runs TModbusClient against a simulated bus with an interface answering at 248 and
 * three units; the relay and the dimmer share group 5, so a tunnelled request picks its module by
 * group and object code, while the display sits at group 9. Results are checked as status codes,
 * as the requests the bus recorded, which Take hands back and clears, and as the state the bus
 * keeps per unit: sessions, LEDs, groups, links, names and versions. After a request that fails on
 * purpose, Forget clears LastRequestFailed so the next one starts without waiting. Records decodes
 * the configuration table apart from the client, so its layout is checked byte by byte.
 */
#include "tests/dravik/field/CommFixture.h"

#include "tests/peers/ModuleBusSim.h"

#include <array>
#include <functional>

// The interface's and the modules' requests of the serial master against the simulated module bus.
using namespace dravik;
using peers::BusArea;
using peers::BusFault;
using peers::BusFaultKind;
using peers::BusUnit;

namespace {

constexpr uint64_t Relay = 0x00A1B2C3D4E5F601;
constexpr uint64_t Dimmer = 0x00A1B2C3D4E5F602;
constexpr uint64_t Display = 0x00A1B2C3D4E5F603;
// Object codes of the three units, which tunnelled requests carry together with the group.
constexpr uint16_t RelayCode = 0x0203, DimmerCode = 0x0305, DisplayCode = 0x0410;

// One record of the configuration table, read apart from the client.
struct Record {
    int configuration, rotary, group;
    uint32_t objectCode;
    QByteArray text;
    uint64_t id;
};

// Decodes records until fewer than 4 bytes remain: a head of configuration, rotary, group and the
// count n of object-code words, then the n words, a byte m with 2·m bytes of text, and a byte k
// with k id words. Words are big-endian and accumulate, e.g. the four id words 00A1 B2C3 D4E5 F601
// give 0x00A1B2C3D4E5F601.
QList<Record> Records(const uint8_t* bytes, uint32_t count)
{
    QList<Record> out;
    uint32_t at = 0;
    auto word = [&](uint32_t i) { return uint32_t(bytes[i] << 8 | bytes[i + 1]); };
    while (at + 4 <= count) {
        // objectCode and id start at 0, so the shifts build them from the first word on.
        Record r{bytes[at], bytes[at + 1], bytes[at + 2], 0, {}, 0};
        const uint32_t n = bytes[at + 3];
        at += 4;
        for (uint32_t i = 0; i < n; ++i, at += 2)
            r.objectCode = r.objectCode << 16 | word(at);
        const uint32_t m = bytes[at++];
        // m counts words, so the text takes 2·m bytes; "AB12" has m = 2.
        r.text = QByteArray(reinterpret_cast<const char*>(bytes + at), int(2 * m));
        at += 2 * m;
        const uint32_t k = bytes[at++];
        for (uint32_t i = 0; i < k; ++i, at += 2)
            r.id = r.id << 16 | word(at);
        out.append(r);
    }
    return out;
}

// A frame in the comm log's hex form, so frames can be compared with log lines.
QString Hex(const QByteArray& frame)
{
    return BytesToHex(reinterpret_cast<const uint8_t*>(frame.constData()), uint32_t(frame.size()));
}

class ModuleBusTest : public CommLogFixture {
protected:
    void SetUp() override
    {
        // Secrets go back to their defaults before and after each case, because some cases change
        // the access codes.
        global::Secrets = global::TSecrets();
        // The relay carries every field: configuration 1, rotary 5, group 5, three versions, dip
        // switches, and holding and coil areas.
        m_bus.addUnit(BusUnit(Relay)
                          .object(RelayCode)
                          .config(1)
                          .rotary(5)
                          .group(5)
                          .text("AB12")
                          .versions({0x05010203, 0x00020000, 0x00010100})
                          .dipSwitches(0, 0x21)
                          .area(BusArea::Holding, 0, 32)
                          .area(BusArea::Coils, 0, 16));
        // The dimmer shares group 5 with the relay but keeps its holding area at 100, so requests
        // to the group reach one or the other by object code or address.
        m_bus.addUnit(BusUnit(Dimmer).object(DimmerCode).group(5).text("CD34").area(BusArea::Holding, 100, 32));
        // The display at group 9 keeps six version values and serves group names through the
        // tunnel.
        m_bus.addUnit(BusUnit(Display).object(DisplayCode).group(9).text("EF56").display().versions(
            {0x01000001, 0x00000002, 0x00000003, 0x02000004, 0x00000005, 0x00000006}));
        m_client.SetPort(m_bus.devicePath());
        ASSERT_TRUE(m_client.Open());
    }
    void TearDown() override
    {
        m_client.Close();
        global::Secrets = global::TSecrets();
    }

    // The requests the bus saw since the last call.
    QList<peers::BusRequest> Take()
    {
        // Copied before clearing, so the next Take sees only later requests.
        const QList<peers::BusRequest> r = m_bus.requests();
        m_bus.line().clearRequests();
        return r;
    }

    // The configuration table as the interface serves it now.
    QList<Record> Configuration()
    {
        // 8192 bytes hold the whole table; a read that fails fails the case.
        std::vector<uint8_t> table(8192);
        uint32_t count = 0;
        EXPECT_EQ(m_client.ReadConfiguration(248, table.data(), uint32_t(table.size()), count), mbOk);
        return Records(table.data(), count);
    }

    // Forgets an expected failure, so the next request does not wait out the failed one.
    void Forget() { m_client.LastRequestFailed = false; }

    peers::ModuleBusSim m_bus;
    TModbusClient m_client;
};

} // namespace

TEST_F(ModuleBusTest, InterfaceSessions)
{
    const struct {
        const char* name;
        std::function<uint32_t(bool)> call;
        QByteArray enter;   // PDU on entering; leaving sends its first byte and 1
        uint8_t session;
    } cases[] = {
        {"service", [&](bool e) { return m_client.ServiceSession(248, e); }, Bytes({100, 0}), 100},
        {"configuration", [&](bool e) { return m_client.ConfigurationSession(248, e); }, Bytes({103, 0}), 103},
        {"diagnostic", [&](bool e) { return m_client.DiagnosticSession(248, e); }, Bytes({104, 0}), 104},
        {"customer", [&](bool e) { return m_client.CustomerSession(248, e); }, Bytes({106, 0, '7', '3', '5', '1'}),
         106},
    };
    // Per session: enter, enter again, leave, exactly three requests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Take();
        EXPECT_EQ(c.call(true), mbOk);
        EXPECT_TRUE(m_bus.inSession(m_bus.interfaceId(), c.session));
        // Entering a session already entered is refused with 784 and counts as a failed request.
        EXPECT_EQ(c.call(true), 784u);   // already entered
        EXPECT_TRUE(m_client.LastRequestFailed);
        // Clears the failure so leaving does not wait out the refused request.
        Forget();
        EXPECT_EQ(c.call(false), mbOk);
        EXPECT_FALSE(m_bus.inSession(m_bus.interfaceId(), c.session));
        const QList<peers::BusRequest> sent = Take();
        ASSERT_EQ(sent.size(), 3);
        EXPECT_EQ(sent[0].pdu.toHex(' '), c.enter.toHex(' '));
        // sent[1], the refused enter, is left unchecked.
        EXPECT_EQ(sent[2].pdu.toHex(' '), Bytes({c.enter[0], 1}).toHex(' '));   // no access code on leaving
    }

    // Without the customer code, or with another one, the interface refuses.
    EXPECT_EQ(m_client.SessionRequest(248, 106, true, QStringLiteral("customer")), mbFunction + 3);
    Forget();
    // A wrong customer code is refused the same way.
    global::Secrets.customerAccessCode = QStringLiteral("0000");
    EXPECT_EQ(m_client.CustomerSession(248, true), mbFunction + 3);
    Forget();
    // A machine value replaces the default on the wire.
    m_bus.setAccessCodes("C7E2", "9A8B");
    global::Secrets.customerAccessCode = QStringLiteral("9A8B");
    Take();
    EXPECT_EQ(m_client.CustomerSession(248, true), mbOk);
    EXPECT_EQ(Take()[0].pdu, Bytes({106, 0, '9', 'A', '8', 'B'}));
}

TEST_F(ModuleBusTest, SessionLogAndMaskedAccessCodes)
{
    // Interface service and customer sessions, then a factory session of the relay entered and
    // left, each succeeding.
    m_client.ServiceSession(248, true);
    m_client.CustomerSession(248, true);
    m_client.ModuleFactorySession(248, 5, RelayCode, true);
    m_client.ModuleFactorySession(248, 5, RelayCode, false);
    // A frame's text with the bytes from `from` on shown as "**".
    auto masked = [](const QByteArray& frame, int from, int count) {
        // Tokens count from 0 at the slave byte, so PDU byte i is token i + 1: the customer code
        // at PDU bytes 2 to 5 is masked from token 3, the factory code at PDU bytes 10 to 13 from
        // token 11.
        QStringList tokens = Hex(frame).split(u' ');
        for (int i = from; i < from + count; ++i)
            tokens[i] = QStringLiteral("**");
        return tokens.join(u' ');
    };
    // Tunnel envelope: 0x42, group 5, object code 0x0203, then the inner session PDU; the third
    // byte counts the bytes after it, 11 with the four code bytes.
    const QByteArray factoryEnter = Bytes({0x42, 0, 11, 0, 5, 0x02, 0x03, 0, 102, 0, 'C', '7', 'E', '2'});
    // Leaving sends the inner PDU 102, 1 with no code, so the count is 7.
    const QByteArray factoryExit = Bytes({0x42, 0, 7, 0, 5, 0x02, 0x03, 0, 102, 1});
    // The reply echoes the envelope, followed by the module's 102 and its 0 or 1.
    const QByteArray factoryReply = Bytes({0x42, 0, 7, 0, 5, 0x02, 0x03, 0});
    auto frame = [](const QByteArray& pdu) { return peers::ModbusRtuLine::frame(248, pdu); };
    // mid(1) skips the log's first line; each exchange logs a header, the sent frame, the received
    // frame and the result.
    EXPECT_EQ(logLines().mid(1),
              (QStringList{
                  QStringLiteral("- Enter service session"),
                  QStringLiteral("   -> F8 64 00 DA F1"),
                  QStringLiteral("   <- F8 64 00 DA F1"),
                  QStringLiteral("  Result: 0x0000"),
                  QStringLiteral("- Enter customer session"),
                  QStringLiteral("   -> ") + masked(frame(Bytes({106, 0, '7', '3', '5', '1'})), 3, 4),
                  QStringLiteral("   <- ") + Hex(frame(Bytes({106, 0}))),
                  QStringLiteral("  Result: 0x0000"),
                  QStringLiteral("- Enter factory module session"),
                  QStringLiteral("   -> ") + masked(frame(factoryEnter), 11, 4),
                  QStringLiteral("   <- ") + Hex(frame(factoryReply + Bytes({102, 0}))),
                  QStringLiteral("  Result: 0x0000"),
                  QStringLiteral("- Exit factory module session"),
                  QStringLiteral("   -> ") + Hex(frame(factoryExit)),
                  QStringLiteral("   <- ") + Hex(frame(factoryReply + Bytes({102, 1}))),
                  QStringLiteral("  Result: 0x0000"),
              }));
    // The customer session stays entered; the relay's factory session was left.
    EXPECT_TRUE(m_bus.inSession(m_bus.interfaceId(), 106));
    EXPECT_FALSE(m_bus.inSession(Relay, 102));
}

TEST_F(ModuleBusTest, ModuleSessionsDirectAndBroadcast)
{
    // Group 5 with the relay's object code reaches the relay alone, though the dimmer shares the
    // group.
    EXPECT_EQ(m_client.ModuleServiceSession(248, 5, RelayCode, true), mbOk);
    EXPECT_TRUE(m_bus.inSession(Relay, 100));
    EXPECT_FALSE(m_bus.inSession(Dimmer, 100));
    // Entering again through the tunnel is refused with 1296.
    EXPECT_EQ(m_client.ModuleServiceSession(248, 5, RelayCode, true), 1296u);
    Forget();
    // The default factory code opens the display's factory session; a wrong one makes the module
    // refuse with exception 3, reported as mbTunnelFunction + 3.
    EXPECT_EQ(m_client.ModuleFactorySession(248, 9, DisplayCode, true), mbOk);
    global::Secrets.factoryAccessCode = QStringLiteral("XXXX");
    EXPECT_EQ(m_client.ModuleFactorySession(248, 5, DimmerCode, true), mbTunnelFunction + 3);
    Forget();

    // The broadcast reaches every module and is answered by the interface alone, with 4 bytes.
    Take();
    // Group 0 with object code 0 sends a broadcast; the three calls enter sessions 104, 107 and
    // 103 on every unit.
    EXPECT_EQ(m_client.ModuleDiagnosticSession(248, 0, 0, true), mbOk);
    EXPECT_EQ(m_client.ModulePowerbusSession(248, 0, 0, true), mbOk);
    EXPECT_EQ(m_client.ModuleConfigurationSession(248, 0, 0, true), mbOk);
    for (uint64_t id : {Relay, Dimmer, Display})
        EXPECT_TRUE(m_bus.inSession(id, 104) && m_bus.inSession(id, 107) && m_bus.inSession(id, 103)) << id;
    const QList<peers::BusRequest> sent = Take();
    ASSERT_EQ(sent.size(), 3);
    // inner is the PDU inside the envelope.
    EXPECT_TRUE(sent[0].broadcast());
    EXPECT_EQ(sent[0].inner, Bytes({104, 0}));
    // Entering again by broadcast is no error: nobody answers but the interface.
    EXPECT_EQ(m_client.ModuleDiagnosticSession(248, 0, 0, true), mbOk);
    // Leaving the service session leaves the others.
    EXPECT_EQ(m_client.ModuleServiceSession(248, 0, 0, false), mbOk);
    // Neither the relay's diagnostic session nor the display's factory session survives.
    EXPECT_FALSE(m_bus.inSession(Relay, 104) || m_bus.inSession(Display, 102));
}

// Every fault of the envelope or the module's answer, on a request whose inner reply is right otherwise.
TEST_F(ModuleBusTest, TunnelChecks)
{
    // Filled by the dip-switch case; the other cases leave them as they are.
    uint8_t state = 0, second = 0;
    auto led = [&] { return m_client.SetModuleDiagnosticLed(248, 5, RelayCode, true); };
    auto session = [&] { return m_client.ModuleServiceSession(248, 5, RelayCode, true); };
    auto dip = [&] { return m_client.ReadModuleDipSwitches(248, 5, RelayCode, Relay, state, second); };
    auto name = [&] {
        QString n;
        return m_client.ReadDisplayGroupName(248, 9, DisplayCode, 5, n);
    };
    const BusFault none = BusFault(BusFaultKind::Silent).unit(0);   // hits nobody
    // Each case pairs a fault with the call it breaks: echo mismatches give mbContent, a wrong
    // length byte mbCountMismatch, module exceptions their own codes, a module that does not
    // answer mbFunction + 11, an over-long name mbReplyTooLong; the last case, with no fault,
    // checks a good dip-switch read.
    const struct {
        const char* name;
        BusFault fault;
        std::function<uint32_t()> call;
        uint32_t result;
    } cases[] = {
        {"group echo", BusFault(BusFaultKind::GroupEcho).with(6), led, mbContent},
        {"object code echo", BusFault(BusFaultKind::ObjectCodeEcho).with(0x0204), led, mbContent},
        {"length byte", BusFault(BusFaultKind::LengthByte).with(1), led, mbCountMismatch},
        {"broadcast length byte", BusFault(BusFaultKind::LengthByte).with(2),
         [&] { return m_client.StartPnlProgramming(248); }, mbCountMismatch},
        {"module exception 16", BusFault(BusFaultKind::InnerException).with(16), session, 1296},
        {"module exception 2", BusFault(BusFaultKind::InnerException).with(2).unit(Relay), session, 1282},
        {"module silent", BusFault(BusFaultKind::Silent).unit(Relay), session, mbFunction + 11},
        {"unknown module", none, [&] { return m_client.ModuleServiceSession(248, 5, 0x7777, true); },
         mbFunction + 11},
        {"name longer than 39 bytes", BusFault(BusFaultKind::NameCount).with(19), name, mbReplyTooLong},
        {"dip switches", none, dip, mbOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.clearFaults();
        // Faults are cleared and set per case, so only this case's fault is active.
        m_bus.addFault(c.fault);
        EXPECT_EQ(c.call(), c.result);
        // Every failing status also sets LastRequestFailed.
        EXPECT_EQ(m_client.LastRequestFailed, c.result != mbOk);
        Forget();
        // A broadcast leave of the service session undoes the session cases' enter, so the next
        // case can enter again.
        m_client.ModuleServiceSession(248, 0, 0, false);
    }
    // The dip switches SetUp gave the relay: state 0, second 0x21.
    EXPECT_EQ(state, 0);
    EXPECT_EQ(second, 0x21);

    // A reply no module of ours gives: an unrelated inner function.
    using Fault = peers::ModbusRtuLine::Fault;
    using Kind = peers::ModbusRtuLine::FaultKind;
    const QByteArray envelope = Bytes({0x42, 0, 7, 0, 5, 0x02, 0x03, 0});
    // ReplacePdu swaps the reply's PDU on the line: the right envelope with inner function 0x65,
    // which answers none of the requests, so the client reports mbTunnelFunction.
    m_bus.line().addFault(Fault(Kind::ReplacePdu).reply(envelope + Bytes({0x65, 0})));
    EXPECT_EQ(session(), mbTunnelFunction);
}

TEST_F(ModuleBusTest, PagedTables)
{
    // 8 words for the interface's record and 10 for each unit's: 38 words.
    auto read = [&](int pageWords, uint8_t* into, uint32_t capacity, uint32_t& count) {
        m_bus.setPageWords(pageWords);
        Take();
        const uint32_t result = m_client.ReadConfiguration(248, into, capacity, count);
        QList<int> pages;
        for (const peers::BusRequest& r : Take())
            pages.append(r.pdu.size() == 4 && r.pdu.startsWith(Bytes({0x68, 0x29, 0})) ? uint8_t(r.pdu[3]) : -1);
        return std::make_pair(result, pages);
    };
    std::array<uint8_t, 100> one{}, three{};
    uint32_t oneCount = 0, threeCount = 0;
    // The interface's 16 bytes plus three unit records of 20 bytes make 76 bytes, 38 words: one
    // 64-word page, or three pages of 13, 13 and 12 words.
    EXPECT_EQ(read(64, one.data(), 100, oneCount), std::make_pair(uint32_t(mbOk), QList<int>{1}));
    EXPECT_EQ(read(13, three.data(), 100, threeCount), std::make_pair(uint32_t(mbOk), QList<int>{1, 2, 3}));
    EXPECT_EQ(oneCount, 76u);
    EXPECT_EQ(threeCount, 76u);
    // Both page sizes give the same bytes.
    EXPECT_EQ(one, three);

    // The record layout, unit by unit in the interface's order.
    const QList<Record> records = Records(one.data(), oneCount);
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].id, m_bus.interfaceId());
    EXPECT_EQ(records[0].group, 248);
    // The relay's record: configuration 1, rotary 5, group 5, one object word 0x0203, two text
    // words "AB12", four id words.
    const QByteArray relay = Bytes({1, 5, 5, 1, 0x02, 0x03, 2, 'A', 'B', '1', '2', 4, 0x00, 0xA1, 0xB2, 0xC3, 0xD4,
                                    0xE5, 0xF6, 0x01});
    // It starts at byte 16, right after the interface's record.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(one.data()) + 16, 20).toHex(' '), relay.toHex(' '));
    EXPECT_EQ(records[3].id, Display);
    EXPECT_EQ(records[3].objectCode, DisplayCode);

    // A table larger than the caller's buffer stops at it: nothing written past the room.
    std::array<uint8_t, 60> small;
    small.fill(0xEE);
    uint32_t count = 0;
    // With 13-word pages the first page brings 26 bytes; the second would end at 52, past the 40
    // of room, so count stays 26 and every byte from 26 on keeps its 0xEE fill.
    EXPECT_EQ(read(13, small.data(), 40, count).first, mbReplyTooLong);
    EXPECT_EQ(count, 26u);
    EXPECT_TRUE(std::all_of(small.begin() + 26, small.end(), [](uint8_t b) { return b == 0xEE; }));
    Forget();

    // Each fault breaks one page reply and gives its own status.
    const struct {
        const char* name;
        BusFault fault;
        uint32_t result;
    } faults[] = {
        {"status 0", BusFault(BusFaultKind::PageStatus).with(0), mbPageStatus},
        {"other page", BusFault(BusFaultKind::OtherPage), mbOtherPage},
        // The count says a word more than came: the read ends with the time-out on a frame that is whole.
        {"word count", BusFault(BusFaultKind::PageWords).with(1), mbCountMismatch},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        m_bus.addFault(f.fault);
        // three has room for the whole table, so the status comes from the fault alone.
        EXPECT_EQ(m_client.ReadConfiguration(248, three.data(), 100, count), f.result);
        Forget();
    }

    // A page past the last says status 0; an interface that cannot list its field and an empty link table
    // answer exception 1.
    uint32_t length = 0;
    uint8_t reply[253];
    const uint8_t past[] = {0x68, 0x29, 0x00, 4};
    // With 13-word pages the table ends on page 3; a raw request for page 4 still succeeds, with
    // status byte 0.
    EXPECT_EQ(m_client.Transaction(248, past, 4, reply, sizeof reply, length, 7, 2), mbOk);
    EXPECT_EQ(reply[2], 0);
    // No links have been made, so ReadLinks gets exception 1.
    EXPECT_EQ(m_client.ReadLinks(248, three.data(), 100, count), mbFunction + 1);
    Forget();
    // Once the field is not listable, the configuration read gets exception 1 as well.
    m_bus.setFieldListable(false);
    EXPECT_EQ(m_client.ReadConfiguration(248, three.data(), 100, count), mbFunction + 1);
}

// Group names directly on the interface and through the tunnel on the display, in one table.
TEST_F(ModuleBusTest, GroupNames)
{
    const uint64_t iface = m_bus.interfaceId();
    const struct {
        const char* name;
        uint8_t displayGroup;
        uint16_t displayCode;
        uint64_t keeper;
    } ways[] = {{"interface", 0, 0, iface}, {"display", 9, DisplayCode, Display}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        // displayGroup 0 selects the interface's own calls.
        auto read = [&](QString& name) {
            return w.displayGroup ? m_client.ReadDisplayGroupName(248, w.displayGroup, w.displayCode, 5, name)
                                  : m_client.ReadInterfaceGroupName(248, 5, name);
        };
        auto write = [&](const QString& name) {
            return w.displayGroup ? m_client.WriteDisplayGroupName(248, w.displayGroup, w.displayCode, 5, name)
                                  : m_client.WriteInterfaceGroupName(248, 5, name);
        };
        // 16 characters, three of them outside ASCII, must come back unchanged.
        const QString sixteen = QStringLiteral("K\u00fcche Nord \u00e9t\u00e9 1");
        ASSERT_EQ(sixteen.size(), 16);
        EXPECT_EQ(write(sixteen), mbOk);
        EXPECT_EQ(m_bus.groupName(w.keeper, 5), sixteen);
        QString name;
        EXPECT_EQ(read(name), mbOk);
        EXPECT_EQ(name, sixteen);

        // The empty name goes out as its zero word alone, and comes back as n = 2.
        Take();
        EXPECT_EQ(write(QString()), mbOk);
        const peers::BusRequest sent = Take().value(0);
        // Directly the PDU itself is compared, through the display the inner PDU of the envelope.
        EXPECT_EQ(w.displayGroup ? sent.inner : sent.pdu, Bytes({0x67, 0x07, 0x02, 0x00, 5, 0x00, 0x00}));
        // The stale text shows that reading an empty name clears the output.
        name = QStringLiteral("stale");
        EXPECT_EQ(read(name), mbOk);
        EXPECT_TRUE(name.isEmpty());

        m_bus.setGroupName(w.keeper, 5, QStringLiteral("Hall"));
        // n = 19 is refused directly with mbNameCount and through the tunnel with mbReplyTooLong;
        // n = 18 is accepted; n = 1 does not match the bytes that came; a name without its end
        // gives mbNameEnd.
        const struct {
            const char* name;
            BusFault fault;
            uint32_t result;
        } faults[] = {
            {"n = 19", BusFault(BusFaultKind::NameCount).with(19), w.displayGroup ? mbReplyTooLong : mbNameCount},
            {"n = 18", BusFault(BusFaultKind::NameCount).with(18), mbOk},
            {"n = 1", BusFault(BusFaultKind::NameCount).with(1), mbCountMismatch},
            {"no end", BusFault(BusFaultKind::NameNoEnd), mbNameEnd},
        };
        for (const auto& f : faults) {
            SCOPED_TRACE(f.name);
            m_bus.addFault(BusFault(f.fault).unit(w.keeper));
            EXPECT_EQ(read(name), f.result);
            Forget();
        }
        // n = 18 padded with zero words: the name stops at the first.
        EXPECT_EQ(read(name), mbOk);
        EXPECT_EQ(name, QStringLiteral("Hall"));
    }
}

TEST_F(ModuleBusTest, Versions)
{
    // Interface versions directly and module versions through the tunnel to the display; stored is
    // how many values the unit keeps.
    const struct {
        const char* name;
        std::function<uint32_t(uint32_t*, uint32_t&)> call;
        uint64_t unit;
        uint32_t stored;   // values of the unit
    } ways[] = {
        {"interface", [&](uint32_t* v, uint32_t& n) { return m_client.ReadInterfaceVersions(248, v, n); },
         m_bus.interfaceId(), 3},
        {"module", [&](uint32_t* v, uint32_t& n) { return m_client.ReadModuleVersions(248, 9, DisplayCode, v, n); },
         Display, 6},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        std::array<uint32_t, 9> values{};
        // count goes in as the room in values and comes back as the number read.
        uint32_t count = 9;
        EXPECT_EQ(w.call(values.data(), count), mbOk);
        EXPECT_EQ(count, w.stored);
        EXPECT_EQ(QList<uint32_t>(values.begin(), values.begin() + count), m_bus.unit(w.unit)->versionValues);
        count = 2;   // room for two: two taken
        EXPECT_EQ(w.call(values.data(), count), mbOk);
        EXPECT_EQ(count, 2u);

        // n = 6 with 15 bytes is accepted; n = 4 is too short a reply; n = 8 no multiple of 6.
        const struct {
            int n;
            uint32_t result;
            uint32_t count;
        } counts[] = {{6, mbOk, 3}, {4, mbLength, 0}, {8, mbContent, 0}, {0, mbLength, 0}};
        for (const auto& c : counts) {
            SCOPED_TRACE(c.n);
            m_bus.addFault(BusFault(BusFaultKind::VersionsCount).with(c.n).unit(w.unit));
            // count is reset to 9 before each call, so a 0 afterwards comes from the call.
            count = 9;
            EXPECT_EQ(w.call(values.data(), count), c.result);
            EXPECT_EQ(count, c.count);
            Forget();
        }
    }
}

// Counted replies, directly and through the tunnel, end on their count: a minute-long time-out would show as a
// test time-out.
TEST_F(ModuleBusTest, CountedRepliesNeverWaitForTheTimeout)
{
    m_client.Timeout = 60000;
    // 5-word pages split the configuration table into several pages, each of which must end on its
    // count.
    m_bus.setPageWords(5);
    m_bus.setGroupName(Display, 3, QStringLiteral("Stairs"));
    m_bus.setGroupName(m_bus.interfaceId(), 3, QStringLiteral("Stairs"));
    std::vector<uint8_t> table(8192);
    for (int i = 0; i < 5; ++i) {
        std::array<uint32_t, 9> values;
        uint32_t count = 9, bytes = 0;
        QString name;
        ASSERT_EQ(m_client.ReadInterfaceVersions(248, values.data(), count), mbOk);
        // count = 9 restores the room the previous call used up.
        ASSERT_EQ(m_client.ReadModuleVersions(248, 5, RelayCode, values.data(), count = 9), mbOk);
        ASSERT_EQ(m_client.ReadInterfaceGroupName(248, 3, name), mbOk);
        ASSERT_EQ(m_client.ReadDisplayGroupName(248, 9, DisplayCode, 3, name), mbOk);
        ASSERT_EQ(m_client.ReadConfiguration(248, table.data(), uint32_t(table.size()), bytes), mbOk);
        EXPECT_EQ(name, QStringLiteral("Stairs"));
    }
}

TEST_F(ModuleBusTest, StateOnTheBus)
{
    // LED on, then off.
    EXPECT_EQ(m_client.SetModuleDiagnosticLed(248, 5, DimmerCode, true), mbOk);
    // Only the addressed module's LED changes; the relay in the same group stays off.
    EXPECT_TRUE(m_bus.led(Dimmer));
    EXPECT_FALSE(m_bus.led(Relay));
    EXPECT_EQ(m_client.SetModuleDiagnosticLed(248, 5, DimmerCode, false), mbOk);
    EXPECT_FALSE(m_bus.led(Dimmer));

    // An address assignment shows in the next configuration read, and the module answers at its new group.
    EXPECT_EQ(m_client.AssignModuleAddress(248, Dimmer, 17), mbOk);
    // Records come in the interface's order: interface, relay, dimmer, display.
    QList<Record> records = Configuration();
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[2].id, Dimmer);
    EXPECT_EQ(records[2].group, 17);
    EXPECT_EQ(records[1].group, 5);
    EXPECT_EQ(m_client.SetModuleDiagnosticLed(248, 17, DimmerCode, true), mbOk);
    // The old group no longer answers for the dimmer; no module replies, giving mbFunction + 11.
    EXPECT_EQ(m_client.SetModuleDiagnosticLed(248, 5, DimmerCode, true), mbFunction + 11);
    Forget();

    // A dip-switch configuration brings its object code with it.
    m_bus.mapConfiguration(7, 0x0207);
    EXPECT_EQ(m_client.AssignModuleDipSwitches(248, Relay, 7), mbOk);
    records = Configuration();
    EXPECT_EQ(records[1].configuration, 7);
    EXPECT_EQ(records[1].objectCode, 0x0207u);

    // Link and unlink show in the next link-table read.
    EXPECT_EQ(m_client.StartPnlProgramming(248), mbOk);
    EXPECT_TRUE(m_bus.programming(Relay) && m_bus.programming(Display));
    EXPECT_EQ(m_client.SendLinkCommand(248, 5, 0x0207, Relay, 17, DimmerCode, Dimmer, true), mbOk);
    EXPECT_EQ(m_client.SendLinkCommand(248, 9, DisplayCode, Display, 17, DimmerCode, Dimmer, true), mbOk);
    std::array<uint8_t, 64> links{};
    uint32_t count = 0;
    // Two links of 16 bytes, each entry two 8-byte id codes.
    EXPECT_EQ(m_client.ReadLinks(248, links.data(), 64, count), mbOk);
    ASSERT_EQ(count, 32u);
    // The first entry: the relay's id followed by the dimmer's.
    const QByteArray first = Bytes({0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x01, 0x00, 0xA1, 0xB2, 0xC3, 0xD4,
                                    0xE5, 0xF6, 0x02});
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(links.data()), 16), first);
    EXPECT_EQ(m_client.SendLinkCommand(248, 5, 0x0207, Relay, 17, DimmerCode, Dimmer, false), mbOk);
    EXPECT_EQ(m_client.ReadLinks(248, links.data(), 64, count), mbOk);
    ASSERT_EQ(count, 16u);
    // Unlinking the relay leaves the display's link; byte 7 is the last byte of the display's id
    // code.
    EXPECT_EQ(links[7], 0x03);
    // Leaving the service session ends the programming mode.
    EXPECT_EQ(m_client.ModuleServiceSession(248, 0, 0, false), mbOk);
    EXPECT_FALSE(m_bus.programming(Relay));

    // Link test: prepare, then run with the trigger's address.
    Take();
    // Trigger address 0 prepares the link test; a non-zero one runs it, and the dimmer records it.
    EXPECT_EQ(m_client.TestModuleLink(248, 17, DimmerCode, 0), mbOk);
    EXPECT_TRUE(m_bus.preparedForLinkTest(Dimmer));
    EXPECT_EQ(m_client.TestModuleLink(248, 17, DimmerCode, 0x0123), mbOk);
    EXPECT_EQ(m_bus.linkTests(Dimmer), QList<uint16_t>{0x0123});
    const QList<peers::BusRequest> sent = Take();
    // The two inner PDUs differ in their third byte, and the second carries the trigger 0x0123 in
    // its last two bytes.
    EXPECT_EQ(sent[0].inner, Bytes({0x66, 0x12, 0x13, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(sent[1].inner, Bytes({0x66, 0x12, 0x12, 0x00, 0x02, 0x01, 0x23}));

    // The interface's own address: it answers there and at 248, and its record shows it.
    uint16_t code = 0;
    // Once moved to 200, the interface answers there and its record shows group 200.
    EXPECT_EQ(m_client.AssignInterfaceAddress(248, 200), mbOk);
    EXPECT_EQ(m_client.ReadInterfaceObjectCode(200, code), mbOk);
    EXPECT_EQ(code, 0x0100);
    EXPECT_EQ(Configuration().value(0).group, 200);
}

// Every header line as it stands, with the result line after the exchange.
TEST_F(ModuleBusTest, HeaderLines)
{
    // The calls' outputs go unchecked; only the header lines count.
    uint16_t code;
    uint32_t values[9], count = 9;
    uint8_t table[128], state, second;
    QString name;
    m_bus.addLink(Relay, Display);   // every request succeeds, so none waits out a failed one
    m_client.ReadInterfaceObjectCode(248, code);
    m_client.ReadInterfaceVersions(248, values, count);
    m_client.ReadConfiguration(248, table, 128, count);
    m_client.ReadLinks(248, table, 128, count);
    m_client.AssignInterfaceAddress(248, 248);
    m_client.ReadInterfaceGroupName(248, 4, name);
    m_client.WriteInterfaceGroupName(248, 4, name);
    m_client.ReadDisplayGroupName(248, 9, DisplayCode, 4, name);
    m_client.WriteDisplayGroupName(248, 9, DisplayCode, 4, name);
    m_client.ReadModuleVersions(248, 5, RelayCode, values, count = 9);
    m_client.SetModuleDiagnosticLed(248, 5, RelayCode, true);
    m_client.SetModuleDiagnosticLed(248, 5, RelayCode, false);
    m_client.AssignModuleAddress(248, Relay, 5);
    m_client.AssignModuleDipSwitches(248, Relay, 1);
    m_client.TestModuleLink(248, 5, RelayCode, 0);
    m_client.TestModuleLink(248, 5, RelayCode, 0x00AB);
    m_client.StartPnlProgramming(248);
    m_client.SendLinkCommand(248, 5, RelayCode, Relay, 9, DisplayCode, Display, true);
    m_client.SendLinkCommand(248, 5, RelayCode, Relay, 9, DisplayCode, Display, false);
    m_client.ReadModuleDipSwitches(248, 5, RelayCode, Relay, state, second);
    m_client.ModulePowerbusSession(248, 0, 0, true);
    m_client.DiagnosticSession(248, false);
    // Only lines starting "- " are headers; mid(1) drops the first.
    QStringList headers;
    for (const QString& l : logLines())
        if (l.startsWith(QStringLiteral("- ")))
            headers << l;
    // The headers come in call order, one per request, with the arguments each call took.
    EXPECT_EQ(headers.mid(1), (QStringList{
        QStringLiteral("- Read interface object code"),
        QStringLiteral("- Read interface versions"),
        QStringLiteral("- Read configuration"),
        QStringLiteral("- Read links"),
        QStringLiteral("- Assign address to interface"),
        QStringLiteral("- Read group name from interface (group address: 4)"),
        QStringLiteral("- Write group name to interface (group address: 4)"),
        QStringLiteral("- Read group name from display (display address: 9, display object code: 0x0410 group "
                       "address: 4)"),
        QStringLiteral("- Write group name to display (display address: 9, display object code: 0x0410 group "
                       "address: 4)"),
        QStringLiteral("- Read module versions (group address: 5, object code: 0x0203)"),
        QStringLiteral("- Turn on module diagnostic led (group address: 5, object code: 0x0203)"),
        QStringLiteral("- Turn off module diagnostic led (group address: 5, object code: 0x0203)"),
        QStringLiteral("- Assign address to module (id code: 00a1b2c3d4e5f601)"),
        QStringLiteral("- Assign dip-switch configuration to module (id code: 00a1b2c3d4e5f601)"),
        QStringLiteral("- Prepare module to link test (group address: 5, object code: 0x0203)"),
        QStringLiteral("- Test link (group address: 5, object code: 0x0203, trigger address: 0x00AB)"),
        QStringLiteral("- Start P&L programming"),
        QStringLiteral("- Link modules (group address 1: 5, object code 1: 0x0203, id code 1: 00a1b2c3d4e5f601, "
                       "group address 2: 9, object code 2: 0x0410, id code 2: 00a1b2c3d4e5f603"),
        QStringLiteral("- Unlink modules (group address 1: 5, object code 1: 0x0203, id code 1: 00a1b2c3d4e5f601, "
                       "group address 2: 9, object code 2: 0x0410, id code 2: 00a1b2c3d4e5f603"),
        QStringLiteral("- Read dip-switches state (group address: 5, object code: 0x0203, id code: 00a1b2c3d4e5f601)"),
        QStringLiteral("- Enter powerbus module session"),
        QStringLiteral("- Exit diagnostic session"),
    }));
}

// Standard requests to a group address reach the module of the group that has the addresses; a request kind
// can be made to need a session.
TEST_F(ModuleBusTest, GroupRoutingAndSessionsNeeded)
{
    // Relay and dimmer share group 5; their holding areas, 0 to 31 and 100 to 131, decide which
    // one answers a plain request.
    m_bus.setValues(Relay, BusArea::Holding, 3, {0x1111});
    m_bus.setValues(Dimmer, BusArea::Holding, 110, {0x2222});
    uint16_t word = 0;
    // Arguments are slave, function, address, count and output; function 3 reads holding
    // registers.
    EXPECT_EQ(m_client.ReadRegisters(5, 3, 3, 1, &word), mbOk);
    EXPECT_EQ(word, 0x1111);
    EXPECT_EQ(m_client.ReadRegisters(5, 3, 110, 1, &word), mbOk);
    EXPECT_EQ(word, 0x2222);
    const uint16_t value = 0x3333;
    // Function 6 at 120 lands in the dimmer's area.
    EXPECT_EQ(m_client.WriteRegisters(5, 6, 120, 1, &value), mbOk);
    EXPECT_EQ(m_bus.values(Dimmer, BusArea::Holding, 120, 1), QList<uint16_t>{0x3333});
    EXPECT_EQ(m_client.ReadRegisters(5, 3, 30, 4, &word), mbFunction + 2);   // past the relay's 32
    Forget();
    EXPECT_EQ(m_client.ReadRegisters(5, 4, 0, 1, &word), mbFunction + 2);    // no input area
    Forget();

    // Through the tunnel the same images answer; the interface's own registers at 248.
    uint8_t inner[16];
    uint32_t length = 0;
    // Function 3, address 110, one register, sent inside the envelope to the dimmer.
    const uint8_t read[] = {3, 0, 110, 0, 1};
    // length goes in as 4, the size of the inner reply due: function, byte count and one word.
    EXPECT_EQ(m_client.TunnelRequest(248, 5, DimmerCode, read, 5, inner, sizeof inner, length = 4, 0, 0), mbOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(inner), int(length)), Bytes({3, 2, 0x22, 0x22}));
    // 0x2563 is 0x2500 + 99, the last of the hundred input registers read from the interface at
    // 248.
    m_bus.setValues(m_bus.interfaceId(), BusArea::Input, 0x2563, {0x0042});
    std::array<uint16_t, 100> alarms{};
    EXPECT_EQ(m_client.ReadRegisters(248, 4, 0x2500, 100, alarms.data()), mbOk);
    EXPECT_EQ(alarms[99], 0x0042);

    // From here requests starting 0x68 0x15 need session 104, and those starting 0x67 0x24 need
    // session 103.
    m_bus.requireSession(Bytes({0x68, 0x15}), 104);
    m_bus.requireSession(Bytes({0x67, 0x24}), 103);
    // The refusal is a 2-byte exception where 3 bytes are due: a length failure once the time-out ends the read.
    EXPECT_EQ(m_client.SetModuleDiagnosticLed(248, 5, RelayCode, true), mbLength);
    EXPECT_FALSE(m_bus.led(Relay));
    Forget();
    // In session 104 the LED request is served.
    EXPECT_EQ(m_client.ModuleDiagnosticSession(248, 5, RelayCode, true), mbOk);
    EXPECT_EQ(m_client.SetModuleDiagnosticLed(248, 5, RelayCode, true), mbOk);
    EXPECT_TRUE(m_bus.led(Relay));
    // A broadcast is ignored by a module outside the session it needs.
    EXPECT_EQ(m_client.AssignModuleAddress(248, Relay, 30), mbOk);
    EXPECT_EQ(m_bus.unit(Relay)->groupAddress, 5);
    EXPECT_EQ(m_client.ModuleConfigurationSession(248, 0, 0, true), mbOk);
    EXPECT_EQ(m_client.AssignModuleAddress(248, Relay, 30), mbOk);
    EXPECT_EQ(m_bus.unit(Relay)->groupAddress, 30);
}

// A full field of 247 units, declared in a few lines, read through the pages of its configuration table.
TEST_F(CommLogFixture, FullFieldConfigurationRead)
{
    // 247 units at groups 1 to 247, each with rotary equal to its group and one of seven object
    // codes.
    peers::ModuleBusSim bus;
    for (int g = 1; g <= 247; ++g)
        bus.addUnit(BusUnit(0x0100000000000000ull + uint64_t(g)).object(uint16_t(0x0200 + g % 7)).group(uint8_t(g)).rotary(uint8_t(g)));
    bus.setPageWords(123);
    TModbusClient client;
    client.SetPort(bus.devicePath());
    ASSERT_TRUE(client.Open());
    std::vector<uint8_t> table(8192);
    uint32_t count = 0;
    ASSERT_EQ(client.ReadConfiguration(248, table.data(), uint32_t(table.size()), count), mbOk);
    const QList<Record> records = Records(table.data(), count);
    // The interface's record plus one per unit: 248.
    ASSERT_EQ(records.size(), 248);
    for (int g = 1; g <= 247; ++g) {
        EXPECT_EQ(records[g].group, g);
        EXPECT_EQ(records[g].id, 0x0100000000000000ull + uint64_t(g));
    }
    // One request per page: count / 2 words rounded up to whole 123-word pages, e.g. 1000 words
    // would take (1000 + 122) / 123 = 9 requests.
    EXPECT_EQ(bus.requests().size(), int((count / 2 + 122) / 123));
}
