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
constexpr uint16_t RelayCode = 0x0203, DimmerCode = 0x0305, DisplayCode = 0x0410;

// One record of the configuration table, read apart from the client.
struct Record {
    int configuration, rotary, group;
    uint32_t objectCode;
    QByteArray text;
    uint64_t id;
};

QList<Record> Records(const uint8_t* bytes, uint32_t count)
{
    QList<Record> out;
    uint32_t at = 0;
    auto word = [&](uint32_t i) { return uint32_t(bytes[i] << 8 | bytes[i + 1]); };
    while (at + 4 <= count) {
        Record r{bytes[at], bytes[at + 1], bytes[at + 2], 0, {}, 0};
        const uint32_t n = bytes[at + 3];
        at += 4;
        for (uint32_t i = 0; i < n; ++i, at += 2)
            r.objectCode = r.objectCode << 16 | word(at);
        const uint32_t m = bytes[at++];
        r.text = QByteArray(reinterpret_cast<const char*>(bytes + at), int(2 * m));
        at += 2 * m;
        const uint32_t k = bytes[at++];
        for (uint32_t i = 0; i < k; ++i, at += 2)
            r.id = r.id << 16 | word(at);
        out.append(r);
    }
    return out;
}

QString Hex(const QByteArray& frame)
{
    return BytesToHex(reinterpret_cast<const uint8_t*>(frame.constData()), uint32_t(frame.size()));
}

class ModuleBusTest : public CommLogFixture {
protected:
    void SetUp() override
    {
        global::Secrets = global::TSecrets();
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
        m_bus.addUnit(BusUnit(Dimmer).object(DimmerCode).group(5).text("CD34").area(BusArea::Holding, 100, 32));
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
        const QList<peers::BusRequest> r = m_bus.requests();
        m_bus.line().clearRequests();
        return r;
    }

    // The configuration table as the interface serves it now.
    QList<Record> Configuration()
    {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Take();
        EXPECT_EQ(c.call(true), mbOk);
        EXPECT_TRUE(m_bus.inSession(m_bus.interfaceId(), c.session));
        EXPECT_EQ(c.call(true), 784u);   // already entered
        EXPECT_TRUE(m_client.LastRequestFailed);
        Forget();
        EXPECT_EQ(c.call(false), mbOk);
        EXPECT_FALSE(m_bus.inSession(m_bus.interfaceId(), c.session));
        const QList<peers::BusRequest> sent = Take();
        ASSERT_EQ(sent.size(), 3);
        EXPECT_EQ(sent[0].pdu.toHex(' '), c.enter.toHex(' '));
        EXPECT_EQ(sent[2].pdu.toHex(' '), Bytes({c.enter[0], 1}).toHex(' '));   // no access code on leaving
    }

    // Without the customer code, or with another one, the interface refuses.
    EXPECT_EQ(m_client.SessionRequest(248, 106, true, QStringLiteral("customer")), mbFunction + 3);
    Forget();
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
    m_client.ServiceSession(248, true);
    m_client.CustomerSession(248, true);
    m_client.ModuleFactorySession(248, 5, RelayCode, true);
    m_client.ModuleFactorySession(248, 5, RelayCode, false);
    // A frame's text with the bytes from `from` on shown as "**".
    auto masked = [](const QByteArray& frame, int from, int count) {
        QStringList tokens = Hex(frame).split(u' ');
        for (int i = from; i < from + count; ++i)
            tokens[i] = QStringLiteral("**");
        return tokens.join(u' ');
    };
    const QByteArray factoryEnter = Bytes({0x42, 0, 11, 0, 5, 0x02, 0x03, 0, 102, 0, 'C', '7', 'E', '2'});
    const QByteArray factoryExit = Bytes({0x42, 0, 7, 0, 5, 0x02, 0x03, 0, 102, 1});
    const QByteArray factoryReply = Bytes({0x42, 0, 7, 0, 5, 0x02, 0x03, 0});
    auto frame = [](const QByteArray& pdu) { return peers::ModbusRtuLine::frame(248, pdu); };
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
    EXPECT_TRUE(m_bus.inSession(m_bus.interfaceId(), 106));
    EXPECT_FALSE(m_bus.inSession(Relay, 102));
}

TEST_F(ModuleBusTest, ModuleSessionsDirectAndBroadcast)
{
    EXPECT_EQ(m_client.ModuleServiceSession(248, 5, RelayCode, true), mbOk);
    EXPECT_TRUE(m_bus.inSession(Relay, 100));
    EXPECT_FALSE(m_bus.inSession(Dimmer, 100));
    EXPECT_EQ(m_client.ModuleServiceSession(248, 5, RelayCode, true), 1296u);
    Forget();
    EXPECT_EQ(m_client.ModuleFactorySession(248, 9, DisplayCode, true), mbOk);
    global::Secrets.factoryAccessCode = QStringLiteral("XXXX");
    EXPECT_EQ(m_client.ModuleFactorySession(248, 5, DimmerCode, true), mbTunnelFunction + 3);
    Forget();

    // The broadcast reaches every module and is answered by the interface alone, with 4 bytes.
    Take();
    EXPECT_EQ(m_client.ModuleDiagnosticSession(248, 0, 0, true), mbOk);
    EXPECT_EQ(m_client.ModulePowerbusSession(248, 0, 0, true), mbOk);
    EXPECT_EQ(m_client.ModuleConfigurationSession(248, 0, 0, true), mbOk);
    for (uint64_t id : {Relay, Dimmer, Display})
        EXPECT_TRUE(m_bus.inSession(id, 104) && m_bus.inSession(id, 107) && m_bus.inSession(id, 103)) << id;
    const QList<peers::BusRequest> sent = Take();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_TRUE(sent[0].broadcast());
    EXPECT_EQ(sent[0].inner, Bytes({104, 0}));
    // Entering again by broadcast is no error: nobody answers but the interface.
    EXPECT_EQ(m_client.ModuleDiagnosticSession(248, 0, 0, true), mbOk);
    // Leaving the service session leaves the others.
    EXPECT_EQ(m_client.ModuleServiceSession(248, 0, 0, false), mbOk);
    EXPECT_FALSE(m_bus.inSession(Relay, 104) || m_bus.inSession(Display, 102));
}

// Every fault of the envelope or the module's answer, on a request whose inner reply is right otherwise.
TEST_F(ModuleBusTest, TunnelChecks)
{
    uint8_t state = 0, second = 0;
    auto led = [&] { return m_client.SetModuleDiagnosticLed(248, 5, RelayCode, true); };
    auto session = [&] { return m_client.ModuleServiceSession(248, 5, RelayCode, true); };
    auto dip = [&] { return m_client.ReadModuleDipSwitches(248, 5, RelayCode, Relay, state, second); };
    auto name = [&] {
        QString n;
        return m_client.ReadDisplayGroupName(248, 9, DisplayCode, 5, n);
    };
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
        {"unknown module", BusFault(BusFaultKind::Silent).unit(0), [&] {
             return m_client.ModuleServiceSession(248, 5, 0x7777, true); }, mbFunction + 11},
        {"name longer than 39 bytes", BusFault(BusFaultKind::NameCount).with(19), name, mbReplyTooLong},
        {"dip switches", BusFault(BusFaultKind::Silent).unit(0), dip, mbOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.clearFaults();
        m_bus.addFault(c.fault);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(m_client.LastRequestFailed, c.result != mbOk);
        Forget();
        m_client.ModuleServiceSession(248, 0, 0, false);
    }
    EXPECT_EQ(state, 0);
    EXPECT_EQ(second, 0x21);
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
    EXPECT_EQ(read(64, one.data(), 100, oneCount), std::make_pair(uint32_t(mbOk), QList<int>{1}));
    EXPECT_EQ(read(13, three.data(), 100, threeCount), std::make_pair(uint32_t(mbOk), QList<int>{1, 2, 3}));
    EXPECT_EQ(oneCount, 76u);
    EXPECT_EQ(threeCount, 76u);
    EXPECT_EQ(one, three);

    // The record layout, unit by unit in the interface's order.
    const QList<Record> records = Records(one.data(), oneCount);
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].id, m_bus.interfaceId());
    EXPECT_EQ(records[0].group, 248);
    const QByteArray relay = Bytes({1, 5, 5, 1, 0x02, 0x03, 2, 'A', 'B', '1', '2', 4, 0x00, 0xA1, 0xB2, 0xC3, 0xD4,
                                    0xE5, 0xF6, 0x01});
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(one.data()) + 16, 20).toHex(' '), relay.toHex(' '));
    EXPECT_EQ(records[3].id, Display);
    EXPECT_EQ(records[3].objectCode, DisplayCode);

    // A table larger than the caller's buffer stops at it: nothing written past the room.
    std::array<uint8_t, 60> small;
    small.fill(0xEE);
    uint32_t count = 0;
    EXPECT_EQ(read(13, small.data(), 40, count).first, mbReplyTooLong);
    EXPECT_EQ(count, 26u);
    EXPECT_TRUE(std::all_of(small.begin() + 26, small.end(), [](uint8_t b) { return b == 0xEE; }));
    Forget();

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
        EXPECT_EQ(m_client.ReadConfiguration(248, three.data(), 100, count), f.result);
        Forget();
    }

    // A page past the last says status 0; an interface that cannot list its field and an empty link table
    // answer exception 1.
    uint32_t length = 0;
    uint8_t reply[253];
    const uint8_t past[] = {0x68, 0x29, 0x00, 4};
    EXPECT_EQ(m_client.Transaction(248, past, 4, reply, sizeof reply, length, 7, 2), mbOk);
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(m_client.ReadLinks(248, three.data(), 100, count), mbFunction + 1);
    Forget();
    m_bus.setFieldListable(false);
    EXPECT_EQ(m_client.ReadConfiguration(248, three.data(), 100, count), mbFunction + 1);
}
