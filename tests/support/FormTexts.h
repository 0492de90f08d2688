#pragma once

// What the user reads on a form, and the checks that every text with an English text shows it without a language
// file, and comes from the file once one is loaded.

#include "platform/IniFile.h"
#include "shared/UiTextHandler.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <map>

// Every text of a form's controls, by where the control stands below root ("MainLayout/NameLabel", an unnamed
// control as "QLabel#3" by its place among its siblings): labels, buttons and tab headers, combo box and list
// entries ("ModelComboBox[2]"). Hidden controls too: another tab or state shows them.
using FormTextMap = std::map<QString, QString>;

struct FormTextWalk {
    const QWidget* root = nullptr;
    QSet<const QWidget*> skipped;
    bool visibleOnly = false;
};

inline void CollectFormTexts(const QWidget* widget, const QString& where, const FormTextWalk& walk, FormTextMap& texts)
{
    if (walk.skipped.contains(widget) || (walk.visibleOnly && widget != walk.root && !widget->isVisibleTo(walk.root)))
        return;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        texts[where] = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        texts[where] = button->text();
    else if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        for (int i = 0; i < combo->count(); ++i)
            texts[where + QStringLiteral("[%1]").arg(i)] = combo->itemText(i);
    else if (const auto* list = qobject_cast<const QListWidget*>(widget))
        for (int i = 0; i < list->count(); ++i)
            texts[where + QStringLiteral("[%1]").arg(i)] = list->item(i)->text();
    const QObjectList& children = widget->children();
    for (int i = 0; i < children.size(); ++i) {
        const auto* child = qobject_cast<const QWidget*>(children[i]);
        if (!child)
            continue;
        const QString name = child->objectName().isEmpty()
                               ? QString::fromLatin1(child->metaObject()->className()) + u'#' + QString::number(i)
                               : child->objectName();
        CollectFormTexts(child, where.isEmpty() ? name : where + u'/' + name, walk, texts);
    }
}

inline FormTextMap FormTexts(const QWidget* root)
{
    FormTextMap texts;
    CollectFormTexts(root, QString(), {root, {}, false}, texts);
    return texts;
}

// The texts the user sees: hidden controls left out, and skipped ones with everything inside them (controls that
// keep their design texts in every language).
inline FormTextMap VisibleFormTexts(const QWidget* root, const QSet<const QWidget*>& skipped)
{
    FormTextMap texts;
    CollectFormTexts(root, QString(), {root, skipped, true}, texts);
    return texts;
}

// The texts of a language file as a user reads them (escapes decoded, no blanks around), without its
// identification; empty when the file cannot be read.
inline QSet<QString> LanguageFileTexts(const QString& path)
{
    QStringList lines;
    if (!platform::IniFile::readLines(path, lines))
        return {};
    QSet<QString> texts;
    bool identification = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            identification = trimmed.compare(QStringLiteral("[Identification]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!identification && equals > 0)
            texts.insert(TUiTextHandler::Decode(line.mid(equals + 1)).trimmed());
    }
    texts.remove(QString());
    return texts;
}

// Writes a copy of a language file, under another name and language id, whose every text stands between the
// marks (formats keep their conversions); false when either file cannot be used.
inline constexpr char16_t kTextMarkOpen = u'\u2039';
inline constexpr char16_t kTextMarkClose = u'\u203A';
inline bool WriteMarkedLanguageFile(const QString& englishPath, const QString& markedPath, const QString& name,
                                    uint16_t languageId)
{
    QStringList lines;
    if (!platform::IniFile::readLines(englishPath, lines))
        return false;
    QString out;
    bool identification = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'['))
            identification = trimmed.compare(QStringLiteral("[Identification]"), Qt::CaseInsensitive) == 0;
        const qsizetype equals = line.indexOf(u'=');
        if (identification && line.startsWith(QStringLiteral("LanguageName="), Qt::CaseInsensitive))
            out += QStringLiteral("LanguageName=") + name;
        else if (identification && line.startsWith(QStringLiteral("LanguageId="), Qt::CaseInsensitive))
            out += QStringLiteral("LanguageId=") + QString::number(languageId);
        else if (!identification && equals > 0 && !trimmed.startsWith(u'['))
            out += line.left(equals + 1) + kTextMarkOpen + line.mid(equals + 1).trimmed() + kTextMarkClose;
        else
            out += line;
        out += u'\n';
    }
    QFile file(markedPath);
    return file.open(QIODevice::WriteOnly) && file.write(out.toUtf8()) >= 0;
}

// "where: 'shown' instead of 'English'" for every control whose English text (taken with the English file
// loaded) the form without a file does not show; blanks around a text aside, which a language file cannot keep.
inline QStringList TextsMissingWithoutFile(const FormTextMap& withoutFile, const FormTextMap& english)
{
    QStringList missing;
    for (const auto& [where, text] : english) {
        const auto found = withoutFile.find(where);
        const QString shown = found == withoutFile.end() ? QString() : found->second.trimmed();
        if (!text.trimmed().isEmpty() && shown != text.trimmed())
            missing << QStringLiteral("%1: '%2' instead of '%3'").arg(where, shown, text.trimmed());
    }
    return missing;
}

// "where: 'text'" for every control that, with the marked file loaded, still shows a text of the English file
// unmarked: a text put there once and never read again from the language file. A text without a letter ("-",
// "+") reads alike in every language and is taken for a design text.
inline QStringList TextsNotFromFile(const FormTextMap& marked, const QSet<QString>& englishTexts)
{
    QStringList kept;
    for (const auto& [where, text] : marked)
        if (!text.contains(kTextMarkOpen) && englishTexts.contains(text.trimmed())
            && std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
            kept << QStringLiteral("%1: '%2'").arg(where, text);
    return kept;
}
