// Pelorn's simulated meters for trying the program by hand (scripts/run pelorn --simulated-meters): prints the
// Modbus RTU line, the M-Bus line and the gateway's address, one a line, then serves until it is ended by a signal.
// The configuration meters (units 7 to 10) carry measures for the live views.
#include "platform/TerminationSignal.h"
#include "tests/pelorn/app/SimMeters.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    SimMeters meters;
    meters.AddConfigurationMeters();
    const struct {
        int unit;
        const char* name;
        double value;
    } values[] = {
        {8, "Connection", 0x4300}, {8, "*KTA", 50},      {8, "*KTV", 1},      {8, "Ea+", 1234567},
        {8, "Er+", 345678},        {8, "V1", 231.4},     {8, "V2", 229.8},    {8, "V3", 230.6},
        {8, "I1", 12.41},          {8, "f", 50.01},      {8, "P", 8.42},      {8, "PF", 0.98},
        {8, "PF±", 1},             {8, "Run hours", 125}, {10, "*KTA", 40},   {10, "*KTV", 1},
        {10, "Ea+", 2345678},      {10, "Es", 2567890},  {10, "V1", 231.4},   {10, "I1", 41.2},
        {10, "THD V1", 2.4},       {10, "THD I1", 11.8}, {10, "H V1 r3", 2.1}, {10, "H V3 r5", 3.2},
        {10, "H I1 r3", 8.4},      {10, "H I2 r3", 7.9}, {10, "H I3 r5", 5.2}, {10, "H I1 r11", 2.2},
    };
    for (const auto& v : values)
        meters.SetValue(v.unit, QString::fromUtf8(v.name), v.value);
    std::printf("%s\n%s\n127.0.0.1:%u\n", qPrintable(meters.RtuPort()), qPrintable(meters.MBusPort()),
                unsigned(meters.GatewayPort()));
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
