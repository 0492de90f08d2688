// Pelorn's simulated meters for trying the program by hand (scripts/run pelorn --simulated-meters): prints the
// Modbus RTU line, the M-Bus line and the gateway's address, one a line, then serves until it is ended by a signal.
// The configuration meters (units 7 to 10) carry measures for the live views. With --firmware-dir the folder gets
// a newer firmware package for every model that takes one, and an upgraded meter then runs that version.
//     pelorn_meters_demo [--firmware-dir DIR]
#include "platform/TerminationSignal.h"
#include "tests/pelorn/app/SimMeters.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    SimMeters meters;
    // Every model the configuration page knows, each holding a plausible configuration rather than zeros, which
    // would leave the page's lists without a choice, and measures for the live views.
    meters.AddConfigurationMeters();
    const QString connection = QStringLiteral("Connection"), period = QStringLiteral("MD calc settings");
    for (int unit = 1; unit <= 10; ++unit) {
        meters.SetValue(unit, connection, unit == 2 ? 0x1100 : 0x4300);  // 1n-1E, 3n-3E
        meters.SetValue(unit, period, 15 << 16);                          // minutes in the high word
    }
    const struct {
        int unit;
        const char* name;
        double value;
    } values[] = {
        {1, "Ext input Cfg", 0x40}, {1, "Pulse unit", 1}, {1, "Pulse weight", 10}, {1, "Run hours Thrsh", 5},
        {9, "*KTA", 126},
        {8, "*KTA", 50},           {8, "*KTV", 1},       {8, "Ea+", 1234567}, {8, "Er+", 345678},
        {8, "V1", 231.4},          {8, "V2", 229.8},     {8, "V3", 230.6},    {8, "I1", 12.41},
        {8, "f", 50.01},           {8, "P", 8.42},       {8, "PF", 0.98},     {8, "PF±", 1},
        {8, "Run hours", 125},     {10, "*KTA", 40},     {10, "*KTV", 1},     {10, "Ea+", 2345678},
        {10, "Es", 2567890},       {10, "V1", 231.4},    {10, "I1", 41.2},    {10, "THD V1", 2.4},
        {10, "THD I1", 11.8},      {10, "H V1 r3", 2.1}, {10, "H V3 r5", 3.2}, {10, "H I1 r3", 8.4},
        {10, "H I2 r3", 7.9},      {10, "H I3 r5", 5.2}, {10, "H I1 r11", 2.2},
    };
    for (const auto& v : values)
        meters.SetValue(v.unit, QString::fromUtf8(v.name), v.value);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype folderAt = arguments.indexOf(QStringLiteral("--firmware-dir"));
    const QString firmwareDir = folderAt > 0 ? arguments.value(folderAt + 1) : QString();
    if (!firmwareDir.isEmpty() && !meters.OfferFirmware(firmwareDir)) {
        std::fprintf(stderr, "pelorn_meters_demo: cannot write the firmware packages into %s\n",
                     qPrintable(firmwareDir));
        return 1;
    }
    std::printf("%s\n%s\n127.0.0.1:%u\n", qPrintable(meters.RtuPort()), qPrintable(meters.MBusPort()),
                unsigned(meters.GatewayPort()));
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
