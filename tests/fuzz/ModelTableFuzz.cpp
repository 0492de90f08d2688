// Model tables: text resources of the resource library and of every model plug-in.
// The first four bytes give the model-code base, the rest is the table text.

#include "tests/fuzz/FuzzSupport.h"
#include "tolvane/field/SensorModels.h"

#include <cstring>
#include <stdexcept>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    int32_t base;
    std::memcpy(&base, data, 4);
    TSensorModels models;
    try {
        models.Load(QString::fromUtf8(FuzzBytes(data + 4, size - 4)), base);
    } catch (const std::runtime_error&) {
        // a bad line: the rows before it stay
    }
    for (int i = 0; i < models.Count(); ++i) {
        const TSensorModel* m = models.Get(i);
        models.FindDeviceModel(m->code);
        models.FindCounterModelByType(m->classType);
    }
    return 0;
}
