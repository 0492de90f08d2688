#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs a page's refresh until done holds, for at most 10 s of the main thread's events. The values come from the
// communication thread, which signals nothing: between tries the events run for 10 ms, after between (a hand-driven
// clock's step, say) when one is given. done may see a value that arrived after the refresh before it, so the page
// is refreshed once more, without a step, before the wait ends.
inline bool RefreshUntil(const std::function<void()>& refresh, const std::function<bool()>& done,
                         const std::function<void()>& between = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        refresh();
        if (done()) {
            refresh();
            return true;
        }
        if (between)
            between();
        QEventLoop wait;
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return false;
}
