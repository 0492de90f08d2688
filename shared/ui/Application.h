#pragma once

#include <QApplication>

// The programs' application object: an exception that escapes an event handler is shown in the platform's
// exception message box and the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;

    // The message box of an exception's text.
    static void ShowException(const QString& message);
};
