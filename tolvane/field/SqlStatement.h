#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

// One prepared statement of the configuration rows: prepare, bind, step, finalize. A failed prepare or bind is
// remembered and the statement is then not stepped; the failure text is the connection's error message of then.
class TSqlStatement {
public:
    TSqlStatement(sqlite3* db, const QString& sql);
    ~TSqlStatement();
    TSqlStatement(const TSqlStatement&) = delete;
    TSqlStatement& operator=(const TSqlStatement&) = delete;

    // Texts are bound as UTF-16 copies; a null text as the empty text.
    TSqlStatement& BindText(int index, const QString& value);
    TSqlStatement& BindInt(int index, int64_t value);
    TSqlStatement& BindDouble(int index, double value);
    TSqlStatement& BindNull(int index);

    // True while a row is there; false at the end or on a failure (then Failed() holds).
    bool Next();
    // Steps once and expects the end; false on any failure so far.
    bool Run();
    // Ready for the next binding; clears the bindings.
    void Reset();
    // Finalizes now; false when finalizing reported a failure.
    bool Finalize();

    bool Failed() const { return m_failed; }
    // The connection's message at the first failure.
    QString Error() const;

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    double Double(int column) const;
    QString Text(int column) const;

private:
    void Check(int rc);
    void Fail();

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
    QString m_error;
};

// The connection's last error message.
QString SqlErrorText(sqlite3* db);

// Runs body between "BEGIN IMMEDIATE;" and "COMMIT;". A failing body (non-empty text) or commit runs
// "ROLLBACK;" and gives that failure's text; empty on success.
QString SqlTransaction(sqlite3* db, const std::function<QString()>& body);

} // namespace tolvane
