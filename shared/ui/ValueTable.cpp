/*
 * Caches per-form label lookups for static tables of value rows, fills those labels from a text
 * function the caller gives, sets localized captions on named controls and creates table cells.
 * TValueTable builds one TLabelLookup from its rows' label names, and Refresh fetches each row's
 * label through it by row index before writing the text.
 */
#include "shared/ui/ValueTable.h"

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"

#include <QAbstractButton>
#include <QLabel>

namespace ui {

QLabel* TLabelLookup::Get(const QWidget* form, size_t i)
{
    // Sized lazily on the first call; i must be below the number of names.
    if (m_labels.empty()) {
        m_labels.resize(m_names.size());
        m_looked.resize(m_names.size());
    }
    // QPointer becomes null once its label is destroyed, so with lookAgain a removed or late label
    // is searched for again. Without lookAgain, a name found missing stays null.
    if (!m_looked[i] || (m_lookAgain && !m_labels[i])) {
        m_looked[i] = true;
        m_labels[i] = form->findChild<QLabel*>(m_names[i]);
    }
    return m_labels[i];
}

namespace {
// Converts each row's null-terminated UTF-16 label name, in row order, so name i belongs to row i.
std::vector<QString> LabelNames(const TValueRow* rows, size_t count)
{
    std::vector<QString> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i)
        names.push_back(QString::fromUtf16(rows[i].label));
    return names;
}
} // namespace

TValueTable::TValueTable(const TValueRow* rows, size_t count, bool lookAgain)
    : m_rows(rows), m_count(count), m_labels(LabelNames(rows, count), lookAgain)
{
}

void TValueTable::Refresh(const QWidget* form, const TText& text)
{
    for (size_t i = 0; i < m_count; ++i)
        if (QLabel* label = m_labels.Get(form, i))
            label->setText(text(m_rows[i]));
}

void LoadCaptions(const QWidget* root, const TCaptionRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const TCaptionRow& row = rows[i];
        const QString text = UiText(QString::fromLatin1(row.section), QString::fromLatin1(row.key),
                                    QString::fromUtf8(row.englishDefault));
        // Null entries fill the unused slots of the six. A found control that is neither a label
        // nor a button is left as it is.
        for (const char16_t* name : row.controls) {
            if (!name)
                continue;
            QObject* control = root->findChild<QObject*>(QString::fromUtf16(name));
            if (auto* label = qobject_cast<QLabel*>(control))
                label->setText(text);
            else if (auto* button = qobject_cast<QAbstractButton*>(control))
                button->setText(text);
        }
    }
}

QLabel* TableLabel(QWidget* parent, const QString& name, const QString& style, const QRect& place,
                   const QString& text, bool bold)
{
    // The label is created and placed by MakeLabel; only the font and text are set here.
    QLabel* label = MakeLabel(parent, name, style, place, Qt::AlignCenter);
    SetFont(label, QStringLiteral("Arial"), 12, bold);
    label->setText(text);
    return label;
}

} // namespace ui
