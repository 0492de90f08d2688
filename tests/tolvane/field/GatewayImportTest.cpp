/*
 * Tests TGateway::ImportDevices against a simulated HTTP gateway that serves
 * /settings/general.xml. The import fetches the device list, turns each device element into a
 * proposed TSensor and compares it with the sensors already on the gateway. It fills a list of
 * TImportingSensor entries with result codes. The fixture registers two gateways so that name
 * clashes across gateways can be checked, and builds the XML with small helpers. Each test reads
 * the return value: the number of entries not irOk, -1 for a failed fetch or -2 for an unreadable
 * document.
 */
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"

#include "tests/peers/HttpGatewaySim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

using namespace tolvane;

namespace {

// Model codes by class type: 1 a meter, 2 a concentrator with 4 channels, 3 and 4 counters, 7 another meter.
constexpr int32_t kMeter = 2;
// Each constant is the first field of a row in LoadModels, whose second field is the type
// attribute of the device XML; type 1 maps to kMeter, and a type 3 counter on concentrator type 2
// maps to kConcentrator with counterId kCounter.
constexpr int32_t kConcentrator = 3;
constexpr int32_t kCounter = 4;

// The models live in the global SensorModels, so they are loaded once per process and later
// fixtures reuse them.
void LoadModels()
{
    if (SensorModels.Count() > 0)
        return;
    SensorModels.Load(QStringLiteral("2;1;Meter;M1;Std;;0;0;0;1;0\n"
                                     "3;2;Concentrator;C4;Std;;0;0;1;4;0\n"
                                     "4;3;Counter;K1;Std;;1;0;0;0;0\n"
                                     "5;7;Other meter;M7;Std;;0;0;0;1;0\n"
                                     "6;4;Water counter;K2;Std;;2;0;0;0;0\n"),
                      0);
}

QByteArray Document(const QByteArray& devices)
{
    // Wraps device elements in the gateway and devices root; an empty argument yields an empty
    // devices element.
    return "<?xml version=\"1.0\"?>\n<gateway><info/><devices>" + devices + "</devices></gateway>";
}

QByteArray Device(int id, int type, const char* name, int address = 1, const char* extra = "")
{
    // Attributes are joined raw with no escaping, so a name must not hold a quote; extra follows
    // supply and can add conc or a second position.
    return QByteArray("<device id=\"") + QByteArray::number(id) + "\" type=\"" + QByteArray::number(type)
        + "\" name=\"" + name + "\" address=\"" + QByteArray::number(address)
        + "\" position=\"0\" log=\"0\" supply=\"upstream\" " + extra + "/>";
}

class GatewayImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadModels();
        // gw1 is the gateway under import; gw2 exists only to own sensors whose names can clash
        // with imported ones.
        auto gw = std::make_unique<TGateway>(QStringLiteral("gw1"), QString(), QStringLiteral("127.0.0.1"), 1);
        gateway = gw.get();
        gateways.Add(std::move(gw));
        auto other = std::make_unique<TGateway>(QStringLiteral("gw2"), QString(), QStringLiteral("127.0.0.2"), 2);
        otherGateway = other.get();
        gateways.Add(std::move(other));
    }

    TSensor* Known(TGateway* gw, int remoteId, const char* name, int32_t model, int channel = 0,
                   int32_t counter = -1)
    {
        // The local id is remoteId + 100, so that local and remote ids differ and a match can only
        // come from remoteId.
        auto* device = new TSensor(QString::fromUtf8(name), 1, model, channel, counter, remoteId + 100);
        device->remoteId = remoteId;
        gw->AddSensor(device);
        return device;
    }

    int32_t Import(const QByteArray& body)
    {
        // Each call replaces the reply, then imports with the simulator's port.
        web.setReply("/settings/general.xml", 200, body);
        return gateway->ImportDevices(list, error, gateways, web.port());
    }

    peers::HttpGatewaySim web;
    TGateways gateways;
    TGateway* gateway = nullptr;
    TGateway* otherGateway = nullptr;
    std::vector<TImportingSensor> list;
    QString error;
};

TEST_F(GatewayImport, RequestsTheDeviceListOfTheGatewayHost)
{
    // Exactly one plain GET request, with no Cookie header.
    ASSERT_EQ(Import(Document(Device(1, 1, "Main"))), 0);
    ASSERT_EQ(web.requestLines().size(), 1);
    EXPECT_EQ(web.requestLines().first(), QByteArray("GET /settings/general.xml HTTP/1.1"));
    EXPECT_FALSE(web.requestHeads().first().contains("Cookie"));
}

TEST_F(GatewayImport, ReadsAttributesIntoTheProposedDevice)
{
    const QByteArray doc = Document(
        "<device id=\"7\" type=\"1\" name=\"Feeder\" address=\"257\" position=\"0\" log=\"1\" supply=\"UpStream\"/>"
        "<DeVice id=\"x\" type=\"1\" name=\"Second\" address=\"zz\" position=\"?\" log=\"0\" supply=\"down\"/>"
        "<other id=\"9\"/>");
    ASSERT_EQ(Import(doc), 0);
    // The other element is ignored while DeVice is still read, so device elements match without
    // regard to case.
    ASSERT_EQ(list.size(), 2u);

    const TSensor& first = *list[0].imported;
    EXPECT_EQ(first.remoteId, 7);
    EXPECT_EQ(first.model, kMeter);
    EXPECT_EQ(first.unitId, 1);  // only the low 8 bits of 257
    // Bit 2 of flags follows log="1", and options is 0 for UpStream (case aside) and 1 for down.
    EXPECT_EQ(first.flags & 2, 2);
    EXPECT_EQ(first.options, 0);
    EXPECT_EQ(list[0].result, TGateway::irOk);

    const TSensor& second = *list[1].imported;
    // An unreadable id, address and position fall back to -1, 0 and 0, and the element still
    // yields a proposal.
    EXPECT_EQ(second.remoteId, -1);
    EXPECT_EQ(second.unitId, 0);
    EXPECT_EQ(second.channel, 0);
    EXPECT_EQ(second.flags & 2, 0);
    EXPECT_EQ(second.options, 1);
}

TEST_F(GatewayImport, CounterModelsWithAndWithoutTheirConcentrator)
{
    // The first device drops the default position so that its own position="2" becomes its
    // channel; conc 9 and conc -1 name no model row, so those two entries give the return value 2.
    const QByteArray doc = Document(Device(1, 3, "Gas 1", 1, "position=\"2\" conc=\"2\"").replace("position=\"0\" ", "")
                                    + Device(2, 3, "Gas 2", 1, "conc=\"9\"")
                                    + Device(3, 3, "Gas 3", 1, "conc=\"-1\""));
    ASSERT_EQ(Import(doc), 2);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].imported->model, kConcentrator);
    EXPECT_EQ(list[0].imported->counterId, kCounter);
    EXPECT_EQ(list[0].imported->channel, 2);
    EXPECT_EQ(list[0].result, TGateway::irOk);
    EXPECT_EQ(list[1].result, TGateway::irUnknownModel);  // the concentrator type names no device model
    EXPECT_EQ(list[2].result, TGateway::irUnknownModel);
}

TEST_F(GatewayImport, ResultCodesOfTheChecks)
{
    Known(gateway, 10, "Kept", kMeter);
    Known(gateway, 11, "Renamed", kMeter);
    Known(gateway, 12, "Model changed", kMeter);
    Known(gateway, 13, "Channel", kConcentrator, 1, kCounter);
    Known(gateway, 14, "Gone", kMeter);
    Known(otherGateway, 50, "Elsewhere", kMeter);

    const QByteArray doc = Document(Device(10, 1, "KEPT")                                      // same, case aside
                                    + Device(11, 1, "Renamed now")                             // new name, free
                                    + Device(12, 7, "Model changed")                           // another model
                                    + Device(13, 4, "Channel", 1, "conc=\"2\"")                // counter changed
                                    + Device(20, 1, "")                                        // no name
                                    + Device(21, 1, "elsewhere")                               // name taken
                                    + Device(22, 99, "Unknown")                                // no model
                                    + Device(23, 1, "New one"));
    // Six entries are not irOk: the two model changes, the empty name, the name taken on gw2, the
    // unknown type and the removed device.
    EXPECT_EQ(Import(doc), 6);

    struct Expected {
        const char* name;
        int32_t result;
    };
    const Expected expected[] = {
        {"KEPT", TGateway::irOk},
        {"Renamed now", TGateway::irOk},
        {"Model changed", TGateway::irDifferentModel},
        {"Channel", TGateway::irDifferentModel},
        {"", TGateway::irInvalidName},
        {"elsewhere", TGateway::irDuplicateName},
        {"Unknown", TGateway::irUnknownModel},
        {"New one", TGateway::irOk},
    };
    // One more than the document's devices, because Gone, whose remote id 14 is absent, is
    // appended.
    ASSERT_EQ(list.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(list[i].imported->name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(list[i].result, expected[i].result);
    }
    // Renamed is matched by its remote id 11, not by its name.
    EXPECT_EQ(list[1].existing->name, QStringLiteral("Renamed"));
    EXPECT_EQ(list[7].existing, nullptr);
    // The vanished device comes last, without a proposal.
    EXPECT_EQ(list.back().imported, nullptr);
    EXPECT_EQ(list.back().existing->name, QStringLiteral("Gone"));
    EXPECT_EQ(list.back().result, TGateway::irRemoved);
    EXPECT_EQ(gateway->SensorCount(), 5);  // the import changes nothing
}

TEST_F(GatewayImport, DevicesElementMissingOrEmpty)
{
    Known(gateway, 1, "A", kMeter);
    Known(gateway, 2, "B", kMeter);
    // Without a devices element nothing is compared, so the known sensors are not reported as
    // removed; an empty devices element below reports both of them.
    EXPECT_EQ(Import("<gateway><info/></gateway>"), 0);
    EXPECT_TRUE(list.empty());

    EXPECT_EQ(Import(Document("")), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].result, TGateway::irRemoved);
    EXPECT_EQ(list[1].result, TGateway::irRemoved);
}

TEST_F(GatewayImport, UnreadableDocumentsGiveMinusTwoWithTheReason)
{
    struct Case {
        const char* what;
        QByteArray body;
        const char* message;
    };
    // An empty message only requires some error text; the others must appear in it, such as the
    // missing attribute's quoted name or "Document type" for a DOCTYPE.
    const Case cases[] = {
        {"no gateway root", "<devices/>", "<gateway> node not found"},
        {"malformed", "<gateway><devices><device", ""},
        {"missing attribute", Document("<device id=\"1\" type=\"1\" address=\"1\" position=\"0\" log=\"0\" "
                                       "supply=\"x\"/>"),
         "\"name\""},
        {"counter without conc", Document(Device(1, 3, "Gas")), "\"conc\""},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE gateway [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<gateway><devices>" + Device(1, 1, "&x;") + "</devices></gateway>",
         "Document type"},
        {"undeclared entity", Document(Device(1, 1, "&x;")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared first, so that a message left by the previous case cannot pass the checks.
        error.clear();
        EXPECT_EQ(Import(c.body), -2);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    }
}

TEST_F(GatewayImport, FetchFailuresGiveMinusOneAndKeepTheList)
{
    ASSERT_EQ(Import(Document(Device(1, 1, "Main"))), 0);
    ASSERT_EQ(list.size(), 1u);
    // The marker shows that fetch failures leave error alone, while parse failures fill it.
    error = QStringLiteral("unchanged");

    // A 404 and an empty 200 body both count as fetch failures, as does the refused port below.
    web.setReply("/settings/general.xml", 404, "missing");
    EXPECT_EQ(gateway->ImportDevices(list, error, gateways, web.port()), -1);
    web.setReply("/settings/general.xml", 200, "");
    EXPECT_EQ(gateway->ImportDevices(list, error, gateways, web.port()), -1);

    // A closed port: refused at once.
    QTcpServer closed;
    // Binding and then closing leaves a local port that nothing listens on.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    EXPECT_EQ(gateway->ImportDevices(list, error, gateways, closedPort), -1);

    // The list from the first import stays intact after each failure.
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(error, QStringLiteral("unchanged"));
}

TEST_F(GatewayImport, SilentServerTimesOut)
{
    // The server accepts but never answers, so the import must give up with -1 after no less than
    // 2.4 seconds.
    web.setSilent(true);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(gateway->ImportDevices(list, error, gateways, web.port()), -1);
    EXPECT_GE(t.elapsed(), 2400);
    web.setSilent(false);
}

} // namespace
