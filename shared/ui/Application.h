#pragma once

#include <QApplication>

// The programs' application object: an exception that escapes an event handler is shown in the platform's
// exception message box and the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;

    // The message box of an exception's text, under the program's title.
    static void ShowException(const QString& message);

    // The program's title. Not Qt's application display name: the platforms append that to every window
    // title, after the caption the window sets itself.
    static void SetTitle(const QString& title);
    static QString Title();
};
