#pragma once

#include "platform/Format.h"
#include "platform/IniFile.h"
#include "tolvane/field/UiText.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Tolvane's language texts: the language files "<program>.<code>.lng" beside the executable, one of them chosen
// by language id, answering every (section, key, English default) lookup. While it exists it is the source of
// UiText (tolvane/field/UiText.h). SelectLanguage and the lists: main thread; GetText: any thread.
class TUiTextHandler {
public:
    struct TLanguage {
        QString code;   // the three characters between the program name and ".lng"
        QString name;   // "Identification"/"LanguageName"
        uint16_t id = 0; // "Identification"/"LanguageId"
    };

    // Lists the language files of folder for programName; by default the executable's folder and file name.
    TUiTextHandler();
    TUiTextHandler(const QString& folder, const QString& programName);
    ~TUiTextHandler();
    TUiTextHandler(const TUiTextHandler&) = delete;
    TUiTextHandler& operator=(const TUiTextHandler&) = delete;

    // 0 when a language file was loaded, 1 when none matches or it cannot be read (every text is then its
    // default). With notify, every form re-reads its texts after a file was loaded.
    int SelectLanguage(uint16_t languageId, bool notify);
    void NotifyTextsChanged();
    QString GetText(const QString& section, const QString& key, const QString& defaultText) const;

    const std::vector<TLanguage>& Languages() const { return m_languages; }
    // "code=name" of every language, in listing order.
    QStringList LanguageList() const;
    uint16_t CurrentLanguageId() const { return m_currentId; }

    // Decodes "\\" and "\n" from left to right; any other backslash stays.
    static QString Decode(const QString& value);

private:
    QString m_folder;
    QString m_programName;
    std::vector<TLanguage> m_languages;
    uint16_t m_currentId = 0;
    mutable std::mutex m_lock;
    std::unique_ptr<platform::IniFile> m_current; // guarded by m_lock
};

// A translated printf-style format filled with args; a translation that does not fit them falls back to the
// English default, so a language file can never make the formatting go wrong.
template <typename... Args>
QString UiFormat(const QString& section, const QString& key, const QString& englishDefault, const Args&... args)
{
    return platform::formatChecked(UiText(section, key, englishDefault), englishDefault, args...);
}
