// How a module set shows on its list item and its tile: the bindings each style offers, the function icons side by
// side in their row, the communication icon.
#include "dravik/app/PageStyles.h"
#include "dravik/app/SetItems.h"
#include "dravik/field/ModelTables.h"
#include "tests/dravik/field/ModuleFixture.h"

#include "shared/ui/ListBox.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using dravik::TModuleSet;

// Bindings that the list row and the grid tile must both offer.
const QStringList kSharedBindings = {
    QStringLiteral("name"),         QStringLiteral("address"),         QStringLiteral("lightbutton"),
    QStringLiteral("commstatus"),   QStringLiteral("breakerstate"),    QStringLiteral("functions"),
    QStringLiteral("functionstate"), QStringLiteral("functioncommand"), QStringLiteral("functionmeasure"),
    QStringLiteral("linked"),
};

class SetItemsTest : public ModuleFixture {
protected:
    // Page styles are declared before any item is given a style. The list is a narrow single
    // column; the grid has four columns of 211 by 121 items.
    SetItemsTest()
    {
        dravik::DeclarePageStyles();
        list.resize(320, 400);
        grid.resize(900, 400);
        grid.SetColumns(4);
        grid.SetItemSize({211, 121});
    }

    // A model type of the catalogue whose capabilities have bits in word n and in no other of the first four.
    static int32_t TypeWithOnlyWord(int n)
    {
        // Walks the models named by the flag table, skipping types the catalogue lacks. It returns
        // the first model with bits in word n and none in the other three of words 0 to 3, or -1
        // if there is none.
        const dravik::TModelTableIndexes& indexes = dravik::ModelTableIndexes();
        for (uint32_t i = 0; i < indexes.FlagCount; ++i) {
            const dravik::TModuleModel* model = dravik::ModuleModels.FindByType(indexes.Flags[i].ModelType);
            if (!model)
                continue;
            bool only = model->GetCapabilities(n) != 0;
            for (int other = 0; other < 4 && only; ++other)
                only = other == n || model->GetCapabilities(other) == 0;
            if (only)
                return model->ModelType;
        }
        return -1;
    }

    ui::ListBoxItem* Item(ui::ListBox& box, const QString& style)
    {
        // The item is parented to the box, so the box owns and deletes it.
        auto* item = new ui::ListBoxItem(&box);
        item->SetStyleName(style);
        return item;
    }

    ui::ListBox list;
    ui::ListBox grid;
};

TEST_F(SetItemsTest, EachStyleOffersTheBindingsOfASet)
{
    ui::ListBoxItem* row = Item(list, dravik::kSetListItemStyle);
    ui::ListBoxItem* tile = Item(grid, dravik::kSetGridItemStyle);
    ui::ListBoxItem* add = Item(grid, dravik::kSetGridAddStyle);
    for (const QString& binding : kSharedBindings) {
        EXPECT_TRUE(row->HasBinding(binding)) << binding.toStdString();
        EXPECT_TRUE(tile->HasBinding(binding)) << binding.toStdString();
    }
    EXPECT_TRUE(row->HasBinding(QStringLiteral("arrow")));
    for (const char* binding : {"editbutton", "deletebutton", "background"})
        EXPECT_TRUE(tile->HasBinding(QString::fromLatin1(binding))) << binding;
    EXPECT_FALSE(tile->HasBinding(QStringLiteral("arrow")));
    EXPECT_TRUE(add->HasBinding(QStringLiteral("background")));
    EXPECT_TRUE(add->HasBinding(QStringLiteral("text")));

    // Parts of the one style never leave the other's item.
    for (const ui::ListBoxItem* item : {row, tile})
        for (QWidget* part : item->findChildren<QWidget*>())
            EXPECT_TRUE(item->rect().contains(part->mapTo(item, part->rect().bottomRight())))
                << item->StyleName().toStdString() << ' ' << part->objectName().toStdString();
}

TEST_F(SetItemsTest, FunctionIconsStandSideBySideInARowOfTheirWidth)
{
    // Word 0 gives a state function, word 1 a command and words 2 and 3 a measure. Word 3 may have
    // no model of its own, so its case falls back to word 2.
    const int32_t state = TypeWithOnlyWord(0);
    const int32_t command = TypeWithOnlyWord(1);
    const int32_t measure2 = TypeWithOnlyWord(2);
    const int32_t measure3 = TypeWithOnlyWord(3);
    ASSERT_GE(state, 0);
    ASSERT_GE(command, 0);
    ASSERT_GE(measure2, 0);

    struct Case {
        std::vector<int32_t> types;
        bool linked;
        QStringList shown; // in their order from the left
    };
    // Icons always appear in the order state, command, measure, linked, whatever the order of the
    // modules. For example, {measure2, state} puts state at x 0 and measure at x 30.
    const std::vector<Case> cases = {
        {{}, false, {}},
        {{command}, false, {QStringLiteral("functioncommand")}},
        {{measure2, state}, false, {QStringLiteral("functionstate"), QStringLiteral("functionmeasure")}},
        {{command, state}, true,
         {QStringLiteral("functionstate"), QStringLiteral("functioncommand"), QStringLiteral("linked")}},
        {{measure3 >= 0 ? measure3 : measure2}, false, {QStringLiteral("functionmeasure")}},
    };
    const QStringList icons = {QStringLiteral("functionstate"), QStringLiteral("functioncommand"),
                               QStringLiteral("functionmeasure"), QStringLiteral("linked")};
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a new set at address 11 + n. n is incremented before the checks, so
        // failure messages count cases from 1.
        TModuleSet* set = AddSet(QStringLiteral("Set %1").arg(n), uint8_t(11 + n));
        ++n;
        for (int32_t type : c.types)
            set->AddModule(NewModule(type));
        // The link runs from the first module to the last. In the linked case these are the
        // command and state modules.
        if (c.linked) {
            auto* link = new dravik::TModulesLink;
            link->Trigger = set->Modules.front();
            link->Action = set->Modules.back();
            dravik::ModuleSets.AddLink(link);
        }
        // The same set is checked on a fresh list row and on a fresh grid tile.
        for (ui::ListBoxItem* item : {Item(list, dravik::kSetListItemStyle), Item(grid, dravik::kSetGridItemStyle)}) {
            dravik::ShowSetFunctions(item, *set);
            for (const QString& icon : icons) {
                const int place = int(c.shown.indexOf(icon));
                EXPECT_EQ(item->BindingVisible(icon), place >= 0) << icon.toStdString() << " of case " << n;
                if (place >= 0) {
                    // Icons are 30 pixels wide and packed from the left. The functions row is 30
                    // times the number shown, so it is 0 when none is shown.
                    EXPECT_EQ(item->FindBinding(icon)->x(), 30 * place) << icon.toStdString();
                }
            }
            EXPECT_EQ(item->FindBinding(QStringLiteral("functions"))->width(), 30 * c.shown.size());
        }
    }
}

TEST_F(SetItemsTest, CommunicationIconFollowsTheSetsState)
{
    ui::ListBoxItem* item = Item(list, dravik::kSetListItemStyle);
    // The item is selected, so the check at the end sees the selected look.
    list.SetItemIndex(0);
    struct Case {
        int status;
        bool visible;
        QString style;
    };
    // Status 1 is OK and 2 is a fault. Status 0 hides the icon but keeps the style it last had.
    const Case cases[] = {
        {1, true, QStringLiteral("IconCommunicationOk")},
        {2, true, QStringLiteral("IconCommunicationKo")},
        {0, false, QStringLiteral("IconCommunicationKo")}, // hidden, its last look kept
        {1, true, QStringLiteral("IconCommunicationOk")},
    };
    for (const Case& c : cases) {
        dravik::ShowCommStatus(item, c.status);
        EXPECT_EQ(item->BindingVisible(QStringLiteral("commstatus")), c.visible) << c.status;
        EXPECT_EQ(item->BindingStyle(QStringLiteral("commstatus")), c.style) << c.status;
    }
    // The selected entry's icon keeps the selected look across a change of style.
    EXPECT_TRUE(item->FindBinding(QStringLiteral("commstatus"))->property("selectedLook").toBool());
}

} // namespace
