#pragma once

// The devices' energy baselines kept across runs in table sensorsLastEnergy of the yearly consumption database,
// so that a stop of the program is one more gap between two readings rather than a loss of what the counters
// counted meanwhile. The recorder writes them in the transaction of each quarter's rows and when it ends.

#include <QDate>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

class TSensor;

// A device's energy counter as the recording takes it, with what the reading depends on.
struct TEnergyReading {
    int32_t id = 0;
    int32_t model = 0;
    int32_t counterModel = -1;  // a concentrator channel's counter model
    QString counter;            // the variable and the register it is read from
    double scale = std::numeric_limits<double>::quiet_NaN();  // of the counter's register
    double value = std::numeric_limits<double>::quiet_NaN();  // NaN: no reading
    int64_t dt = 0;             // UNIX time of the reading
};

// The device's quarter-hour baseline (lastEnergy with its time); none when the device has no energy counter.
std::optional<TEnergyReading> EnergyReadingOf(const TSensor& device);

// Why a kept reading cannot stand for the counter of the same device at its first reading after a start: another
// model or counter, a counter below the kept one, a gap outside [0, maxGap] seconds. Empty when it can.
QString KeptEnergyRefusal(const TEnergyReading& kept, const TEnergyReading& first, int64_t maxGap);

// The kept readings of the work folder on a date, from that year's database and the year before's (the later
// reading of a device wins); devices whose latest row holds no reading are left out. Files without the table,
// or that cannot be read, give nothing.
std::unordered_map<int32_t, TEnergyReading> LoadKeptEnergies(const QString& workDir, const QDate& today);

// Replaces devices' kept readings with one prepared statement on a yearly database of version 1 or later, inside
// the caller's transaction. Create it after opening the connection and destroy it before closing it.
class TKeptEnergyWriter {
public:
    explicit TKeptEnergyWriter(sqlite3* db);
    ~TKeptEnergyWriter();
    TKeptEnergyWriter(const TKeptEnergyWriter&) = delete;
    TKeptEnergyWriter& operator=(const TKeptEnergyWriter&) = delete;

    // False when the row was refused.
    bool Write(const TEnergyReading& reading);

private:
    sqlite3_stmt* m_statement = nullptr;
    int64_t m_offsetTime = std::numeric_limits<int64_t>::min();  // the instant whose UTC offset is m_offset
    int32_t m_offset = 0;
};

} // namespace tolvane
