#pragma once

#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "tests/peers/ModbusRtuSlaveSim.h"
#include "tests/peers/SerialReplyWait.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A temporary application-data folder for the communication log, reset before and after each test. A frame
// written to a simulated bus starts its reply time-out once the bus has answered it.
class CommLogFixture : public ::testing::Test {
private:
    ScopedSerialReplyWait m_replyWait;  // first, so that it ends after every bus and loop of the test

protected:
    CommLogFixture()
    {
        dravik::CommLogState().reset();
        dravik::global::Config.appDataDir = m_dir.path();
        dravik::global::CmdLineSwitches.nobuflog = false;
    }
    ~CommLogFixture() override
    {
        dravik::CommLogState().reset();
        dravik::global::Config.appDataDir.clear();
        dravik::global::CmdLineSwitches.nobuflog = false;
    }

    // The raw bytes of the log file as they are on disk now.
    QByteArray logBytes() const
    {
        QFile f(dravik::CommLogState().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The log's lines without their time stamps, after closing it.
    QStringList logLines() const
    {
        dravik::CloseCommLog();
        QByteArray bytes = logBytes();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& l : lines)
            l = l.mid(14);   // "hh:mm:ss.zzz  "
        return lines;
    }

    QTemporaryDir m_dir;
};

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}
