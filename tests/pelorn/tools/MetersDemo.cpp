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
    const QString connection = QStringLiteral("Connection"), period = QStringLiteral("MD calc settings");
    for (int unit = 1; unit <= 10; ++unit) {
        meters.SetValue(unit, connection, unit == 2 ? 0x1100 : unit == 8 ? 0x3300 : 0x4300);  // 1n-1E, 3-3E, 3n-3E
        meters.SetValue(unit, period, 15 << 16);  // minutes in the high word
    }
    // The three-phase Parvik counts pulses; the transformer-fed one has its ratios; the Lumaro limits at 630 A.
    const struct {
        int unit;
        const char* name;
        double value;
    } settings[] = {
        {1, "Ext input Cfg", 0x40}, {1, "Pulse unit", 1}, {1, "Pulse weight", 10}, {1, "Run hours Thrsh", 5},
        {8, "*KTA", 40},            {8, "*KTV", 100},     {9, "*KTA", 126},
    };
    for (const auto& s : settings)
        meters.SetValue(s.unit, QString::fromLatin1(s.name), s.value);
    std::printf("%s\n%s\n127.0.0.1:%u\n", qPrintable(meters.RtuPort()), qPrintable(meters.MBusPort()),
                unsigned(meters.GatewayPort()));
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
