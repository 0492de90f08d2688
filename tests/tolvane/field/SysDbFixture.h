#pragma once

#include "tests/support/TestSupport.h"
#include "tolvane/field/Globals.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace tolvane {

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A work folder, machine values with the three initial PINs and a fresh application context per test; the
// sqlite3 tool reads the file independently of our code.
class SysDbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.filePath(QStringLiteral("machine")));
        setMachinePins({QStringLiteral("11111"), QStringLiteral("22222"), QStringLiteral("33333")});
        m_app = std::make_unique<global::TAppContext>();
        m_app->Config.companyName = QStringLiteral("TestCo");
        m_app->Config.registryKeyName = QStringLiteral("Tolvane");
        m_app->Config.workDir = workDir();
        ASSERT_TRUE(QDir().mkpath(workDir()));
    }

    void TearDown() override
    {
        releaseLock();
        m_app.reset();
    }

    void setMachinePins(const QStringList& pins)
    {
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/TestCo"),
                          QStringLiteral("Tolvane"));
        machine.clear();
        machine.setValue(QStringLiteral("DataDir"), m_dir.path());
        const QStringList names{QStringLiteral("InitialPinAdministrator"), QStringLiteral("InitialPinInstaller"),
                                QStringLiteral("InitialPinUser")};
        for (int i = 0; i < pins.size(); ++i)
            if (!pins[i].isNull())
                machine.setValue(names[i], pins[i]);
        machine.sync();
    }

    // An apostrophe in the path must not disturb the attached databases.
    QString workDir() const { return m_dir.filePath(QStringLiteral("work's dir")); }
    QString dbPath() const { return QDir(workDir()).filePath(QStringLiteral("system.db")); }

    // The output of the sqlite3 tool for one statement, rows joined by '\n', columns by '|'.
    QString sql(const QString& statement, const QString& path = {}) const
    {
        QByteArray out;
        const int rc = testsupport::runProgram(QStringLiteral("sqlite3"), {path.isEmpty() ? dbPath() : path, statement},
                                               &out);
        EXPECT_EQ(rc, 0) << statement.toStdString();
        return QString::fromUtf8(out).trimmed();
    }

    // A second connection holds a read transaction: our writes can begin but not commit.
    void holdReadLock()
    {
        ASSERT_EQ(sqlite3_open16(dbPath().utf16(), &m_locker), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(m_locker, "BEGIN; SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    // A second connection holds a write transaction: our writes cannot even begin.
    void holdWriteLock()
    {
        ASSERT_EQ(sqlite3_open16(dbPath().utf16(), &m_locker), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(m_locker, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    void releaseLock()
    {
        if (m_locker) {
            sqlite3_exec(m_locker, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(m_locker);
            m_locker = nullptr;
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<global::TAppContext> m_app;
    sqlite3* m_locker = nullptr;
};

} // namespace tolvane
