#pragma once

#include <QString>

#include <cstdint>

struct sqlite3;

namespace tolvane {

class IConversionProgress;

// Converts, once at start-up, each old quarter-hour database "consdata_YYYY.db" of the work folder into the
// summary database of its year and renames the old file so that it is not found again. Main thread only, before
// the recorder and the download run.
class ConsumptionConverter {
public:
    explicit ConsumptionConverter(IConversionProgress& waitPage);

    // Empty on success, else the error text that ends the start-up.
    QString Convert();

private:
    // Statements of one file's destination, prepared once and reused.
    struct Targets;

    void ReportProgress(const QString& text);
    QString ConvertFile(const QString& source, const QString& destination, int year);
    QString ApplyValue(sqlite3* db, Targets& targets, int family, int aggregation, const int32_t* ids,
                       int idCount, int32_t dt, int32_t dto, const QString& column, int32_t loadId, int64_t value);

    IConversionProgress& m_waitPage;
    int32_t updates = 0;        // value applications since the transaction began
    uint32_t rowsToConvert = 0;
    uint32_t rowsDone = 0;
    uint32_t startTick = 0;
    QString stepText;
};

} // namespace tolvane
