#pragma once

// The modules page opened the user's way (from the module sets page) on the editor's fixture.
#include "tests/dravik/editor/EditorFixture.h"

#include "dravik/app/EditorPages.h"
#include "dravik/editor/ModSets.h"
#include "dravik/editor/Modules.h"
#include "dravik/field/Module.h"
#include "dravik/field/Variable.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLabel>

inline const QString kConfirmLeave = QStringLiteral("You have unsaved changes.\n\nAre you sure you want to leave this page?");

// The model types of the modules the list shows, top to bottom.
inline std::vector<int32_t> Shown(const ui::ListBox* box)
{
    std::vector<int32_t> shown;
    for (int i = 0; i < box->Count(); ++i)
        shown.push_back(ui::TagObject<dravik::TModule>(box->ItemAt(i))->ModelType());
    return shown;
}

inline QString DisplayName(int32_t type) { return dravik::ModuleModels.FindByType(type)->GetDisplayName(); }

class ModulesFixture : public EditorFixture {
public:
    ModulesFixture()
    {
        sets = qobject_cast<dravik::TModuleSetsForm*>(dravik::FindForm(dravik::kModuleSetsFormName));
        page = qobject_cast<dravik::TModulesForm*>(dravik::FindForm(dravik::kModulesFormName));
    }

    void SetUp() override
    {
        ASSERT_NE(sets, nullptr);
        ASSERT_NE(page, nullptr);
    }

    // The way the user comes: the module sets page, the set chosen there, its Modules button.
    void OpenPage(const dravik::TModuleSet* set, bool online = false)
    {
        sets->Open(online);
        mainForm->ShowPage(sets->vgScene);
        for (int i = 0; i < sets->ListBox->Count(); ++i)
            if (ui::TagObject<dravik::TModuleSet>(sets->ListBox->ItemAt(i)) == set)
                sets->ListBox->SetItemIndex(i);
        Click(sets->ModulesButton);
        ASSERT_EQ(mainForm->currentPage, page);
    }

    void ChooseAdd()
    {
        Click(page->AddButton);
        ASSERT_TRUE(page->AddPopup->isVisible());
        ClickAt(page->AddListBoxItem, page->AddListBoxItem->rect().center());
    }

    dravik::TModuleSetsForm* sets = nullptr;
    dravik::TModulesForm* page = nullptr;
    Popups popups;
};
