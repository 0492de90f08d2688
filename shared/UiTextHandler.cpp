#include "shared/UiTextHandler.h"

#include "platform/IniFile.h"
#include "platform/LanguageIds.h"
#include "shared/UiText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

TUiTextHandler::TUiTextHandler(TOptions options)
    : TUiTextHandler(QCoreApplication::applicationDirPath(),
                     QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(), options)
{
}

TUiTextHandler::TUiTextHandler(const QString& folder, const QString& programName, TOptions options)
    : m_options(options)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({programName + QStringLiteral(".???.lng")}, QDir::Files);
    const QString section = QStringLiteral("Identification");
    for (const QString& file : files) {
        platform::IniFile ini;
        if (!ini.load(dir.filePath(file)))
            continue;
        TLanguage language;
        // The code is the three characters after "<program>.": "Prog.ITA.lng" gives "ITA".
        language.code = file.mid(programName.size() + 1, 3);
        language.name = ini.readString(section, QStringLiteral("LanguageName"));
        language.id = uint16_t(ini.readInteger(section, QStringLiteral("LanguageId"), 0));
        language.file = dir.filePath(file);
        if (language.name.isEmpty() && !options.requireLanguageName)
            language.name = platform::languageNameForLanguageId(language.id);
        // A file with no usable name, or with language id 0, is not offered.
        if (!language.name.isEmpty() && language.id != 0)
            m_languages.push_back(language);
    }
    // The lambda captures this, which is why the destructor must uninstall the source.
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
        std::lock_guard lock(m_lock);
        // The old texts are dropped first, so during the selection, and after any failure, every
        // lookup returns its default.
        m_current.reset();
    }
    m_languageId = 0;

    const TLanguage* chosen = nullptr;
    // Once chosen is set, later passes change nothing. Each pass takes the first match in listing
    // order.
    const auto pick = [&](auto&& matches) {
        for (const TLanguage& language : m_languages)
            if (!chosen && matches(language.id))
                chosen = &language;
    };
    pick([&](uint16_t id) { return id == languageId; });
    pick([&](uint16_t id) { return platform::primaryLanguageId(id) == platform::primaryLanguageId(languageId); });
    pick([](uint16_t id) { return id == 0x809; });
    if (!chosen)
        return 1;

    // Without decodeLinesAtLoad, the id is set before loading and survives a failed load. With it,
    // the id is set only at the next line after success.
    if (!m_options.decodeLinesAtLoad)
        m_languageId = chosen->id;
    if (!LoadLanguageFile(chosen->file))
        return 1;
    m_languageId = chosen->id;
    if (notify)
        NotifyTextsChanged();
    return 0;
}

bool TUiTextHandler::LoadLanguageFile(const QString& path)
{
    QStringList lines;
    if (!platform::IniFile::readLines(path, lines))
        return false;
    if (m_options.decodeLinesAtLoad)
        for (QString& line : lines)
            line = Decode(line);
    auto file = std::make_unique<platform::IniFile>();
    file->parseLines(lines);
    // The file is parsed outside the lock; only the swap is guarded, so lookups wait only for the
    // pointer exchange.
    std::lock_guard lock(m_lock);
    m_current = std::move(file);
    return true;
}

void TUiTextHandler::SetTextsChangedNotifier(std::function<void()> notifier) { m_notifier = std::move(notifier); }

void TUiTextHandler::NotifyTextsChanged()
{
    if (m_notifier)
        m_notifier();
}

QString TUiTextHandler::GetText(const QString& section, const QString& key, const QString& defaultText) const
{
    std::lock_guard lock(m_lock);
    if (!m_current)
        return defaultText;
    if (m_options.decodeLinesAtLoad)
        return m_current->readString(section, key, defaultText);
    // Here the default text is decoded too, since it goes through Decode with a stored value.
    return Decode(m_current->readString(section, key, defaultText));
}

QString TUiTextHandler::GetCultureName() const { return platform::cultureNameForLanguageId(m_languageId); }

QString TUiTextHandler::GetLanguageCode() const
{
    const auto entry = std::find_if(m_languages.begin(), m_languages.end(),
                                    [this](const TLanguage& language) { return language.id == m_languageId; });
    return entry == m_languages.end() ? QString() : entry->code;
}

QString TUiTextHandler::Decode(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end is kept. Decoding runs left to right, so the characters
        // "\\n" become a backslash followed by "n", not a backslash and a newline.
        if (c == u'\\' && i + 1 < value.size()) {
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
