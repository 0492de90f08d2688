#pragma once

// What the tests of both configurators (Dravik, Pelorn) script around their main windows: the user's file dialog
// and an update thread that never runs a cycle.

#include "shared/SwUpdatr.h"
#include "shared/ui/FileChooser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <initializer_list>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// A list of texts written as literals.
inline QStringList Strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// The user's file dialog, scripted: each run takes the next answer (a cancel when none is queued) and keeps the
// dialog as the user saw it.
class ScriptedFileChooser : public ui::TFileChooser {
public:
    // Confirms the dialog with this file.
    void Choose(const QString& file) { m_answers.append(file); }
    void Cancel() { m_answers.append(QString()); }

    bool Execute(QWidget*, ui::TFileDialog& dialog) override
    {
        seen.append(dialog);
        if (m_answers.isEmpty())
            return false;
        const QString file = m_answers.takeFirst();
        if (file.isEmpty())
            return false;
        dialog.FileName = file;
        return true;
    }

    QList<ui::TFileDialog> seen;

private:
    QStringList m_answers;
};

// The process's update thread in these tests: it never runs a cycle, and a test sets its state.
class IdleUpdater : public TSoftwareUpdaterThread {
public:
    ~IdleUpdater() override
    {
        terminate();
        waitFor();
    }
    using TSoftwareUpdaterThread::SetState;

protected:
    void execute() override
    {
        while (!sleepUnlessTerminated(std::chrono::hours(1))) {
        }
    }
};
