#include "shared/ui/ValueTable.h"

#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/PageFrame.h"

#include <QAbstractButton>
#include <QLabel>

namespace ui {

void TValueTable::Refresh(const QWidget* form, const TText& text)
{
    if (!m_looked) {
        m_looked = true;
        m_labels.reserve(m_count);
        for (size_t i = 0; i < m_count; ++i)
            m_labels.emplace_back(form->findChild<QLabel*>(QString::fromUtf16(m_rows[i].label)));
    }
    for (size_t i = 0; i < m_count; ++i)
        if (QLabel* label = m_labels[i])
            label->setText(text(m_rows[i]));
}

void LoadCaptions(const QWidget* root, const TCaptionRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const TCaptionRow& row = rows[i];
        const QString text = UiText(QString::fromLatin1(row.section), QString::fromLatin1(row.key),
                                    QString::fromUtf8(row.englishDefault));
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
    QLabel* label = MakeLabel(parent, name, style, place, Qt::AlignCenter);
    SetFont(label, QStringLiteral("Arial"), 12, bold);
    label->setText(text);
    return label;
}

} // namespace ui
