// The firmware component's device description: the fuzzer's bytes read as the description file.

#include "shared/OstrelCore/DeviceDescription.h"
#include "shared/XmlFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both error types are expected outcomes of malformed input and are swallowed; any other
    // exception leaves the function and reaches the fuzzer.
    try {
        const ostrel::TDeviceDescription description =
            ostrel::TDeviceDescription::Parse(FuzzBytes(data, size), QStringLiteral("fuzz.xml"));
        // Probes sixteen codes spread over the 16-bit range (0, 0x1001, … 0xF00F); a found entry
        // whose block size exceeds MaxBlockSize traps.
        for (int code = 0; code < 0x10000; code += 0x1001)
            if (const auto entry = description.Find(uint16_t(code)); entry && entry->BlockSize > ostrel::MaxBlockSize)
                __builtin_trap();
    } catch (const XmlFileError&) {
    } catch (const ostrel::DeviceDescriptionError&) {
    }
    return 0;
}
