#pragma once

#include "pelorn/field/Communic.h"
#include "shared/CommLog.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// Points Pelorn's communication log at a temporary folder for one test and reads back its lines.
class LogCapture {
public:
    LogCapture()
    {
        pelorn::TheCommLog().reset();
        pelorn::SetCommLogFolder(m_dir.path());
    }
    ~LogCapture()
    {
        pelorn::TheCommLog().reset();
        pelorn::SetCommLogFolder(QString());
    }

    QString folder() const { return m_dir.path(); }

    // The file as it stands after closing the log.
    QByteArray content() const
    {
        pelorn::CloseCommLog();
        QFile f(pelorn::TheCommLog().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The texts of the lines, without their time stamps.
    QStringList lines() const
    {
        QStringList out;
        const QString text = QString::fromUtf8(content()).remove(QChar(0xFEFF));
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out.append(line.mid(14));
        return out;
    }

private:
    QTemporaryDir m_dir;
};
