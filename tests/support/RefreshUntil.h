#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs a page's refresh until done holds, for at most 10 s of the main thread's events. The values come from the
// communication thread, which signals nothing: between tries the events run for 10 ms.
inline bool RefreshUntil(const std::function<void()>& refresh, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        refresh();
        if (done())
            return true;
        QEventLoop wait;
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return false;
}
