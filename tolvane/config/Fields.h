#pragma once

#include "shared/ui/Controls.h"
#include "tolvane/shell/Page.h"

#include <QLabel>

#include <cstdint>

namespace tolvane {

// Combo-box entries whose object is an id (a panel board, a load, a group, a device) rather than a pointer.
inline const void* IdObject(int32_t id) { return reinterpret_cast<const void*>(intptr_t(id)); }

// The index of the entry whose object is that id, -1 when none has it.
inline int IndexOfObject(const ui::StringComboBox* box, intptr_t object)
{
    for (int i = 0; i < box->count(); ++i)
        if (reinterpret_cast<intptr_t>(box->ItemObject(i)) == object)
            return i;
    return -1;
}

// The id carried by the selected entry (0 without a selection).
inline int32_t SelectedId(const ui::StringComboBox* box)
{
    return int32_t(reinterpret_cast<intptr_t>(box->ItemObject(box->ItemIndex())));
}

// The settings fields of the configuration pages: a caption in Arial 14, a text box in Arial 16, a combo box.
inline QLabel* FieldLabel(QWidget* parent, const QString& name, const QRect& place)
{
    QLabel* label = MakeLabel(parent, name, QStringLiteral("LabelStyle"), place);
    ui::SetFont(label, QStringLiteral("Arial"), 14);
    return label;
}

inline ui::TextBox* FieldText(QWidget* parent, const QString& name, const QRect& place)
{
    auto* box = MakeControl<ui::TextBox>(parent, name, QStringLiteral("TextBoxStyle"), place);
    ui::SetFont(box, QStringLiteral("Arial"), 16);
    return box;
}

inline ui::StringComboBox* FieldCombo(QWidget* parent, const QString& name, const QRect& place)
{
    return MakeControl<ui::StringComboBox>(parent, name, QStringLiteral("ComboBoxStyle"), place);
}

} // namespace tolvane
