#pragma once

#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "shared/XmlFile.h"

#include <QDomDocument>

#include <cstdlib>
#include <stdexcept>

// Pelorn's project as the user sees it: the channel, and each device's model, address text, part and name.
inline QString DescribePelornProject(const pelorn::TDevices& devices)
{
    QString out = devices.Channel.GetDescription();
    for (const auto& d : devices.List())
        out += QStringLiteral("|%1 %2 %3 %4").arg(d->Model->ObjectCode).arg(d->GetAddressText(true)).arg(d->Part).arg(d->Name);
    return out;
}

// The project saved as its file's bytes must load again to the same project; aborts otherwise.
inline void CheckPelornRoundTrip(pelorn::TDevices& devices)
{
    QDomDocument again = NewXmlDocument();
    devices.SaveToXml(again);
    pelorn::TDevices reloaded;
    try {
        reloaded.LoadFromXml(ParseXmlDocument(XmlDocumentBytes(again, QStringLiteral("again.xml")),
                                              QStringLiteral("again.xml")));
    } catch (const std::runtime_error&) {
        std::abort();
    }
    if (DescribePelornProject(reloaded) != DescribePelornProject(devices))
        std::abort();
}

// The catalogue of the Pelorn drivers: a model of each family, one with two parts, firmware 1.3.0 registered for
// the first.
inline void LoadPelornFuzzCatalogue()
{
    pelorn::Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n700D;P100;Parvik 1ph\n7100;L100;Lumaro\n"
                                               "7114;L220;Lumaro two-part\n"));
    pelorn::Models.Find(0x7000)->UpdateFirmware(1, 0x010300, QStringLiteral("p.fwz"), QStringLiteral("fw.bin"), 10);
}
