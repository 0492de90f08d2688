/*
 * UiText answers text lookups through one process-wide source and one observer, each held in a
 * shared_ptr under a single mutex. A lookup copies both pointers under the lock and calls them
 * after releasing it. A callback may therefore call the setters without deadlock. A source
 * replaced during a lookup stays alive until that lookup returns.
 */
#include "shared/UiText.h"

#include <memory>
#include <mutex>

namespace {

std::mutex sourceMutex;
std::shared_ptr<const UiTextSource> currentSource;     // guarded by sourceMutex
std::shared_ptr<const UiTextObserver> currentObserver; // guarded by sourceMutex

} // namespace

QString UiText(const QString& section, const QString& key, const QString& defaultText)
{
    std::shared_ptr<const UiTextSource> source;
    std::shared_ptr<const UiTextObserver> observer;
    {
        std::lock_guard lock(sourceMutex);
        source = currentSource;
        observer = currentObserver;
    }
    if (observer)
        (*observer)(section, key, defaultText);
    return source ? (*source)(section, key, defaultText) : defaultText;
}

UiTextObserver SetUiTextObserver(UiTextObserver observer)
{
    auto next = observer ? std::make_shared<const UiTextObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(sourceMutex);
    std::swap(currentObserver, next);
    // The pointer swapped out is the previous observer; an empty function is returned when there
    // was none.
    return next ? *next : UiTextObserver();
}

void SetUiTextSource(UiTextSource source)
{
    auto next = source ? std::make_shared<const UiTextSource>(std::move(source)) : nullptr;
    std::lock_guard lock(sourceMutex);
    currentSource = std::move(next);
}
