#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class IniFile;
}

struct TUiTextOptions {
    // Tolvane's rule: a file without "LanguageName" is left out instead of being offered under the English name
    // of its language id.
    bool requireLanguageName = false;
    // Dravik's rule: the escapes of every line are decoded once when a file is loaded (section names and keys
    // too), never in GetText nor in a caller's default; the language id is set only once its file has loaded.
    bool decodeLinesAtLoad = false;
};

// The language texts of a program: the language files "<program>.<code>.lng" beside the executable, one of them
// chosen by language id, answering every (section, key, English default) lookup. While it exists it is the source
// of UiText (shared/UiText.h). SelectLanguage, the lists and the notifier: main thread; GetText: any thread.
class TUiTextHandler {
public:
    struct TLanguage {
        QString code;    // the three characters between the program name and ".lng"
        QString name;    // "Identification"/"LanguageName", or the English name of its language id
        uint16_t id = 0; // "Identification"/"LanguageId"
        QString file;    // the path it was listed under
    };

    using TOptions = TUiTextOptions;

    // Lists the language files of folder for programName; by default the executable's folder and file name.
    explicit TUiTextHandler(TOptions options = {});
    TUiTextHandler(const QString& folder, const QString& programName, TOptions options = {});
    ~TUiTextHandler();
    TUiTextHandler(const TUiTextHandler&) = delete;
    TUiTextHandler& operator=(const TUiTextHandler&) = delete;

    // Chooses the file of languageId, else the first of its primary language, else English (United Kingdom), and
    // loads it. 0 when a file was loaded; 1 when none matches or it cannot be read: every text is then its
    // default, and after a failed load LanguageId() still names the chosen entry (0 with decodeLinesAtLoad).
    // With notify, every form re-reads its texts after a file was loaded.
    int SelectLanguage(uint16_t languageId, bool notify);
    // Makes the file at path the current texts; false, with the texts unchanged, when it cannot be read.
    bool LoadLanguageFile(const QString& path);
    // Runs the notifier the program installed (its main window sends WM_APP + 1 to every form); nothing without.
    void NotifyTextsChanged();
    void SetTextsChangedNotifier(std::function<void()> notifier);

    // The text of section/key in the chosen file, or defaultText when the file lacks it, decoded (already decoded
    // with decodeLinesAtLoad, and the default then never is); defaultText unchanged when no file is loaded.
    QString GetText(const QString& section, const QString& key, const QString& defaultText) const;
    // The culture name of the chosen language, such as "en-GB"; empty when none is chosen.
    QString GetCultureName() const;
    // The code of the listed language with the current id, such as "ITA"; empty when none is chosen.
    QString GetLanguageCode() const;

    const std::vector<TLanguage>& Languages() const { return m_languages; }
    // "code=name" of every language, in listing order.
    QStringList LanguageList() const;
    // The id of the chosen language; 0 when none is chosen.
    uint16_t LanguageId() const { return m_languageId; }

    // Decodes "\\" and "\n" from left to right; any other backslash stays.
    static QString Decode(const QString& value);

private:
    TOptions m_options;
    std::vector<TLanguage> m_languages;
    uint16_t m_languageId = 0;
    std::function<void()> m_notifier;
    mutable std::mutex m_lock;
    std::unique_ptr<platform::IniFile> m_current; // guarded by m_lock
};
