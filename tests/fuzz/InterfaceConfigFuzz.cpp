// The configuration record a modular metering interface returns page by page.

#include "tests/fuzz/FuzzSupport.h"
#include "tolvane/field/TevraInterface.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(TSensorTevra::kConfigurationCapacity))
        return 0;
    for (uint8_t unit : {uint8_t(5), uint8_t(size > 2 ? data[2] : 7)}) {
        TSensorTevra device(QStringLiteral("m"), unit, 50, 1);
        device.CheckSet(data, int(size));
    }
    return 0;
}
