#include "tolvane/shell/CommandLine.h"

#include <cstring>

namespace {

bool IsSwitch(const QString& argument)
{
    return argument.startsWith(u'-') || argument.startsWith(u'/');
}

// Where the value of a valued switch is: the argument index and the offset in it; index -1 when there is none.
struct TValuePlace {
    int index = -1;
    int offset = 0;
};

TValuePlace FindValue(const QStringList& arguments, const QString& name)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!IsSwitch(argument) || !argument.mid(1).startsWith(name, Qt::CaseInsensitive))
            continue;
        int offset = 1 + int(name.size());
        if (offset < argument.size()) {
            if (argument[offset] == u':')
                ++offset;
            return {i, offset};
        }
        if (i + 1 < arguments.size() && !IsSwitch(arguments[i + 1]))
            return {i + 1, 0};
        return {};
    }
    return {};
}

QString ValueOf(const QStringList& arguments, const QString& name)
{
    const TValuePlace place = FindValue(arguments, name);
    return place.index < 0 ? QString() : arguments[place.index].mid(place.offset);
}

uint8_t Flag(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments)
        if (IsSwitch(argument) && argument.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return 1;
    return 0;
}

} // namespace

global::TCmdLineSwitches ParseCommandLine(const QStringList& arguments)
{
    global::TCmdLineSwitches switches;
    switches.pin = ValueOf(arguments, QStringLiteral("pin"));
    switches.start = ValueOf(arguments, QStringLiteral("start"));
    switches.nosplash = Flag(arguments, QStringLiteral("nosplash"));
    switches.nosample = Flag(arguments, QStringLiteral("nosample"));
    switches.norecord = Flag(arguments, QStringLiteral("norecord"));
    switches.nodownload = Flag(arguments, QStringLiteral("nodownload"));
    switches.noswupgrade = Flag(arguments, QStringLiteral("noswupgrade"));
    return switches;
}

void ScrubPinArgument(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const TValuePlace place = FindValue(arguments, QStringLiteral("pin"));
    if (place.index < 0)
        return;
    char* text = argv[place.index + 1];
    // The offset counts UTF-16 units of the decoded text; the name and ':' before it are ASCII.
    const size_t offset = size_t(place.offset);
    const size_t length = std::strlen(text);
    if (offset < length)
        std::memset(text + offset, 0, length - offset);
}
