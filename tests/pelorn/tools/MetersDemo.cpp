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
    // Every model the configuration page knows, each holding a plausible configuration rather than zeros, which
    // would leave the page's lists without a choice.
    meters.AddConfigurationMeters();
    const struct {
        int unit;
        const char* name;
        double value;
    } configuration[] = {
        {1, "Connection", 0x4300}, {1, "MD calc settings", 15 << 16}, {1, "Ext input Cfg", 0x40},
        {1, "Pulse unit", 1},      {1, "Pulse weight", 10},          {1, "Run hours Thrsh", 5},
        {2, "Connection", 0x1100}, {2, "MD calc settings", 15 << 16}, {3, "Connection", 0x4300},
        {3, "MD calc settings", 15 << 16}, {4, "Connection", 0x4300}, {4, "MD calc settings", 15 << 16},
        {6, "Connection", 0x4300}, {6, "MD calc settings", 15 << 16}, {7, "Connection", 0x4300},
        {7, "MD calc settings", 15 << 16}, {8, "Connection", 0x3300}, {8, "MD calc settings", 15 << 16},
        {8, "*KTA", 40},           {8, "*KTV", 100},                 {9, "Connection", 0x4300},
        {9, "MD calc settings", 15 << 16}, {9, "*KTA", 126},         {10, "Connection", 0x4300},
        {10, "MD calc settings", 30 << 16},
    };
    for (const auto& c : configuration)
        meters.SetValue(c.unit, QString::fromLatin1(c.name), c.value);
    std::printf("%s\n%s\n127.0.0.1:%u\n", qPrintable(meters.RtuPort()), qPrintable(meters.MBusPort()),
                unsigned(meters.GatewayPort()));
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
