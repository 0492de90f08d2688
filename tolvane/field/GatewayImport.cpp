/*
 * Fetches a gateway's device list as XML over HTTP and turns it into a list of import entries,
 * each pairing a freshly built TSensor with the gateway's sensor that has the same remote id.
 * ImportDevices builds the URL and calls HttpGet, then hands the body to parseDocument, which
 * walks gateway, devices and device elements with nextChild and builds each sensor in
 * importedDevice. Any parse problem is thrown as ImportError and becomes errorText. checkEntry
 * then gives each entry a result code, and gateway sensors missing from the document are appended
 * as removed entries.
 */
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"

#include "platform/HttpGet.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <stdexcept>

namespace tolvane {

namespace {

// The device list comes from the network: anything but a plain document is refused rather than interpreted.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Never returns; ImportDevices is the only place that catches ImportError, turning it into
// errorText and -2, so the helpers can stop in mid-parse without checking results.
[[noreturn]] void fail(const QString& message) { throw ImportError(message.toStdString()); }

// Text of a required attribute; a missing one ends the import like a failed conversion.
QString required(const QXmlStreamAttributes& attributes, QLatin1StringView name)
{
    if (!attributes.hasAttribute(name))
        fail(QStringLiteral("Attribute \"%1\" of <device> is missing").arg(name));
    return attributes.value(name).toString();
}

// Surrounding blanks are ignored and anything unparsable yields the fallback: " 12 " gives 12,
// while "" or "x" give the fallback.
int32_t toInt(const QString& text, int32_t fallback)
{
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Next start element among the current element's children; false at its end. Nested content is skipped.
bool nextChild(QXmlStreamReader& xml)
{
    // Characters, comments and other tokens fall to the default branch and are passed over; an
    // EndElement means the element whose children are being read has closed.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::EndElement:
            return false;
        case QXmlStreamReader::DTD:
            // fail does not return, so this case never falls through into default.
            fail(QStringLiteral("Document type declarations are not accepted"));
        default:
            break;
        }
    }
    // Also reached when the reader stops on an error, so every caller follows with checkReader to
    // tell an error from a plain end of input.
    return false;
}

void checkReader(const QXmlStreamReader& xml)
{
    if (xml.hasError())
        fail(QStringLiteral("%1 (line %2, column %3)")
                 .arg(xml.errorString())
                 .arg(xml.lineNumber())
                 .arg(xml.columnNumber()));
}

std::unique_ptr<TSensor> importedDevice(const QXmlStreamAttributes& a)
{
    const int32_t remoteId = toInt(required(a, QLatin1StringView("id")), -1);
    const int32_t type = toInt(required(a, QLatin1StringView("type")), -1);
    const QString name = required(a, QLatin1StringView("name"));
    // Only the low byte is kept: an address of 300 becomes 44, and an unparsable one becomes 0.
    const auto unitId = uint8_t(toInt(required(a, QLatin1StringView("address")), 0) & 0xFF);
    const int32_t channel = toInt(required(a, QLatin1StringView("position")), 0);
    const int32_t log = toInt(required(a, QLatin1StringView("log")), 0);
    const QString supply = required(a, QLatin1StringView("supply"));

    int32_t model = -1;
    int32_t counterModel = -1;
    // A type is first looked up as a device model. Failing that, a counter model keeps its code
    // and takes its device model from the "conc" attribute, which is required only on this branch.
    // An unknown type or concentrator leaves model at -1, which checkEntry reports as
    // irUnknownModel.
    if (type >= 0) {
        if (const TSensorModel* m = SensorModels.FindDeviceModelByType(type)) {
            model = m->code;
        } else if (const TSensorModel* counter = SensorModels.FindCounterModelByType(type)) {
            counterModel = counter->code;
            const int32_t conc = toInt(required(a, QLatin1StringView("conc")), -1);
            if (conc >= 0) {
                if (const TSensorModel* concentrator = SensorModels.FindDeviceModelByType(conc))
                    model = concentrator->code;
            }
        }
    }

    auto device = std::make_unique<TSensor>(name, unitId, model, channel, counterModel, -1);
    device->remoteId = remoteId;
    if (log != 0)
        device->flags |= 2;
    // "upstream" in any letter case gives option 0; any other supply text gives 1.
    device->SetOptions(supply.compare(QLatin1StringView("upstream"), Qt::CaseInsensitive) == 0 ? 0 : 1);
    return device;
}

// Reads the document into list; false when it has no "devices" element.
bool parseDocument(const QByteArray& body, const TGateway& gateway, std::vector<TImportingSensor>& list)
{
    QXmlStreamReader xml(body);
    const bool hasRoot = nextChild(xml);
    checkReader(xml);
    if (!hasRoot || xml.name() != QLatin1StringView("gateway"))
        fail(QStringLiteral("<gateway> node not found"));

    bool foundDevices = false;
    // Children of gateway that come before devices are skipped whole; the search stops at the
    // first devices element.
    while (!foundDevices && nextChild(xml)) {
        foundDevices = xml.name() == QLatin1StringView("devices");
        if (!foundDevices)
            xml.skipCurrentElement();
    }
    checkReader(xml);
    if (!foundDevices)
        return false;

    while (nextChild(xml)) {
        // The tag is matched without regard to case, so "Device" is read too; other children are
        // skipped unread.
        if (xml.name().compare(QLatin1StringView("device"), Qt::CaseInsensitive) == 0) {
            TImportingSensor entry;
            entry.imported = importedDevice(xml.attributes());
            entry.existing = gateway.FindSensorByRemoteId(entry.imported->remoteId);
            list.push_back(std::move(entry));
        }
        // Moves past this child's own end tag, so the next nextChild sees the following sibling
        // instead of an EndElement that would end the loop early.
        xml.skipCurrentElement();
        checkReader(xml);
    }
    checkReader(xml);
    return true;
}

int32_t checkEntry(const TImportingSensor& e, const TGateways& gateways)
{
    const TSensor& imported = *e.imported;
    const TSensor* existing = e.existing;
    const bool concentrator = imported.IsConcentrator();
    // The checks run in order and the first failure decides, so a device with an unknown model and
    // an empty name reports irUnknownModel.
    if (imported.model < 0)
        return TGateway::irUnknownModel;
    if (concentrator && imported.counterId < 0)
        return TGateway::irUnknownModel;
    if (existing && existing->model != imported.model)
        return TGateway::irDifferentModel;
    if (existing && concentrator && existing->counterId != imported.counterId)
        return TGateway::irDifferentModel;
    if (imported.name.isEmpty())
        return TGateway::irInvalidName;
    // Keeping the existing device's name is accepted without searching for other devices that
    // carry that name.
    if (existing && CompareNames(existing->name, imported.name) == 0)
        return TGateway::irOk;
    const TSensor* sameName = gateways.FindSensorByName(imported.name);
    // Finding the existing device itself is not counted as a duplicate.
    if (sameName && sameName != existing)
        return TGateway::irDuplicateName;
    return TGateway::irOk;
}

} // namespace

int32_t TGateway::ImportDevices(std::vector<TImportingSensor>& list, QString& errorText, const TGateways& gateways,
                                quint16 httpPort) const
{
    QString address = Host();
    if (httpPort != 80)
        address += QLatin1Char(':') + QString::number(httpPort);
    // Leaves / : [ ] @ unescaped so the scheme, a bracketed host and the port separator survive
    // encoding.
    const QByteArray url = QUrl::toPercentEncoding(
        QStringLiteral("http://") + address + QStringLiteral("/settings/general.xml"), "/:[]@");
    const platform::HttpGetResult reply = platform::HttpGet(url);
    // Returns before the list is cleared, so a network failure or an empty reply leaves the
    // caller's list as it was.
    if (!reply.ok || reply.body.isEmpty())
        return -1;

    // After a -2 return the list keeps the entries parsed before the error; after a 0 return it is
    // empty.
    list.clear();
    try {
        if (!parseDocument(reply.body, *this, list))
            return 0;
    } catch (const ImportError& e) {
        errorText = QString::fromStdString(e.what());
        return -2;
    }

    int32_t problems = 0;
    for (TImportingSensor& e : list) {
        e.result = checkEntry(e, gateways);
        problems += e.result != irOk;
    }
    // Each gateway sensor whose remoteId matches no imported device is appended with no imported
    // sensor and irRemoved, and it counts as a problem.
    for (int i = 0, n = SensorCount(); i < n; ++i) {
        TSensor* device = GetSensor(i);
        if (!device)
            continue;
        bool listed = false;
        for (const TImportingSensor& e : list)
            listed = listed || (e.imported && e.imported->remoteId == device->remoteId);
        if (!listed) {
            list.push_back(TImportingSensor{nullptr, device, irRemoved});
            ++problems;
        }
    }
    return problems;
}

} // namespace tolvane
