// Pelorn's simulated meters for trying the program by hand (scripts/run pelorn --simulated-meters): prints the
// Modbus RTU line, the M-Bus line and the gateway's address, one a line, then serves until it is ended by a signal.
#include "platform/TerminationSignal.h"
#include "tests/pelorn/app/SimMeters.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    SimMeters meters;
    std::printf("%s\n%s\n127.0.0.1:%u\n", qPrintable(meters.RtuPort()), qPrintable(meters.MBusPort()),
                unsigned(meters.GatewayPort()));
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
