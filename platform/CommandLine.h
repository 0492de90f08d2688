#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The switches of a program's command line (arguments without the program's name). A switch starts with '-' or
// '/' (an argument whose name part holds a further '/', such as an absolute path, is no switch); names match
// without regard to case. A flag is set by an argument that is exactly its name. A valued switch
// takes the first argument that begins with its name: its value is the rest of that argument (less one ':' right
// after the name), or else the next argument unless that is a switch; empty when there is none.
class CommandLine {
public:
    explicit CommandLine(QStringList arguments) : m_arguments(std::move(arguments)) {}

    bool flag(const QString& name) const;
    QString value(const QString& name) const;

    // Overwrites the value of a valued switch in the process's own argument vector (argv[0] is the program), so
    // that a secret given there cannot be read from the process list once the program has copied its arguments.
    static void scrubValue(int argc, char** argv, const QString& name);

private:
    QStringList m_arguments;
};

} // namespace platform
