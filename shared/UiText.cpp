#include "shared/UiText.h"

#include <memory>
#include <mutex>

namespace {

std::mutex sourceMutex;
std::shared_ptr<const UiTextSource> currentSource; // guarded by sourceMutex

} // namespace

QString UiText(const QString& section, const QString& key, const QString& defaultText)
{
    std::shared_ptr<const UiTextSource> source;
    {
        std::lock_guard lock(sourceMutex);
        source = currentSource;
    }
    return source ? (*source)(section, key, defaultText) : defaultText;
}

void SetUiTextSource(UiTextSource source)
{
    auto next = source ? std::make_shared<const UiTextSource>(std::move(source)) : nullptr;
    std::lock_guard lock(sourceMutex);
    currentSource = std::move(next);
}
