#pragma once

#include "tests/peers/UpdateServerPeer.h"
#include "tests/shared/SwUpdatrFixture.h"

#include "platform/IniFile.h"
#include "skarvo/app/SkarvoUpdater.h"

#include <QFileDevice>
#include <QSettings>
#include <QStandardPaths>

namespace skarvo {

// A temporary home, machine and user values, the HTTPS update server peer, and helpers that install managed
// products (an install folder with an executable carrying a version block and its resource library, the product's
// machine values) and put ready installers into their repositories. Skarvo's own identity is "Tevra;1;Tevra",
// "Skarvo;40;skarvo", its machine key "Skarvo".
class SkarvoFixture : public UpdaterFixture {
protected:
    SkarvoFixture()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, tmpPath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmpPath(QStringLiteral("user")));
        m_ca.writeCaFile(tmpPath(QStringLiteral("ca.pem")));
        SetMachineValue(QStringLiteral("Skarvo"), QStringLiteral("UpdateServer"), m_peer.baseAddress());
        SetMachineValue(QStringLiteral("Skarvo"), QStringLiteral("UpdateCaFile"), tmpPath(QStringLiteral("ca.pem")));
        m_peer.setReplies("update/check", {peers::HttpReply::withStatus(204, "No Content")});
        MakeLibrary(SkarvoLibrary(), "100=Tevra;1;Tevra\n101=Skarvo;40;skarvo\n102=Skarvo\n");

        agent.companyName = QStringLiteral("Tevra");
        agent.publisherName = QStringLiteral("Tevra");
        agent.productName = QStringLiteral("Skarvo");
        agent.productId = 40;
        agent.productUpdateKey = QStringLiteral("skarvo");
        agent.productVersion = QStringLiteral("1.00.00");
        agent.repositoryDir = AppData(QStringLiteral("Tevra Skarvo"));
        QDir().mkpath(agent.repositoryDir);
    }

    QString SkarvoLibrary() const { return tmpPath(QStringLiteral("SkarvoR.rcc")); }

    static void SetMachineValue(const QString& key, const QString& name, const QString& value)
    {
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/Tevra"), key);
        machine.setValue(name, value);
        machine.sync();
    }

    // A resource library with that string table, made by Qt's resource compiler as the build makes the programs'.
    void MakeLibrary(const QString& path, const QByteArray& strings)
    {
        const QString source = tmpPath(QStringLiteral("library-source"));
        QDir().mkpath(source);
        WriteFile(source + QStringLiteral("/strings.txt"), strings);
        WriteFile(source + QStringLiteral("/library.qrc"),
                  "<RCC><qresource prefix=\"/\"><file>strings.txt</file></qresource></RCC>\n");
        QByteArray output;
        ASSERT_EQ(testsupport::runProgram(QStringLiteral(SUITE_RCC),
                                          {QStringLiteral("--binary"), QStringLiteral("--no-compress"),
                                           QStringLiteral("-o"), path, source + QStringLiteral("/library.qrc")},
                                          &output),
                  0)
            << output.toStdString();
    }

    // <local application data>/<folder>
    static QString AppData(const QString& folder)
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + folder;
    }

    // A product installed under its machine key and listed as managed: an executable of that version and the
    // library whose string 101 is productInfo. Returns the install folder.
    QString InstallProduct(const QString& managedName, const QString& key, const QByteArray& productInfo,
                           const QString& version = QStringLiteral("1.0.0.0"))
    {
        const QString dir = tmpPath(QStringLiteral("install/") + key);
        QDir().mkpath(dir);
        const QString executable = dir + u'/' + key.toLower();
        WriteVersioned(executable, key, version, QStringLiteral("20220101"));
        QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner);
        MakeLibrary(dir + u'/' + key.toLower() + QStringLiteral("R.rcc"), "101=" + productInfo + "\n");
        SetMachineValue(key, QStringLiteral("InstallDir"), dir);
        SetMachineValue(QStringLiteral("Skarvo"), QStringLiteral("Managed products/") + managedName, key);
        return dir;
    }

    // An indexed installer of that version in the product's repository, accepted for Skarvo's publisher.
    QString AddReadyInstaller(const QString& productName, const QString& updateKey, const QString& version,
                              const QByteArray& body = "#!/bin/sh\nexit 0\n")
    {
        const QString repository = AppData(QStringLiteral("Tevra ") + productName + QStringLiteral("/swupdate"));
        QDir().mkpath(repository);
        const QString name = QStringLiteral("setup-%1.exe").arg(updateKey);
        const QString path = repository + u'/' + name;
        WriteFile(path, Versioned(QStringLiteral("Tevra;") + updateKey, version, QStringLiteral("1"), body));
        platform::IniFile index;
        index.load(repository + QStringLiteral("/contents.ini"));
        index.writeString(name, QStringLiteral("Hash"), Md5(path));
        EXPECT_TRUE(index.save(repository + QStringLiteral("/contents.ini")));
        return path;
    }

    QString AgentLog() const
    {
        return QString::fromUtf8(ReadFile(agent.repositoryDir + QStringLiteral("/swupdlog.txt")));
    }
    static QString ProductLog(const QString& productName)
    {
        return QString::fromUtf8(
            ReadFile(AppData(QStringLiteral("Tevra ") + productName + QStringLiteral("/swupdate/swupdlog.txt"))));
    }

    testsupport::ScopedEnv m_home {"HOME", QFile::encodeName(m_tmp.path())};
    peers::TestCa m_ca;
    peers::UpdateServerPeer m_peer {m_ca.issueServerCertificate()};
    TUpdaterProgramInfo agent;
};

} // namespace skarvo
