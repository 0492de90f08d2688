// Pelorn's project file: the bytes of a file the user imports, through the document checks and the project reader.
// A document that loads is written again and must load again to the same project.

#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "shared/XmlFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <stdexcept>

namespace {

QString Describe(const pelorn::TDevices& devices)
{
    QString out = devices.Channel.GetDescription();
    for (const auto& d : devices.List())
        out += QStringLiteral("|%1 %2 %3 %4").arg(d->Model->ObjectCode).arg(d->GetAddressText(true)).arg(d->Part).arg(d->Name);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool catalogue = [] {
        pelorn::Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n700D;P100;Parvik 1ph\n7100;L100;Lumaro\n"
                                                   "7114;L220;Lumaro two-part\n"));
        return true;
    }();
    (void)catalogue;
    pelorn::TDevices devices;
    try {
        devices.LoadFromXml(ParseXmlDocument(FuzzBytes(data, size), QStringLiteral("fuzz.xml")));
    } catch (const std::runtime_error&) {
        // refused with a message: the project stays empty
        if (!devices.List().empty())
            std::abort();
        return 0;
    }
    QDomDocument again = NewXmlDocument();
    devices.SaveToXml(again);
    pelorn::TDevices reloaded;
    reloaded.LoadFromXml(ParseXmlDocument(again.toByteArray(2), QStringLiteral("again.xml")));
    if (Describe(reloaded) != Describe(devices))
        std::abort();
    return 0;
}
