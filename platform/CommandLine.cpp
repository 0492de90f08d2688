#include "platform/CommandLine.h"

#include <cstring>

namespace platform {

namespace {

// "/" also begins every absolute path here: a "/" argument is a switch only when no further "/" comes before its
// value's ':' (switch names hold none), so "-xml /home/u/plant.xml" takes the path as its value.
bool IsSwitch(const QString& argument)
{
    if (argument.startsWith(u'-'))
        return true;
    if (!argument.startsWith(u'/') || argument.size() < 2)
        return false;
    const qsizetype colon = argument.indexOf(u':');
    return !argument.mid(1, colon < 0 ? -1 : colon - 1).contains(u'/');
}

// Where the value of a valued switch is: the argument index and the offset in it; index -1 when there is none.
struct ValuePlace {
    int index = -1;
    int offset = 0;
};

ValuePlace FindValue(const QStringList& arguments, const QString& name)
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

} // namespace

bool CommandLine::flag(const QString& name) const
{
    for (const QString& argument : m_arguments)
        if (IsSwitch(argument) && argument.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString CommandLine::value(const QString& name) const
{
    const ValuePlace place = FindValue(m_arguments, name);
    return place.index < 0 ? QString() : m_arguments[place.index].mid(place.offset);
}

void CommandLine::scrubValue(int argc, char** argv, const QString& name)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ValuePlace place = FindValue(arguments, name);
    if (place.index < 0)
        return;
    char* text = argv[place.index + 1];
    // The offset counts UTF-16 units of the decoded text; the name and ':' before it are ASCII.
    const size_t offset = size_t(place.offset);
    const size_t length = std::strlen(text);
    if (offset < length)
        std::memset(text + offset, 0, length - offset);
}

} // namespace platform
