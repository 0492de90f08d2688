#pragma once

#include "platform/IniFile.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <set>
#include <tuple>

// The texts asked for while it lives (the observer it finds keeps seeing them), and which of them the English
// language file that a program ships does not hold as asked.
class AskedTexts {
public:
    AskedTexts()
    {
        m_next = SetUiTextObserver([this](const QString& section, const QString& key, const QString& english) {
            {
                std::lock_guard lock(m_mutex);
                m_asked.insert({section, key, english});
            }
            if (m_next)
                m_next(section, key, english);
        });
    }
    ~AskedTexts() { SetUiTextObserver(m_next); }
    AskedTexts(const AskedTexts&) = delete;
    AskedTexts& operator=(const AskedTexts&) = delete;

    // "section/key" of every text asked for that the file at path lacks or holds with another English text (blanks
    // around it aside, which no language file keeps); made up by the test are the texts that no file holds.
    using MadeUp = std::function<bool(const QString& section, const QString& key, const QString& english)>;
    QStringList NotInFile(const QString& path, const MadeUp& madeUp = {}) const
    {
        platform::IniFile file;
        if (!file.load(path))
            return {QStringLiteral("(no language file %1)").arg(path)};
        QStringList wrong;
        std::lock_guard lock(m_mutex);
        for (const auto& [section, key, english] : m_asked) {
            if (madeUp && madeUp(section, key, english))
                continue;
            QString expected = english;
            while (expected.endsWith(u' ') || expected.endsWith(u'\t'))
                expected.chop(1);
            while (expected.startsWith(u' ') || expected.startsWith(u'\t'))
                expected.remove(0, 1);
            if (!file.hasKey(section, key) || TUiTextHandler::Decode(file.readString(section, key)) != expected)
                wrong << section + u'/' + key;
        }
        wrong.sort();
        return wrong;
    }

private:
    UiTextObserver m_next;
    mutable std::mutex m_mutex;
    std::set<std::tuple<QString, QString, QString>> m_asked; // guarded by m_mutex
};
