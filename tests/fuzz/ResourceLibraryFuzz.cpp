// Resource libraries: binary resource containers beside the executable, replaceable by anyone who can write there.

#include "platform/ResourceLibrary.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureFuzzApplication();
    platform::ResourceLibrary library;
    if (!library.loadBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz"))
             .isEmpty())
        return 0;
    for (int id = 100; id <= 120; ++id)
        library.string(id);
    for (int id : {300, 301, 302, 400, 500})
        library.data(id);
    return 0;
}
