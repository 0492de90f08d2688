// INI documents: language files, the repository index, settings written by hand.

#include "platform/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::IniFile ini;
    ini.parse(FuzzBytes(data, size));
    const QStringList sections = ini.sections();
    for (const QString& s : sections) {
        for (const QString& k : ini.keys(s)) {
            ini.readString(s, k);
            ini.readInteger(s, k, 0);
        }
    }
    // What writeString accepts must read back after a save and a load.
    const QStringList lines = QString::fromUtf8(FuzzBytes(data, size)).split(u'\x01');
    const QString section = lines.value(0), key = lines.value(1), value = lines.value(2);
    if (ini.writeString(section, key, value)) {
        platform::IniFile back;
        back.parseText(ini.toText());
        if (back.readString(section.trimmed(), key.trimmed()) != value.trimmed())
            std::abort();
    }
    return 0;
}
