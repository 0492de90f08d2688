#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "shared/XmlFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace pelorn;

// Looks a code up in the shared Models catalogue, filling it first on the first call. The text
// lists three models, 0x7000, 0x7112 and 0x7114; no other code is expected to resolve.
TModel* CatalogueModel(uint16_t code)
{
    // A function-local static's initializer runs once per process, so the catalogue text is loaded
    // a single time however many tests call this helper.
    static const bool loaded = [] {
        Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n7112;L200;Lumaro\n7114;L220;Lumaro two-part\n"));
        return true;
    }();
    (void)loaded;
    return Models.Find(code);
}

// Gives an empty array when the file cannot be opened, so a missing fixture shows up as a content
// mismatch rather than an exception.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper only returns from this helper, not from the calling test, which
    // goes on and fails later on what it reads.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QDomDocument Parse(const QString& xml)
{
    QDomDocument d;
    // A parse failure is recorded as a non-fatal test failure and the empty document is still
    // returned, so the test carries on to its own checks.
    EXPECT_TRUE(d.setContent(xml));
    return d;
}

// A document of one channel and the given items (their inner XML).
QDomDocument Project(const QString& channel, const QStringList& items)
{
    // The channel text is inserted raw, so callers pass its child elements as XML. Example:
    // Project(rtu, {"<model>0x7000</model>"}) gives
    // <devices><communication_channel><protocol>modbus-rtu</protocol></communication_channel><item><model>0x7000</model></item></devices>.
    QString xml = QStringLiteral("<devices><communication_channel>%1</communication_channel>").arg(channel);
    for (const QString& item : items)
        xml += QStringLiteral("<item>%1</item>").arg(item);
    return Parse(xml + QStringLiteral("</devices>"));
}

// Plain macros rather than QStrings so they can be joined to neighbouring literals by adjacency,
// as in RTU "<baudrate>fast</baudrate>", inside case tables and QStringLiteral; rtu is the same
// RTU text as a QString.
#define RTU "<protocol>modbus-rtu</protocol>"
#define MBUS "<protocol>m-bus</protocol>"
#define TCP "<protocol>modbus-tcp</protocol>"
const QString rtu = QStringLiteral(RTU);

QString S(const char* text) { return QString::fromUtf8(text); }

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << S(t);
    return out;
}

// What the load raised; empty when it succeeded.
QString LoadError(TDevices& devices, const QDomDocument& document)
{
    // Only ProjectFileError is caught here; any other exception, such as an XmlFileError, escapes
    // and gtest reports the test as failed.
    try {
        devices.LoadFromXml(document);
    } catch (const ProjectFileError& e) {
        return QString::fromStdString(e.what());
    }
    // Success is an empty QString, so callers compare the result with QString() or with an empty
    // case text.
    return QString();
}

// Each test gets a fresh temporary directory for its files and an empty TDevices; SetUp stops the
// test early if the catalogue does not provide 0x7000.
class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(CatalogueModel(0x7000), nullptr); }

    // Paths point inside the temporary directory, so files written by one test never meet another
    // test's files.
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    TDevices devices;
};

// Two Parvik meters on Modbus RTU, written under a locale with a decimal comma: the file has dots, an empty
// element for a value never read, and equals the fixture byte for byte.
TEST_F(ProjectFileTest, RtuProjectEqualsFixture)
{
    // The Italian locale uses a decimal comma; matching the fixture byte for byte proves that
    // floats such as 12.5 are still written with a dot.
    testsupport::ScopedLocale italian("it_IT.UTF-8");
    devices.Channel.Protocol = TModbusClientParams::ModbusRtu;
    devices.Channel.ComPort = QStringLiteral("/dev/ttyUSB0");
    devices.Channel.BaudRate = 19200;
    devices.Channel.Parity = 2;
    devices.Channel.RtuTimeout = 500;
    for (uint8_t address : {1, 2}) {
        // The three trailing zeros are the M-Bus primary address, secondary address and part, in
        // the order MBusProjectWritesAddressesAndParts shows them written; here none is set.
        TDevice* d = TDevice::Create(QStringLiteral("Feeder %1").arg(address), CatalogueModel(0x7000), address, 0, 0, 0);
        d->GetVariable(QStringLiteral("Ext input Cfg"))->SetUInt(0x40);
        d->GetVariable(QStringLiteral("Connection"))->SetUInt(0x3105);
        // The two devices differ only in name and in KTA (5 at address 1, 1 at address 2), so the
        // fixture also pins the order of the items.
        d->GetVariable(QStringLiteral("KTA"))->SetUInt(address == 1 ? 5 : 1);
        d->GetVariable(QStringLiteral("KTV"))->SetFloat(1.0);
        d->GetVariable(QStringLiteral("Run hours Thrsh"))->SetFloat(12.5);
        devices.AddDevice(d, true);
    }
    // Adding devices marks the project modified; the save below is expected to clear the flag.
    ASSERT_TRUE(devices.Modified);
    devices.SaveToFile(path("rtu.xml"));
    EXPECT_FALSE(devices.Modified);
    // Compared as QStrings rather than byte arrays, so a mismatch prints both files as readable
    // text.
    EXPECT_EQ(QString::fromUtf8(ReadAll(path("rtu.xml"))),
              QString::fromUtf8(ReadAll(testsupport::sourcePath(QStringLiteral("tests/pelorn/field/data/rtu_project.xml")))));
}

// An M-Bus project: primary and secondary addresses side by side, and the two parts of a two-part meter.
TEST_F(ProjectFileTest, MBusProjectWritesAddressesAndParts)
{
    devices.Channel.Protocol = TModbusClientParams::MBus;
    devices.Channel.ComPort = QStringLiteral("COM4");
    devices.Channel.BaudRate = 2400;
    devices.Channel.SecondaryAddressing = true;
    devices.AddDevice(TDevice::Create(QString(), CatalogueModel(0x7000), 7, 7, 0, 0), true);
    devices.AddDevice(TDevice::Create(QString(), CatalogueModel(0x7114), 253, 253, 0x1234ABCD, 1), true);
    devices.AddDevice(TDevice::Create(QString(), CatalogueModel(0x7114), 254, 253, 0x1234ABCD, 2), true);
    // SaveToXml fills a document in memory, so the written elements can be inspected without a
    // file.
    QDomDocument document = NewXmlDocument();
    devices.SaveToXml(document);

    // The channel is the root's first child element; the items follow it as siblings, which the
    // loop below walks.
    const QDomElement channel = document.documentElement().firstChildElement();
    QStringList channelTags;
    for (QDomElement e = channel.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        channelTags << e.tagName() + u'=' + e.text();
    // The channel is written with exactly these five elements in this order; parity appears
    // although the test never set it, and an M-Bus channel writes no timeout or TCP fields.
    EXPECT_EQ(channelTags, L({"protocol=m-bus", "com_port=COM4", "baudrate=2400", "parity=0",
                              "secondary_addressing=1"}));
    QStringList heads;
    for (QDomElement item = channel.nextSiblingElement(); !item.isNull(); item = item.nextSiblingElement()) {
        QStringList tags;
        // The head of an item ends where the first of the variable elements, Ext_input_Cfg or
        // Connection, begins; only the elements before it are compared.
        for (QDomElement e = item.firstChildElement(); e.tagName() != u"Ext_input_Cfg" && e.tagName() != u"Connection";
             e = e.nextSiblingElement())
            tags << e.tagName() + u'=' + e.text();
        heads << tags.join(u' ');
    }
    // Unnamed devices get a name from their M-Bus address: primary 7 gives "Device #7", secondary
    // 0x1234ABCD with part 2 gives "Device #1234ABCD-2". The secondary address replaces mbus_addr,
    // and part is written only when non-zero.
    EXPECT_EQ(heads, L({"model=0x7000 modbus_addr=7 mbus_addr=7 name=Device #7",
                        "model=0x7114 modbus_addr=253 mbus_secaddr=1234ABCD name=Device #1234ABCD-1 part=1",
                        "model=0x7114 modbus_addr=254 mbus_secaddr=1234ABCD name=Device #1234ABCD-2 part=2"}));
}

// M-Bus addresses count only on an M-Bus channel, as the writer writes them: on another channel the device shows
// and is named by the Modbus address it is polled at, and saving and loading keep it so.
TEST_F(ProjectFileTest, MBusAddressesFollowTheChannel)
{
    // Every item has Modbus address 5 and one M-Bus element substituted for %1, so any difference
    // between cases comes from the channel and that element.
    const QString item = QStringLiteral("<item><model>0x7000</model><modbus_addr>5</modbus_addr>%1</item>");
    const QString rtuChannel = QStringLiteral("<communication_channel>" RTU "</communication_channel>");
    const QString mbusChannel = QStringLiteral("<communication_channel>" MBUS "</communication_channel>");
    // Only the last communication_channel in the document counts, wherever it stands: an M-Bus
    // channel after the item still applies, and an RTU channel after an M-Bus one drops the M-Bus
    // address. Off M-Bus even the primary address 251, refused on an M-Bus channel in ItemChecks,
    // loads without an error.
    const struct {
        const char* name;
        QString body;   // the children of "devices"
        const char* address;
        const char* saved;  // the item's head as written again
    } cases[] = {
        {"primary address on Modbus RTU", rtuChannel + item.arg(QStringLiteral("<mbus_addr>7</mbus_addr>")), "005",
         "model=0x7000 modbus_addr=5 name=Device #5"},
        {"out-of-range primary address on Modbus RTU", rtuChannel + item.arg(QStringLiteral("<mbus_addr>251</mbus_addr>")),
         "005", "model=0x7000 modbus_addr=5 name=Device #5"},
        {"secondary address on Modbus TCP",
         QStringLiteral("<communication_channel><protocol>modbus-tcp</protocol></communication_channel>")
             + item.arg(QStringLiteral("<mbus_secaddr>1234ABCD</mbus_secaddr>")),
         "005", "model=0x7000 modbus_addr=5 name=Device #5"},
        {"primary address on M-Bus", mbusChannel + item.arg(QStringLiteral("<mbus_addr>7</mbus_addr>")), "007",
         "model=0x7000 modbus_addr=5 mbus_addr=7 name=Device #7"},
        {"M-Bus channel after the item", item.arg(QStringLiteral("<mbus_addr>7</mbus_addr>")) + mbusChannel, "007",
         "model=0x7000 modbus_addr=5 mbus_addr=7 name=Device #7"},
        {"Modbus RTU channel after an M-Bus one", mbusChannel + item.arg(QStringLiteral("<mbus_addr>7</mbus_addr>")) + rtuChannel,
         "005", "model=0x7000 modbus_addr=5 name=Device #5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDevices loaded;
        ASSERT_EQ(LoadError(loaded, Parse(QStringLiteral("<devices>%1</devices>").arg(c.body))), QString());
        ASSERT_EQ(loaded.List().size(), 1u);
        // GetAddressText(true) gives three digits, "005" for Modbus address 5 or "007" for M-Bus
        // primary address 7, depending on which address the channel makes count.
        EXPECT_EQ(loaded.List()[0]->GetAddressText(true), S(c.address));
        // The unit id stays the Modbus address in every case, M-Bus channel or not.
        EXPECT_EQ(loaded.List()[0]->GetUnitId(), 5);

        loaded.SaveToFile(path("first.xml"));
        const QDomDocument first = Parse(QString::fromUtf8(ReadAll(path("first.xml"))));
        QStringList head;
        // The head runs up to the first Ext_input_Cfg; a discarded M-Bus address must be absent
        // from it, not just ignored.
        const QDomElement written = first.documentElement().firstChildElement(QStringLiteral("item"));
        for (QDomElement e = written.firstChildElement(); !e.isNull() && e.tagName() != u"Ext_input_Cfg";
             e = e.nextSiblingElement())
            head << e.tagName() + u'=' + e.text();
        EXPECT_EQ(head.join(u' '), S(c.saved));

        // Load what was written and save it again: equal bytes show the write is stable, with
        // nothing gained or lost on a second round.
        TDevices again;
        again.LoadFromFile(path("first.xml"));
        again.SaveToFile(path("second.xml"));
        EXPECT_EQ(ReadAll(path("second.xml")), ReadAll(path("first.xml")));
    }
}

// One item read alone: what passes and the message of what fails.
TEST_F(ProjectFileTest, ItemChecks)
{
    // Each case is loaded alone into the same fixture object; the error echoes the element's raw
    // text in parentheses, empty when the element is missing. Models must be numbers: 28948 is
    // decimal for 0x7114 and loads, the name P300 does not. A repeated modbus_addr takes the later
    // value, so 5 then 0 fails on 0; unknown elements such as extra, and a variable with text x,
    // do not stop the load.
    const struct {
        const char* protocol;
        const char* item;
        const char* error;  // empty: read
    } cases[] = {
        {RTU, "<model>0x7114</model><modbus_addr>5</modbus_addr>", ""},
        {RTU, "<model>28948</model><modbus_addr>5</modbus_addr>", ""},
        {RTU, "<model>0x7FFF</model><modbus_addr>5</modbus_addr>", "Undefined device model (0x7FFF)"},
        {RTU, "<model>P300</model><modbus_addr>5</modbus_addr>", "Undefined device model (P300)"},
        {RTU, "<modbus_addr>5</modbus_addr>", "Undefined device model ()"},
        {RTU, "<model>0x7000</model><modbus_addr>0</modbus_addr>", "Invalid Modbus address (0)"},
        {RTU, "<model>0x7000</model><modbus_addr>256</modbus_addr>", "Invalid Modbus address (256)"},
        {RTU, "<model>0x7000</model><modbus_addr>five</modbus_addr>", "Invalid Modbus address (five)"},
        {RTU, "<model>0x7000</model>", "Invalid Modbus address ()"},
        {RTU, "<model>0x7000</model><modbus_addr>5</modbus_addr><modbus_addr>0</modbus_addr>",
         "Invalid Modbus address (0)"},
        {MBUS, "<model>0x7000</model><modbus_addr>250</modbus_addr><mbus_addr>250</mbus_addr>", ""},
        {MBUS, "<model>0x7000</model><modbus_addr>5</modbus_addr><mbus_addr>251</mbus_addr>",
         "Invalid M-Bus address (251)"},
        {MBUS, "<model>0x7000</model><modbus_addr>5</modbus_addr><mbus_addr>x</mbus_addr>",
         "Invalid M-Bus address (x)"},
        {MBUS, "<model>0x7000</model><modbus_addr>253</modbus_addr><mbus_secaddr>FFFFFFFF</mbus_secaddr>",
         "Invalid M-Bus secondary address (FFFFFFFF)"},
        {MBUS, "<model>0x7000</model><modbus_addr>253</modbus_addr><mbus_secaddr>12G4</mbus_secaddr>",
         "Invalid M-Bus secondary address (12G4)"},
        {MBUS, "<model>0x7000</model><modbus_addr>253</modbus_addr><mbus_secaddr>123456789</mbus_secaddr>",
         "Invalid M-Bus secondary address (123456789)"},
        {RTU, "<model>0x7000</model><extra>1</extra><modbus_addr>9</modbus_addr><Connection>x</Connection>", ""},
        // Numbers that do not fit their field, and addresses with a sign, are refused rather than cut to fit.
        {RTU, "<model>0x7000</model><modbus_addr>255</modbus_addr>", ""},
        {RTU, "<model>0x7000</model><modbus_addr>-1</modbus_addr>", "Invalid Modbus address (-1)"},
        {RTU, "<model>0x7000</model><modbus_addr>+5</modbus_addr>", "Invalid Modbus address (+5)"},
        {RTU, "<model>0x7000</model><modbus_addr>257</modbus_addr>", "Invalid Modbus address (257)"},
        {RTU, "<model>0x7000</model><modbus_addr>0x105</modbus_addr>", "Invalid Modbus address (0x105)"},
        {RTU, "<model>0x17000</model><modbus_addr>5</modbus_addr>", "Undefined device model (0x17000)"},
        {RTU, "<model>-36864</model><modbus_addr>5</modbus_addr>", "Undefined device model (-36864)"},
        {RTU, "<model>0x7000</model><modbus_addr>5</modbus_addr><part>4294967295</part>",
         "Invalid part (4294967295)"},
        {MBUS, "<model>0x7000</model><modbus_addr>5</modbus_addr><mbus_addr>0</mbus_addr>", ""},
        {MBUS, "<model>0x7000</model><modbus_addr>5</modbus_addr><mbus_addr>256</mbus_addr>",
         "Invalid M-Bus address (256)"},
        {MBUS, "<model>0x7000</model><modbus_addr>5</modbus_addr><mbus_addr>-6</mbus_addr>",
         "Invalid M-Bus address (-6)"},
        {MBUS, "<model>0x7000</model><modbus_addr>5</modbus_addr><mbus_addr>+7</mbus_addr>",
         "Invalid M-Bus address (+7)"},
        {MBUS, "<model>0x7000</model><modbus_addr>253</modbus_addr><mbus_secaddr>-1</mbus_secaddr>",
         "Invalid M-Bus secondary address (-1)"},
    };
    // The range rows check that values are refused, not truncated: 257 would become 1 in eight
    // bits and 0x105 (261) would become 5, while 0x17000 and -36864 would both become 0x7000 in
    // sixteen bits. Primary M-Bus addresses 0 to 250 load; 251, signed values and secondary
    // addresses that are not up to eight hex digits, or are FFFFFFFF, fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(LoadError(devices, Project(S(c.protocol), {S(c.item)})), S(c.error));
    }
    // Hex and decimal spellings of one code must resolve to the same model object; the second item
    // keeps part 2 and is named after its Modbus address 6.
    devices.LoadFromXml(Project(rtu, L({"<model>0x7114</model><modbus_addr>5</modbus_addr>",
                                        "<model>28948</model><modbus_addr>6</modbus_addr><part>2</part>"})));
    ASSERT_EQ(devices.List().size(), 2u);
    EXPECT_EQ(devices.List()[0]->Model, devices.List()[1]->Model);
    EXPECT_EQ(devices.List()[1]->Part, 2);
    EXPECT_EQ(devices.List()[1]->Name, QStringLiteral("Device #6"));
}

// The channel: defaults by protocol, the protocol's exact spelling, and numbers that are no numbers.
TEST_F(ProjectFileTest, ChannelReading)
{
    // Protocol 0 is the value an RTU channel loads as and 2 the M-Bus one. When an error is
    // expected the remaining fields are not checked.
    const struct {
        const char* channel;
        const char* error;
        int protocol;
        int baud;
        int parity;
        bool secondary;
    } cases[] = {
        {RTU, "", 0, 19200, 2, false},
        {MBUS, "", 2, 2400, 2, false},
        {"<com_port>COM1</com_port>", "", 0, 19200, 2, false},  // no protocol: the default channel
        {MBUS "<baudrate>9600</baudrate><parity>0</parity><secondary_addressing>1</secondary_addressing>", "", 2,
         9600, 0, true},
        {"<protocol>MODBUS-RTU</protocol>", "Invalid protocol", 0, 0, 0, false},
        {RTU "<baudrate>fast</baudrate>", "'fast' is not a valid number in <baudrate>", 0, 0, 0, false},
        {MBUS "<secondary_addressing>yes</secondary_addressing>",
         "'yes' is not a valid Boolean in <secondary_addressing>", 0, 0, 0, false},
        // Numbers that do not fit their field are refused rather than cut to fit.
        {TCP "<port>70000</port>", "'70000' is out of range in <port> (1 to 65535)", 0, 0, 0, false},
        {TCP "<port>0</port>", "'0' is out of range in <port> (1 to 65535)", 0, 0, 0, false},
        {TCP "<port>-502</port>", "'-502' is out of range in <port> (1 to 65535)", 0, 0, 0, false},
        {TCP "<read_timeout>-1</read_timeout>", "'-1' is out of range in <read_timeout> (0 to 4294967295)", 0, 0,
         0, false},
        {RTU "<baudrate>115200</baudrate>", "'115200' is out of range in <baudrate> (0 to 65535)", 0, 0, 0, false},
        {MBUS "<baudrate>-2400</baudrate>", "'-2400' is out of range in <baudrate> (0 to 65535)", 0, 0, 0, false},
        {RTU "<parity>3</parity>", "'3' is out of range in <parity> (0 to 2)", 0, 0, 0, false},
        {RTU "<timeout>-500</timeout>", "'-500' is out of range in <timeout> (0 to 4294967295)", 0, 0, 0, false},
    };
    // A fresh TDevices for each case, so the defaults checked come from a new object and not from
    // the previous case's load.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        TDevices fresh;
        EXPECT_EQ(LoadError(fresh, Project(S(c.channel), {})), S(c.error));
        // A failed load skips the field checks; FailedLoadKeepsTheProject covers what a failure
        // leaves behind.
        if (*c.error)
            continue;
        EXPECT_EQ(fresh.Channel.Protocol, c.protocol);
        EXPECT_EQ(fresh.Channel.BaudRate, c.baud);
        EXPECT_EQ(fresh.Channel.Parity, c.parity);
        EXPECT_EQ(fresh.Channel.SecondaryAddressing, c.secondary);
        // Fields the channel text never names keep their defaults: 500 for the RTU timeout, 502
        // for the TCP port and 1500 for the TCP timeout, whatever the protocol.
        EXPECT_EQ(fresh.Channel.RtuTimeout, 500u);
        EXPECT_EQ(fresh.Channel.TcpPort, 502);
        EXPECT_EQ(fresh.Channel.TcpTimeout, 1500u);
        EXPECT_TRUE(fresh.LoadedFromFile);
    }
    // The root element must be devices; a document rooted anywhere else is refused with this
    // message.
    EXPECT_EQ(LoadError(devices, Parse(QStringLiteral("<project/>"))), QStringLiteral("<devices> node not found"));
    // The ends of the ranges still read.
    TDevices edges;
    // The upper ends of the ranges, 65535 for the port and 4294967295 for the read timeout, load
    // unchanged.
    EXPECT_EQ(LoadError(edges, Project(S(TCP "<port>65535</port><read_timeout>4294967295</read_timeout>"), {})),
              QString());
    EXPECT_EQ(edges.Channel.TcpPort, 65535);
    EXPECT_EQ(edges.Channel.TcpTimeout, 4294967295u);
    // The same object is loaded a second time; the new channel replaces the old one, and baudrate
    // 65535 and timeout 0, the ends of their ranges, are accepted.
    EXPECT_EQ(LoadError(edges, Project(S(RTU "<baudrate>65535</baudrate><parity>0</parity><timeout>0</timeout>"),
                                       {})),
              QString());
    EXPECT_EQ(edges.Channel.BaudRate, 65535);
    EXPECT_EQ(edges.Channel.RtuTimeout, 0u);
}

// A failing item after five good ones: channel, devices and flags stay as they were.
TEST_F(ProjectFileTest, FailedLoadKeepsTheProject)
{
    // A TCP project with one named device and the modified flag set by AddDevice; every case below
    // must leave exactly this state.
    devices.Channel.Protocol = TModbusClientParams::ModbusTcp;
    devices.Channel.IpAddress = QStringLiteral("10.0.0.1");
    devices.Channel.TcpPort = 1502;
    devices.AddDevice(TDevice::Create(QStringLiteral("Kept"), CatalogueModel(0x7000), 9, 0, 0, 0), true);
    QStringList items;
    // Five valid items before the failing one, so a failure is seen only after several devices
    // have already been read.
    for (int a = 1; a <= 5; ++a)
        items << QStringLiteral("<model>0x7000</model><modbus_addr>%1</modbus_addr>").arg(a);
    // Two cases fail on the last item; the third fails on the port while its items are all valid
    // and its channel also names a new IP address.
    const struct {
        QString channel;
        QString lastItem;
        QString error;
    } cases[] = {
        {rtu, QStringLiteral("<model>0x7000</model><modbus_addr>0</modbus_addr>"),
         QStringLiteral("Invalid Modbus address (0)")},
        {rtu, QStringLiteral("<model>0x7000</model><modbus_addr>-1</modbus_addr>"),
         QStringLiteral("Invalid Modbus address (-1)")},
        {S(TCP "<ip_address>10.0.0.2</ip_address><port>70000</port>"),
         QStringLiteral("<model>0x7000</model><modbus_addr>6</modbus_addr>"),
         QStringLiteral("'70000' is out of range in <port> (1 to 65535)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // The same devices object serves all cases, so each failure must leave it as the next case
        // expects to find it.
        EXPECT_EQ(LoadError(devices, Project(c.channel, items + QStringList{c.lastItem})), c.error);
        ASSERT_EQ(devices.List().size(), 1u);
        EXPECT_EQ(devices.List()[0]->Name, QStringLiteral("Kept"));
        EXPECT_EQ(devices.Channel.IpAddress, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(devices.Channel.TcpPort, 1502);
        EXPECT_EQ(devices.Channel.Protocol, int(TModbusClientParams::ModbusTcp));
        // A failed load neither clears the modified flag nor sets LoadedFromFile.
        EXPECT_TRUE(devices.Modified);
        EXPECT_FALSE(devices.LoadedFromFile);
    }
}

// Saved and read back, the project is the same: channel, models, addresses, names and parts.
TEST_F(ProjectFileTest, SaveThenLoadGivesTheSameProject)
{
    // Flattens the channel description, secondary flag and each device's model code, Modbus
    // address, shown address, part and name into text, so a mismatch prints what differs.
    const auto describe = [](const TDevices& d) {
        QStringList out{d.Channel.GetDescription() + QString::number(d.Channel.SecondaryAddressing)};
        for (const auto& device : d.List())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(device->Model->ObjectCode)
                       .arg(device->ModbusAddress)
                       .arg(device->GetAddressText(true))
                       .arg(device->Part)
                       .arg(device->Name);
        return out;
    };
    const struct {
        int protocol;
        const char* port;
    } channels[] = {{0, "/dev/ttyS1"}, {1, ""}, {2, "/dev/ttyS2"}};
    for (const auto& c : channels) {
        TDevices saved;
        saved.Channel.Protocol = c.protocol;
        saved.Channel.ComPort = S(c.port);
        saved.Channel.BaudRate = 4800;
        saved.Channel.Parity = 1;
        saved.Channel.RtuTimeout = 250;
        saved.Channel.IpAddress = c.protocol == 1 ? QStringLiteral("meters.local") : QString();
        saved.Channel.TcpPort = c.protocol == 1 ? 1502 : 502;
        saved.Channel.TcpTimeout = c.protocol == 1 ? 900 : 1500;
        saved.Channel.SecondaryAddressing = c.protocol == 2;
        // The name holds <, &, > and double quotes, so the round trip also proves they are escaped
        // on write and restored on read.
        saved.AddDevice(TDevice::Create(QStringLiteral("Main <board> & \"co\""), CatalogueModel(0x7000), 17,
                                        c.protocol == 2 ? 17 : 0, 0, 0),
                        true);
        // A two-part model as part 2; its secondary address 0x00001234 has leading zeros that must
        // survive the round trip.
        saved.AddDevice(TDevice::Create(QString(), CatalogueModel(0x7114), 254, c.protocol == 2 ? 253 : 0,
                                        c.protocol == 2 ? 0x00001234 : 0, 2),
                        true);
        saved.SaveToFile(path("project.xml"));
        TDevices loaded;
        loaded.LoadFromFile(path("project.xml"));
        // The protocol is streamed into the failure message to tell the three channels apart.
        EXPECT_EQ(describe(loaded), describe(saved)) << c.protocol;
    }
}

// The file helpers: outside input is checked before it is parsed; a failed write keeps the old file and the
// project's unsaved state.
TEST_F(ProjectFileTest, FileHelpersRefuseBadFilesAndKeepStateOnFailure)
{
    // Each file must be refused with an XmlFileError whose message holds the fragment: a DTD with
    // an entity, an unclosed item reported by line and column, and an empty file.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* fragment;
    } cases[] = {
        {"dtd.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE devices [<!ENTITY a \"aaaa\">]>\n<devices>&a;</devices>",
         "document type declaration (line 2"},
        {"broken.xml", "<devices>\n  <item>\n</devices>\n", "line 3, column"},
        {"empty.xml", "", "not a well-formed XML document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path(c.name), c.bytes);
        try {
            // Reaching the next line means the read succeeded, which is a failure here.
            ReadXmlDocument(path(c.name));
            ADD_FAILURE() << "read";
        } catch (const XmlFileError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(S(c.fragment))) << e.what();
        }
    }
    {
        // resize makes a file one byte over MaxXmlFileSize; the inner scope closes it before it is
        // read.
        QFile big(path("big.xml"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(MaxXmlFileSize + 1));
    }
    EXPECT_THROW(ReadXmlDocument(path("big.xml")), XmlFileError);
    EXPECT_THROW(ReadXmlDocument(path("missing.xml")), XmlFileError);
    // LoadFromFile lets the XmlFileError through instead of turning it into a ProjectFileError.
    EXPECT_THROW(devices.LoadFromFile(path("dtd.xml")), XmlFileError);

    devices.AddDevice(TDevice::Create(QString(), CatalogueModel(0x7000), 3, 0, 0, 0), true);
    ASSERT_TRUE(devices.Modified);
    // Saving into a folder that does not exist throws, and the project stays marked as unsaved.
    EXPECT_THROW(devices.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/p.xml"))), XmlFileError);
    EXPECT_TRUE(devices.Modified);
}

} // namespace
