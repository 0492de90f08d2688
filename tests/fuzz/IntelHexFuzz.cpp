// Intel HEX files: the fuzzer's bytes read as a firmware image for a device of 64 KiB.

#include "shared/OstrelCore/IntelHex.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ostrel::TIntelHexImage image;
    QString error;
    if (ostrel::ParseIntelHex(FuzzBytes(data, size), 65536, image, error) && image.Bytes.size() > 65536)
        __builtin_trap();
    return 0;
}
