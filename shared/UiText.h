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

// Sees every lookup, whatever the source answers: how the tests list the texts a program asks for, from which
// its language files are made. Called on the thread that asks; an empty function ends the watch. Returns the
// observer it replaces, for a watch that passes lookups on and puts it back when done.
using UiTextObserver = std::function<void(const QString& section, const QString& key, const QString& defaultText)>;
UiTextObserver SetUiTextObserver(UiTextObserver observer);

// A translated printf-style format filled with args; a translation that does not fit them falls back to the
// English default, so a language file can never make the formatting go wrong.
template <typename... Args>
QString UiFormat(const QString& section, const QString& key, const QString& englishDefault, const Args&... args)
{
    return platform::formatChecked(UiText(section, key, englishDefault), englishDefault, args...);
}
