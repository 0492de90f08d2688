#pragma once

// Reading and driving the filter and device list that the detail and maintenance pages share.

#include "tests/tolvane/shell/ShellFixture.h"
#include "shared/ui/ListBox.h"

#include <QComboBox>
#include <QStringList>
#include <gtest/gtest.h>

namespace tolvane {

namespace devicelist {

// The binding of every entry, in list order ("name" or "auxtext").
inline QStringList Bindings(const ui::ListBox* list, const char* binding)
{
    QStringList texts;
    for (int i = 0; i < list->Count(); ++i)
        texts << list->ItemAt(i)->Binding(QString::fromLatin1(binding));
    return texts;
}

inline QStringList ComboTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The user's choice of a filter entry by its text.
inline void ChooseText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    Choose(box, index);
}

// Selects the entry of the device named name, as a click would.
inline void SelectName(ui::ListBox* list, const QString& name)
{
    const int index = int(Bindings(list, "name").indexOf(name));
    ASSERT_GE(index, 0) << name.toStdString();
    list->SetItemIndex(index);
}

} // namespace devicelist

} // namespace tolvane
