/*
 * Keeps an exception thrown while an event is delivered from ending the program by showing its
 * text in a critical message box under the program's title.
 */
#include "shared/ui/Application.h"

#include <QMessageBox>

#include <exception>

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QString());
    }
    // Reached only after an exception, and reports the event as not handled.
    return false;
}

namespace {

QString& ProgramTitle()
{
    static QString title;
    return title;
}

} // namespace

void TApplication::ShowException(const QString& message)
{
    QMessageBox::critical(nullptr, Title(), message);
}

void TApplication::SetTitle(const QString& title) { ProgramTitle() = title; }

QString TApplication::Title()
{
    // Qt's display name is used until SetTitle stores a non-empty title.
    return ProgramTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : ProgramTitle();
}
