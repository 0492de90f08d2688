// Pelorn's project file: the bytes of a file the user imports, through the document checks and the project reader.
// A document that loads is written again and must load again to the same project.

#include "pelorn/field/Devices.h"
#include "shared/XmlFile.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PelornProject.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool catalogue = (LoadPelornFuzzCatalogue(), true);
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
    CheckPelornRoundTrip(devices);
    return 0;
}
