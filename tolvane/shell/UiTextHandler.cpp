/*
 * Finds the language files beside the program, loads the one chosen by id and serves its texts to
 * UiText. The constructor lists every "<program>.<code>.lng" file that has a name and a non-zero
 * id, and registers GetText as the UiText source; the destructor removes it again. SelectLanguage
 * drops the current file under m_lock before loading the new one, so GetText on another thread
 * sees either no file (every text is its default) or a complete file. Each text is passed through
 * Decode as it is read.
 */
#include "tolvane/shell/UiTextHandler.h"

#include "tolvane/shell/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TUiTextHandler::TUiTextHandler()
    : TUiTextHandler(QCoreApplication::applicationDirPath(),
                     QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())
{
}

TUiTextHandler::TUiTextHandler(const QString& folder, const QString& programName)
    : m_folder(folder), m_programName(programName)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({programName + QStringLiteral(".???.lng")}, QDir::Files);
    for (const QString& file : files) {
        platform::IniFile ini;
        // Files that cannot be read are skipped without a message.
        if (!ini.load(dir.filePath(file)))
            continue;
        const QString section = QStringLiteral("Identification");
        TLanguage language;
        language.name = ini.readString(section, QStringLiteral("LanguageName"));
        language.id = uint16_t(ini.readInteger(section, QStringLiteral("LanguageId"), 0));
        language.code = file.mid(programName.size() + 1, 3);
        // A file without a LanguageName or with a missing or zero LanguageId is not listed and can
        // never be selected.
        if (!language.name.isEmpty() && language.id != 0)
            m_languages.push_back(language);
    }
    // The lambda captures this, which is why the destructor must clear the source before the
    // object is gone.
    SetUiTextSource([this](const QString& section, const QString& key, const QString& defaultText) {
        return GetText(section, key, defaultText);
    });
}

TUiTextHandler::~TUiTextHandler() { SetUiTextSource({}); }

QStringList TUiTextHandler::LanguageList() const
{
    QStringList list;
    for (const TLanguage& language : m_languages)
        list.append(language.code + u'=' + language.name);
    return list;
}

int TUiTextHandler::SelectLanguage(uint16_t languageId, bool notify)
{
    {
        // The old file is dropped first, so on any failure below every text falls back to its
        // default and m_currentId stays 0.
        std::lock_guard lock(m_lock);
        m_current.reset();
    }
    m_currentId = 0;

    const TLanguage* chosen = nullptr;
    // pick keeps the first match in listing order and does nothing once a language has been
    // chosen, so the three passes run from strictest to loosest.
    const auto pick = [&](auto&& matches) {
        for (const TLanguage& language : m_languages)
            if (!chosen && matches(language.id))
                chosen = &language;
    };
    pick([&](uint16_t id) { return id == languageId; });
    // Second pass compares only the low ten bits: 0x0C09 and 0x0409 both give 0x009 and match.
    pick([&](uint16_t id) { return (id & 0x3FF) == (languageId & 0x3FF); });
    pick([](uint16_t id) { return id == 0x809; });
    if (!chosen)
        return 1;

    m_currentId = chosen->id;
    auto file = std::make_unique<platform::IniFile>();
    const QString path =
        QDir(m_folder).filePath(m_programName + u'.' + chosen->code + QStringLiteral(".lng"));
    // A listed file that no longer loads gives the same result as no match.
    if (!file->load(path)) {
        m_currentId = 0;
        return 1;
    }
    {
        std::lock_guard lock(m_lock);
        m_current = std::move(file);
    }
    // Forms are told to re-read their texts only after a file was actually loaded.
    if (notify)
        NotifyTextsChanged();
    return 0;
}

void TUiTextHandler::NotifyTextsChanged() { SendToAllForms(kTextsChangedMessage); }

QString TUiTextHandler::GetText(const QString& section, const QString& key, const QString& defaultText) const
{
    std::lock_guard lock(m_lock);
    if (!m_current)
        return defaultText;
    // The default goes into readString, so a missing key's default is also decoded.
    return Decode(m_current->readString(section, key, defaultText));
}

QString TUiTextHandler::Decode(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash as the last character has no follower and is copied unchanged.
        if (c == u'\\' && i + 1 < value.size()) {
            // Pairs are consumed left to right: the raw text a\\n gives a, one backslash, then a
            // plain n, not a line break.
            if (value[i + 1] == u'\\') {
                result += u'\\';
                ++i;
                continue;
            }
            if (value[i + 1] == u'n') {
                result += u'\n';
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}
