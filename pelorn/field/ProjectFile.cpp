// The project file: the device set and its devices as an XML document and back.

#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "shared/XmlFile.h"

#include <QDomDocument>
#include <QDomElement>

#include <clocale>
#include <optional>

namespace pelorn {

namespace {

// Indexed by the TModbusClientParams protocol value, both when SaveToXml writes the protocol and
// when ProtocolOf reads it back.
const char* const protocolTexts[] = {"modbus-rtu", "modbus-tcp", "m-bus"};

// Every load error leaves as ProjectFileError, so a caller catches one type whichever element was
// wrong.
[[noreturn]] void Fail(const QString& message) { throw ProjectFileError(message.toStdString()); }

void AppendText(QDomElement& parent, const QString& name, const QString& text)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(name);
    // An empty text gives an element with no text node; reading it back yields the same empty
    // string.
    if (!text.isEmpty())
        element.appendChild(document.createTextNode(text));
    parent.appendChild(element);
}

// An integer as the project file writes it: decimal, or hexadecimal after "0x" (also "$"), within 32 bits
// either signed or unsigned.
std::optional<qint64> ParseNumber(const QString& text)
{
    bool ok = false;
    // Hex form: one to eight digits with no sign, so any 32-bit pattern fits; "0xFFFFFFFF" gives
    // 4294967295 and "$1F" gives 31.
    if (text.startsWith(u"0x", Qt::CaseInsensitive) || text.startsWith(u'$')) {
        const QString digits = text.mid(text.startsWith(u'$') ? 1 : 2);
        if (digits.isEmpty() || digits.size() > 8 || digits.startsWith(u'+') || digits.startsWith(u'-'))
            return std::nullopt;
        const uint32_t v = digits.toUInt(&ok, 16);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    // The decimal form takes signed and unsigned 32-bit values alike: "-1" gives -1, "4294967295"
    // passes and "4294967296" is refused.
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > qlonglong(UINT32_MAX))
        return std::nullopt;
    return v;
}

// A number that must fit its field whole: a value that would be cut to fit is as wrong as no number.
std::optional<qint64> ParseInRange(const QString& text, qint64 min, qint64 max)
{
    const std::optional<qint64> v = ParseNumber(text);
    return v && *v >= min && *v <= max ? v : std::nullopt;
}

// An address is written without a sign; "-1" or "+5" is no address even where its value would fit.
std::optional<qint64> ParseAddress(const QString& text, qint64 min, qint64 max)
{
    if (text.contains(u'-') || text.contains(u'+'))
        return std::nullopt;
    return ParseInRange(text, min, max);
}

// A channel element: its number, the default when it is missing; a text that is no number, or a number outside
// [min, max], fails the load.
qint64 ChannelInt(const QDomElement& channel, const char* name, qint64 fallback, qint64 min, qint64 max)
{
    const QDomElement element = channel.firstChildElement(QLatin1String(name));
    // Only a missing element takes the fallback; an empty element is present, its empty text is no
    // number, and the load fails.
    if (element.isNull())
        return fallback;
    const QString text = element.text();
    const std::optional<qint64> v = ParseNumber(text);
    if (!v)
        Fail(QStringLiteral("'%1' is not a valid number in <%2>").arg(text, QLatin1String(name)));
    if (*v < min || *v > max)
        Fail(QStringLiteral("'%1' is out of range in <%2> (%3 to %4)")
                 .arg(text, QLatin1String(name), QString::number(min), QString::number(max)));
    return *v;
}

bool ChannelBool(const QDomElement& channel, const char* name, bool fallback)
{
    const QDomElement element = channel.firstChildElement(QLatin1String(name));
    if (element.isNull())
        return fallback;
    const QString text = element.text();
    // Accepts true or false in any letter case, otherwise any number, where non-zero means true:
    // "2" reads as true and "yes" fails the load.
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    const std::optional<qint64> v = ParseNumber(text);
    if (!v)
        Fail(QStringLiteral("'%1' is not a valid Boolean in <%2>").arg(text, QLatin1String(name)));
    return *v != 0;
}

QString ChannelText(const QDomElement& channel, const char* name)
{
    // A missing element gives an empty text, and nothing here refuses it.
    return channel.firstChildElement(QLatin1String(name)).text();
}

// The protocol a channel element names: 0-2, -1 for an unknown text, nullopt when it names none.
std::optional<int32_t> ProtocolOf(const QDomElement& channel)
{
    const QDomElement protocol = channel.firstChildElement(QStringLiteral("protocol"));
    if (protocol.isNull())
        return std::nullopt;
    const QString text = protocol.text();
    for (int32_t i = 0; i < 3; ++i)
        if (text == QLatin1String(protocolTexts[i]))
            return i;
    return -1;
}

// The protocol the project ends up with: the last channel's that names one, Modbus RTU when none does.
int32_t LastProtocol(const QDomElement& root)
{
    // An unknown protocol text makes this -1, but ReadChannel then fails on that same channel, so
    // the load fails all the same.
    int32_t protocol = TModbusClientParams::ModbusRtu;
    for (QDomElement e = root.firstChildElement(QStringLiteral("communication_channel")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("communication_channel")))
        protocol = ProtocolOf(e).value_or(protocol);
    return protocol;
}

void ReadChannel(const QDomElement& element, TModbusClientParams& channel)
{
    const std::optional<int32_t> protocol = ProtocolOf(element);
    // A channel that names no protocol changes nothing, and a later channel that names one still
    // takes effect.
    if (!protocol)
        return;
    const int32_t index = *protocol;
    if (index < 0)
        Fail(QStringLiteral("Invalid protocol"));
    channel.Protocol = index;
    // Only the fields of the named protocol are set; the rest keep what earlier channels or
    // LoadFromXml's defaults gave them. Missing elements take the literal fallbacks, not an
    // earlier channel's values.
    switch (index) {
    case TModbusClientParams::ModbusRtu:
        channel.ComPort = ChannelText(element, "com_port");
        channel.BaudRate = uint16_t(ChannelInt(element, "baudrate", 19200, 0, UINT16_MAX));
        channel.Parity = int32_t(ChannelInt(element, "parity", 2, 0, 2));
        channel.RtuTimeout = uint32_t(ChannelInt(element, "timeout", 500, 0, UINT32_MAX));
        break;
    case TModbusClientParams::ModbusTcp:
        channel.IpAddress = ChannelText(element, "ip_address");
        channel.TcpPort = int32_t(ChannelInt(element, "port", 502, 1, UINT16_MAX));
        channel.TcpTimeout = uint32_t(ChannelInt(element, "read_timeout", 1500, 0, UINT32_MAX));
        break;
    // Only M-Bus reaches here, because an unknown protocol has already failed.
    default:
        channel.ComPort = ChannelText(element, "com_port");
        channel.BaudRate = uint16_t(ChannelInt(element, "baudrate", 2400, 0, UINT16_MAX));
        channel.Parity = int32_t(ChannelInt(element, "parity", 2, 0, 2));
        channel.SecondaryAddressing = ChannelBool(element, "secondary_addressing", false);
        break;
    }
}

// The C library's decimal separator, which the saved values are formatted with, as the file's dot.
QString WithDot(QString text)
{
    // localeconv gives the C locale in force at save time; under a comma locale "1,5" is written
    // as "1.5".
    const QString point = QString::fromLocal8Bit(std::localeconv()->decimal_point);
    if (!point.isEmpty() && point != u".")
        text.replace(point, QStringLiteral("."));
    return text;
}

} // namespace

void TDevice::SaveToXml(QDomElement& item) const
{
    // A device not yet in a set takes the protocol of the global Devices, and that protocol
    // decides whether M-Bus addresses are written.
    const int32_t protocol = (Owner ? Owner : &Devices)->Channel.Protocol;
    // Example: object code 0x2A is written "0x2a", which ParseInRange reads back as hexadecimal.
    AppendText(item, QStringLiteral("model"), QString::asprintf("%#04x", unsigned(Model->ObjectCode)));
    AppendText(item, QStringLiteral("modbus_addr"), QString::number(ModbusAddress));
    if (protocol == TModbusClientParams::MBus) {
        // A non-zero secondary address takes the place of the primary one. It goes out as eight
        // bare hex digits, so 0x12345678 becomes "12345678", and CreateFromXml puts the "0x" back.
        if (MBusSecondaryAddress != 0)
            AppendText(item, QStringLiteral("mbus_secaddr"), QString::asprintf("%08X", MBusSecondaryAddress));
        else
            AppendText(item, QStringLiteral("mbus_addr"), QString::number(MBusPrimaryAddress));
    }
    AppendText(item, QStringLiteral("name"), Name);
    if (Part != 0)
        AppendText(item, QStringLiteral("part"), QString::number(Part));
    // Only variables whose spec has bit 0 of Saved set are written, each under its name with
    // spaces turned into underscores, because an XML tag name cannot hold a space; CreateFromXml
    // skips tags it does not know.
    for (const auto& v : Variables)
        if (v->Spec->Saved & 1)
            AppendText(item, v->Name().replace(u' ', u'_'), WithDot(v->FormatValue(QString(), QString())));
}

TDevice* TDevice::CreateFromXml(const QDomElement& item, int32_t protocol)
{
    // As written: the M-Bus addresses of a device on another channel would only change its address text.
    const bool mbus = protocol == TModbusClientParams::MBus;
    // Tags are read in document order, so a repeated tag overrides the earlier one. Model and
    // Modbus address are checked only after the loop, since either may be absent.
    TModel* model = nullptr;
    QString modelText;
    std::optional<uint8_t> modbusAddress;
    QString modbusText;
    uint8_t primary = 0;
    uint32_t secondary = 0;
    int32_t part = 0;
    QString name;
    for (QDomElement e = item.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        const QString text = e.text();
        if (tag == u"model") {
            modelText = text;
            // The code must fit 16 bits whole: "0x1FFFF" is refused rather than cut to 0xFFFF.
            const std::optional<qint64> code = ParseInRange(text, 0, UINT16_MAX);
            model = code ? Models.Find(uint16_t(*code)) : nullptr;
            if (!model)
                Fail(QStringLiteral("Undefined device model (%1)").arg(text));
        } else if (tag == u"modbus_addr") {
            modbusText = text;
            // The broadcast address 0 would reach every meter on the line.
            const std::optional<qint64> address = ParseAddress(text, 1, UINT8_MAX);
            if (!address)
                Fail(QStringLiteral("Invalid Modbus address (%1)").arg(text));
            modbusAddress = uint8_t(*address);
        } else if (tag == u"mbus_addr" && mbus) {
            const std::optional<qint64> address = ParseAddress(text, 0, 250);
            if (!address)
                Fail(QStringLiteral("Invalid M-Bus address (%1)").arg(text));
            primary = uint8_t(*address);
        } else if (tag == u"mbus_secaddr" && mbus) {
            // The file holds bare hex digits, so the prefix is added before parsing. "12345678"
            // gives 0x12345678, and the all-ones value is refused.
            const std::optional<qint64> v = ParseNumber(QStringLiteral("0x") + text);
            if (!v || *v == 0xFFFFFFFF)
                Fail(QStringLiteral("Invalid M-Bus secondary address (%1)").arg(text));
            secondary = uint32_t(*v);
        } else if (tag == u"name") {
            name = text;
        } else if (tag == u"part") {
            // Not a number reads as 0; a number that int32 cannot hold is refused rather than wrapped.
            const std::optional<qint64> v = ParseNumber(text);
            if (v && (*v < INT32_MIN || *v > INT32_MAX))
                Fail(QStringLiteral("Invalid part (%1)").arg(text));
            // Examples: "abc" gives 0, "2" gives 2, and "3000000000" parses but fails as larger
            // than int32.
            part = int32_t(v.value_or(0));
        }
    }
    if (!model)
        Fail(QStringLiteral("Undefined device model (%1)").arg(modelText));
    if (!modbusAddress)
        Fail(QStringLiteral("Invalid Modbus address (%1)").arg(modbusText));
    // Create may refuse the combination and return null, which is reported as a model error.
    TDevice* device = Create(name, model, *modbusAddress, primary, secondary, part);
    if (!device)
        Fail(QStringLiteral("Undefined device model (%1)").arg(modelText));
    return device;
}

void TDevices::SaveToXml(QDomDocument& document)
{
    // Layout: a <devices> root, one <communication_channel> first, then one <item> per device.
    QDomElement root = document.createElement(QStringLiteral("devices"));
    document.appendChild(root);
    QDomElement channel = document.createElement(QStringLiteral("communication_channel"));
    root.appendChild(channel);
    // A protocol outside 0-2 still writes the channel element, only without a protocol;
    // LoadFromXml then reads it as Modbus RTU with default settings.
    if (Channel.Protocol >= 0 && Channel.Protocol <= 2)
        AppendText(channel, QStringLiteral("protocol"), QLatin1String(protocolTexts[Channel.Protocol]));
    switch (Channel.Protocol) {
    case TModbusClientParams::ModbusRtu:
        AppendText(channel, QStringLiteral("com_port"), Channel.ComPort);
        AppendText(channel, QStringLiteral("baudrate"), QString::number(Channel.BaudRate));
        AppendText(channel, QStringLiteral("parity"), QString::number(Channel.Parity));
        AppendText(channel, QStringLiteral("timeout"), QString::number(Channel.RtuTimeout));
        break;
    case TModbusClientParams::ModbusTcp:
        AppendText(channel, QStringLiteral("ip_address"), Channel.IpAddress);
        AppendText(channel, QStringLiteral("port"), QString::number(Channel.TcpPort));
        AppendText(channel, QStringLiteral("read_timeout"), QString::number(Channel.TcpTimeout));
        break;
    case TModbusClientParams::MBus:
        AppendText(channel, QStringLiteral("com_port"), Channel.ComPort);
        AppendText(channel, QStringLiteral("baudrate"), QString::number(Channel.BaudRate));
        AppendText(channel, QStringLiteral("parity"), QString::number(Channel.Parity));
        AppendText(channel, QStringLiteral("secondary_addressing"), Channel.SecondaryAddressing ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    default:
        break;
    }
    {
        // The read lock holds off LoadFromXml's list swap, which runs under the write lock, while
        // the devices are walked.
        platform::ReadLockGuard guard(Lock);
        for (const auto& device : m_devices) {
            QDomElement item = document.createElement(QStringLiteral("item"));
            root.appendChild(item);
            device->SaveToXml(item);
        }
    }
    // Cleared before the file is written; SaveToFile puts the old value back if writing fails.
    Modified = false;
}

void TDevices::LoadFromXml(const QDomDocument& document)
{
    // These defaults match ReadChannel's fallbacks, so a file without a channel element loads as
    // Modbus RTU at 19200 baud.
    TModbusClientParams channel;
    channel.Protocol = TModbusClientParams::ModbusRtu;
    channel.BaudRate = 19200;
    channel.Parity = 2;
    channel.RtuTimeout = 500;
    channel.TcpPort = 502;
    channel.TcpTimeout = 1500;
    channel.SecondaryAddressing = false;

    // Only top-level nodes are searched; the first <devices> element is used and any later one is
    // ignored.
    QDomElement root;
    for (QDomNode n = document.firstChild(); !n.isNull(); n = n.nextSibling())
        if (n.isElement() && n.nodeName() == u"devices") {
            root = n.toElement();
            break;
        }
    if (root.isNull())
        Fail(QStringLiteral("<devices> node not found"));

    // The items take the protocol of the last channel, wherever it stands.
    const int32_t protocol = LastProtocol(root);
    // Read whole before anything changes: a failure leaves the project as it was.
    std::vector<std::unique_ptr<TDevice>> read;
    // Channels and items are read in one pass in document order, but every item uses the protocol
    // fixed beforehand, not the channel read so far.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == u"communication_channel")
            ReadChannel(e, channel);
        else if (e.tagName() == u"item")
            read.emplace_back(TDevice::CreateFromXml(e, protocol));
    }

    // StopLoop runs before the swap. The new devices get this set as Owner under the write lock,
    // and the old devices, now held in read, are destroyed only after the lock is released.
    StopLoop();
    Lock.lockWrite();
    m_devices.swap(read);
    for (const auto& device : m_devices)
        device->Owner = this;
    Lock.unlockWrite();
    read.clear();
    Channel = channel;
    Modified = false;
    LoadedFromFile = true;
}

void TDevices::SaveToFile(const QString& path)
{
    // SaveToXml clears the flag, so its value is kept; if writing throws, the project counts as
    // modified again and the error goes on to the caller.
    const bool wasModified = Modified;
    QDomDocument document = NewXmlDocument();
    SaveToXml(document);
    try {
        WriteXmlDocument(document, path);
    } catch (...) {
        Modified = wasModified;
        throw;
    }
}

// A read error from ReadXmlDocument propagates before LoadFromXml runs, leaving the project
// untouched.
void TDevices::LoadFromFile(const QString& path) { LoadFromXml(ReadXmlDocument(path)); }

} // namespace pelorn
