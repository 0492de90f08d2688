/*
 * Wraps one prepared SQLite statement whose first failure sticks: after any prepare, bind or step
 * error, later binds, steps and resets do nothing, and the first error text is kept. Callers can
 * therefore chain binds and check only the result of Run or Next. Finalize ends the statement
 * early, and the destructor finalizes whatever is left. SqlTransaction runs a body between BEGIN
 * IMMEDIATE and COMMIT and rolls back when the body returns error text or the commit fails.
 */
#include "tolvane/field/SqlStatement.h"

#include "tolvane/field/DbRout.h"

#include <sqlite3.h>

namespace tolvane {

TSqlStatement::TSqlStatement(sqlite3* db, const QString& sql) : m_db(db)
{
    // SQL with no statement in it prepares without error but leaves no handle, which also counts
    // as a failure.
    Check(sqlite3_prepare16_v2(db, sql.utf16(), -1, &m_stmt, nullptr));
    if (!m_stmt)
        Fail();
}

void TSqlStatement::Fail()
{
    // Only the first error's text is kept; later failures do not replace it.
    if (!m_failed)
        m_error = SqlErrorText(m_db);
    m_failed = true;
}

TSqlStatement::~TSqlStatement()
{
    sqlite3_finalize(m_stmt);
}

void TSqlStatement::Check(int rc)
{
    // SQLITE_ROW and SQLITE_DONE count as success, so Check also serves for step results.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail();
}

TSqlStatement& TSqlStatement::BindText(int index, const QString& value)
{
    if (!m_failed)
        Check(sqlite3_bind_text16(m_stmt, index, value.isNull() ? static_cast<const void*>(u"") : value.utf16(),
                                  static_cast<int>(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT));
    return *this;
}

TSqlStatement& TSqlStatement::BindInt(int index, int64_t value)
{
    if (!m_failed)
        Check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

TSqlStatement& TSqlStatement::BindDouble(int index, double value)
{
    if (!m_failed)
        Check(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

TSqlStatement& TSqlStatement::BindNull(int index)
{
    if (!m_failed)
        Check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool TSqlStatement::Next()
{
    if (m_failed)
        return false;
    const int rc = sqlite3_step(m_stmt);
    Check(rc);
    // The result is false both at the end of the rows and on an error; only an error marks the
    // statement failed.
    return rc == SQLITE_ROW;
}

bool TSqlStatement::Run()
{
    if (m_failed)
        return false;
    // Run expects no result row, so a statement that returns a row counts as failed.
    if (sqlite3_step(m_stmt) != SQLITE_DONE)
        Fail();
    return !m_failed;
}

void TSqlStatement::Reset()
{
    if (m_failed)
        return;
    sqlite3_reset(m_stmt);
    // Bindings are cleared as well, so the next run starts from fresh values.
    sqlite3_clear_bindings(m_stmt);
}

bool TSqlStatement::Finalize()
{
    // The result is false when finalizing fails or when any earlier step had failed.
    Check(sqlite3_finalize(m_stmt));
    m_stmt = nullptr;
    return !m_failed;
}

QString TSqlStatement::Error() const
{
    // Without a failure of its own, this reports the connection's latest message, which may come
    // from another statement.
    return m_failed ? m_error : SqlErrorText(m_db);
}

bool TSqlStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int64_t TSqlStatement::Int(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double TSqlStatement::Double(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString TSqlStatement::Text(int column) const
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    // sqlite3_column_bytes16 counts bytes, so half of it is the number of UTF-16 code units.
    return text ? QString::fromUtf16(text, bytes / 2) : QString();
}

QString SqlErrorText(sqlite3* db)
{
    const auto* text = static_cast<const char16_t*>(sqlite3_errmsg16(db));
    return text ? QString::fromUtf16(text) : QString();
}

QString SqlTransaction(sqlite3* db, const std::function<QString()>& body)
{
    QString error;
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database fails here before the body
    // runs.
    if (SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;"), &error) != SQLITE_OK)
        return error;
    error = body();
    // A failed commit also leads to a rollback. The returned text comes from the body or the
    // commit, and the rollback's own result is ignored.
    if (error.isEmpty() && SqlExec(db, QStringLiteral("COMMIT;"), &error) == SQLITE_OK)
        return QString();
    SqlExec(db, QStringLiteral("ROLLBACK;"));
    return error;
}

} // namespace tolvane
