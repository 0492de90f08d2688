#pragma once

#include <QString>

#include <functional>

// Every user-visible text is looked up by section and key with its English default. The language-text
// handler installs itself as the source once it has read a language file; until then the default is used.
using UiTextSource = std::function<QString(const QString& section, const QString& key, const QString& defaultText)>;

// Callable from any thread.
QString UiText(const QString& section, const QString& key, const QString& defaultText);

// Replaces the text source; an empty function brings the English defaults back.
void SetUiTextSource(UiTextSource source);
