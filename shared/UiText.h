#pragma once

#include "platform/Format.h"

#include <QString>

#include <functional>

// Every user-visible text is looked up by section and key with its English default. The language-text
// handler (shared/UiTextHandler.h) installs itself as the source while it exists; without one the default is used.
using UiTextSource = std::function<QString(const QString& section, const QString& key, const QString& defaultText)>;

// Callable from any thread.
QString UiText(const QString& section, const QString& key, const QString& defaultText);

// Replaces the text source; an empty function brings the English defaults back.
void SetUiTextSource(UiTextSource source);

// A translated printf-style format filled with args; a translation that does not fit them falls back to the
// English default, so a language file can never make the formatting go wrong.
template <typename... Args>
QString UiFormat(const QString& section, const QString& key, const QString& englishDefault, const Args&... args)
{
    return platform::formatChecked(UiText(section, key, englishDefault), englishDefault, args...);
}
