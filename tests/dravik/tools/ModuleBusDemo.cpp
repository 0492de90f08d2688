// A simulated Tevra field for trying Dravik by hand (DemoField.h): on a pseudo-terminal, prints the terminal's path
// on its first line and serves until SIGTERM or SIGINT; with --firmware-dir the folder gets the newer package of the
// incomer's meter. Development only (scripts/run dravik --simulated-field).
//     modulebus_demo [--software] [--firmware-dir DIR]
#include "platform/TerminationSignal.h"
#include "tests/dravik/tools/DemoField.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype folderAt = arguments.indexOf(QStringLiteral("--firmware-dir"));
    const QString firmwareDir = folderAt > 0 ? arguments.value(folderAt + 1) : QString();

    peers::ModuleBusSim bus;
    try {
        dravik::demo::BuildField(bus, arguments.contains(QStringLiteral("--software")));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "modulebus_demo: %s\n", error.what());
        return 1;
    }
    if (!firmwareDir.isEmpty())
        dravik::demo::WriteFirmwarePackage(firmwareDir);

    std::printf("%s\n", bus.devicePath().toLocal8Bit().constData());
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
