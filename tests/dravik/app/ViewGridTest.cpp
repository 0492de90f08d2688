// The grid view on the simulated module bus: the callout's columns of state and measure lines, its place by the
// tile's row and column, closing and reopening it, the poll focus, commands, and the way back.
#include "tests/dravik/app/LiveViewFixture.h"

#include "dravik/app/ViewGrid.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"

#include <QLabel>
#include <QPushButton>

using namespace dravik;

namespace {

// The module types the tests place on the bus. Unit, Spec and SetValue take them as the type
// argument.
enum : int32_t {
    tInputs = 22,
    tBreaker = 23,
    tPosition = 24,
    tSpring = 25,
    tOutputs = 30,
    tCommands = 31,
    tContactor = 33,  // contacts and "Energize"
    tPulses = 34,
    tMeter = 35,
};

// Adds the grid form to the live view fixture. Each test reaches the grid through the list view
// with OpenGrid.
class ViewGridTest : public LiveViewFixture {
protected:
    void SetUp() override
    {
        LiveViewFixture::SetUp();
        // FindForm looks the form up by name. qobject_cast gives null if that form is not a
        // TViewGridForm, and the ASSERT then stops the test before any use of grid.
        grid = qobject_cast<TViewGridForm*>(ui::FindForm(kViewGridFormName));
        ASSERT_NE(grid, nullptr);
    }

    // The grid is only reached from the list view: that view is opened first, then its grid button
    // is clicked, and the main form's current page must then be the grid.
    void OpenGrid()
    {
        OpenView();
        Click(view->GridViewButton);
        ASSERT_EQ(mainForm->currentPage, grid);
    }

    // The lines shown in a column of the callout, top down.
    QStringList Column(int column) const
    {
        QStringList lines;
        // Columns are counted from 1, so Column(1) reads StateMeasureLabels[0]. Hidden labels are
        // skipped, so the list holds only the lines shown, in order, and is empty when a column
        // shows nothing.
        for (QLabel* label : grid->StateMeasureLabels[column - 1])
            if (!label->isHidden())
                lines << label->text();
        return lines;
    }

    // As ViewUntil, on the grid.
    bool GridUntil(const std::function<bool()>& done)
    {
        // Drives the grid's own timer slot rather than the list view's. The result tells whether
        // done held before RefreshUntil gave up.
        return RefreshUntil([this] { grid->UpdateTimerTimer(); }, done);
    }

    // Null until SetUp has found the form.
    TViewGridForm* grid = nullptr;
};

// Sets 1 to 4 sit at bus addresses 1 to 4. Grid tiles are indexed from 0 in that order, so case i
// below checks the tile of address i + 1.
TEST_F(ViewGridTest, TheCalloutsColumnsShareStateAndMeasureLines)
{
    // 1: state only. 2: the same with a meter. 3: a meter alone. 4: pulse counters alone.
    for (uint8_t address : {1, 2}) {
        // Module ids are derived from the address, e.g. address 2 gives 0x201 to 0x205, so the two
        // sets' modules never share an id.
        const uint64_t base = 0x100 * address;
        Unit(address, tBreaker, base + 1);
        Unit(address, tContactor, base + 2);
        Unit(address, tInputs, base + 3);
        Unit(address, tPosition, base + 4);
        Unit(address, tSpring, base + 5);
        SetValue(base + 1, tBreaker, "Closed", 1);
        // Set 1 reports two contacts and set 2 four, with contact 2 on in both. This gives two and
        // four contactor lines.
        SetValue(base + 2, tContactor, "Contacts", address == 1 ? 2 : 4);
        SetValue(base + 2, tContactor, "Contact 2", 1);
        SetValue(base + 4, tPosition, "Inserted", 1);
    }
    Unit(2, tMeter, 0x206);
    Unit(3, tMeter, 0x306);
    Unit(4, tPulses, 0x407);
    SetValue(0x306, tMeter, "I1", 12);
    SetValue(0x306, tMeter, "Q", 7);
    SetValue(0x407, tPulses, "Unit 1", 1);
    SetValue(0x407, tPulses, "Weight 1", 200);
    // The 32-bit counter is written as two raw words, high word first, so its value is 5. With
    // weight 200 at 0.01 and unit 1 that is 2.00 × 5 = 10.00 kWh, as case 4 expects. Input 3 keeps
    // unit, weight and counter at zero and shows 0.00 Wh.
    Bus().setValues(0x407, AreaOf(Spec(tPulses, "Counter 1").Register),
                    RegisterAddressOf(Spec(tPulses, "Counter 1").Register), {0, 5});
    SetValue(0x407, tPulses, "Unit 2", 20);  // beyond the grid's units
    OpenGrid();

    const QStringList stateColumn1 =
        Strings({"Circuit state : CLOSED", "Contactor state 1 : OFF", "Contactor state 2 : ON"});
    const QStringList stateColumn2 =
        Strings({"Input state 1 : OFF", "Input state 2 : OFF", "Input state 3 : OFF", "Breaker position : INSERTED",
                 "Spring state : -"});
    struct Case {
        const char* what;
        QStringList column1, column2;
    };
    // In case 2, set 2 has ten state lines, but column 1 shows only the first eight of them.
    // Column 2 holds the meter's seven measures.
    const Case cases[] = {
        {"state only", stateColumn1, stateColumn2},
        {"ten state lines and measures",
         Strings({"Circuit state : CLOSED", "Contactor state 1 : OFF", "Contactor state 2 : ON",
                  "Contactor state 3 : OFF", "Contactor state 4 : OFF", "Input state 1 : OFF", "Input state 2 : OFF",
                  "Input state 3 : OFF"}),
         Strings({"Ea+ : 0 kWh", "P : 0.00 kW", "I1 : 0.000 A", "I2 : 0.000 A", "I3 : 0.000 A", "Er+ : 0 kvarh",
                  "Q : 0.00 kvar"})},
        {"measures only",
         Strings({"Ea+ : 0 kWh", "P : 0.00 kW", "I1 : 12.000 A", "I2 : 0.000 A", "I3 : 0.000 A"}),
         Strings({"Er+ : 0 kvarh", "Q : 7.00 kvar"})},
        {"pulse counters only",
         Strings({"Energy Input 1 : 10.00 kWh", "Energy Input 2 : -", "Energy Input 3 : 0.00 Wh"}),
         {}},
    };
    // GridUntil's result is not checked. If the columns never settle, the EXPECTs below report the
    // mismatch with the case's name.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        grid->GridBox->SetItemIndex(i);
        GridUntil([&] { return Column(1) == c.column1 && Column(2) == c.column2; });
        EXPECT_EQ(Column(1), c.column1) << c.what;
        EXPECT_EQ(Column(2), c.column2) << c.what;
    }
}

// A contactor holds four contacts at most, whatever its count register says.
TEST_F(ViewGridTest, AContactCountAboveFourShowsFourContacts)
{
    Unit(1, tContactor, 0x101);
    // 65535 stands for any count above four. Only contact 4 is on, so the fourth line must read ON
    // while none beyond it appears.
    SetValue(0x101, tContactor, "Contacts", 65535);
    SetValue(0x101, tContactor, "Contact 4", 1);
    OpenGrid();
    grid->GridBox->SetItemIndex(0);
    const QStringList expected = Strings({"Contactor state 1 : OFF", "Contactor state 2 : OFF",
                                          "Contactor state 3 : OFF", "Contactor state 4 : ON"});
    GridUntil([&] { return Column(1) == expected; });
    EXPECT_EQ(Column(1), expected);
}

// Tiles of rows 0 and 1 open the callout below them, rows 2 and 3 above; the pointer's tip lies on the tile.
TEST_F(ViewGridTest, TheCalloutStandsBesideItsTile)
{
    // Sixteen sets fill the grid four tiles to a row.
    for (uint8_t address = 1; address <= 16; ++address)
        AddSet(QStringLiteral("Set %1").arg(address), address, {tBreaker});
    OpenGrid();
    ASSERT_EQ(grid->GridBox->Count(), 16);
    for (int index = 0; index < 16; ++index) {
        // For example, index 9 is row 2, column 1: the callout must stand above the tile with
        // position Bottom and offset 0.
        const int row = index / 4, column = index % 4;
        grid->GridBox->SetItemIndex(index);
        ui::CalloutPanel* callout = grid->DetailsCalloutPanel;
        ASSERT_TRUE(callout->isVisibleTo(grid)) << index;
        EXPECT_EQ(callout->CalloutPosition(), row < 2 ? ui::CalloutPosition::Top : ui::CalloutPosition::Bottom);
        EXPECT_EQ(ui::StyleLookup(callout), row < 2 ? QStringLiteral("CalloutPanelGridViewTopStyle")
                                                    : QStringLiteral("CalloutPanelGridViewBottomStyle"));
        // The pointer is shifted 10 inward on the outer columns (+10 on column 0, -10 on column 3)
        // and is centred on columns 1 and 2.
        EXPECT_EQ(callout->CalloutOffset(), column == 0 ? 10 : column == 3 ? -10 : 0) << index;
        const ui::ListBoxItem* tile = grid->GridBox->ItemAt(index);
        const QRect tileRect(tile->mapTo(grid->vgScene, QPoint(0, 0)), tile->size());
        // Tip and tile are both mapped into vgScene, so they are compared in one coordinate space.
        const QPoint tip = callout->mapTo(grid->vgScene, callout->CalloutTip());
        EXPECT_TRUE(tileRect.contains(tip)) << "tile " << index << " tip " << tip.x() << ',' << tip.y();
        // The callout overlaps its tile by 10. Below a tile, its top is 10 above the tile's bottom
        // edge. Above a tile, its bottom edge is 10 below the tile's top.
        EXPECT_EQ(row < 2 ? callout->y() : callout->geometry().bottom() + 1,
                  row < 2 ? tileRect.bottom() + 1 - 10 : tileRect.y() + 10)
            << index;
        EXPECT_EQ(grid->CalloutCaptionLabel->text(), QStringLiteral("Set %1").arg(index + 1));
    }
}

// A group name as long as the tester's is cut at its end with "\u2026" on its tile and in its callout's title and
// shows whole in their hints; a short one shows whole, with no hint.
TEST_F(ViewGridTest, ANameTooWideForItsTileOrCalloutIsCutAtTheEndAndWholeInTheHint)
{
    const struct {
        QString name;
        bool cut;
    } names[] = {{QStringLiteral("Pump"), false}, {LongName(true).left(60), true}, {LongName(false).left(300), true}};
    uint8_t address = 1;
    for (const auto& n : names)
        AddSet(n.name, address++, {tBreaker});
    OpenGrid();
    ASSERT_EQ(grid->GridBox->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << names[i].name.size() << " characters");
        grid->GridBox->SetItemIndex(i);
        const ui::ListBoxItem* tile = grid->GridBox->ItemAt(i);
        const auto* name = qobject_cast<const QLabel*>(tile->FindBinding(QStringLiteral("name")));
        ASSERT_NE(name, nullptr);
        // The tile's hint is its own toolTip. The caption check takes the label alone, since the
        // label carries its own hint.
        ExpectFittedLabel(name, tile->toolTip(), names[i].name, names[i].cut);
        ExpectFittedLabel(grid->CalloutCaptionLabel, names[i].name, names[i].cut);
    }
}

TEST_F(ViewGridTest, ClosingTheCalloutClearsTheFocusAndItsTileOpensItAgain)
{
    Unit(1, tBreaker, 0x11);
    Unit(2, tBreaker, 0x21);
    OpenGrid();
    // Masks holds one list per set. With no tile selected, both stay 0 while the update timer
    // keeps running.
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0}, {0}})) << "no tile selected";
    EXPECT_TRUE(grid->UpdateTimer->isActive());
    // The tiles' icons still follow the field.
    EXPECT_TRUE(GridUntil([&] { return grid->GridBox->ItemAt(1)->BindingVisible(QStringLiteral("commstatus")); }));

    grid->GridBox->SetItemIndex(1);
    // Selecting the second tile sets only that set's mask.
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0}, {7}}));
    Click(grid->CalloutCloseButton);
    EXPECT_FALSE(grid->DetailsCalloutPanel->isVisibleTo(grid));
    // Closing deselects the tile and returns every mask to 0.
    EXPECT_EQ(grid->GridBox->ItemIndex(), -1);
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0}, {0}}));

    // The tile selected before: a click on its face opens the callout again.
    grid->GridBox->SetItemIndex(1);
    // Selected and closed again, tile 1 is the last selected one while its callout is hidden. The
    // click on its face must then reopen the callout and restore its mask.
    Click(grid->CalloutCloseButton);
    grid->TileBackgroundClick(grid->GridBox->ItemAt(1));
    EXPECT_TRUE(grid->DetailsCalloutPanel->isVisibleTo(grid));
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{0}, {7}}));
}

TEST_F(ViewGridTest, CommandsOfTheCallout)
{
    const uint64_t commands = 0x12, contactor = 0x13, outputs = 0x14;
    Unit(1, tBreaker, 0x11);
    // The breaker's commands come from the tCommands module, not the tBreaker one. The tBreaker
    // module supplies only the Closed state that makes the button read Open.
    TModule* breaker = Unit(1, tCommands, commands);
    Unit(1, tContactor, contactor);
    TModule* out = Unit(1, tOutputs, outputs);
    SetValue(0x11, tBreaker, "Closed", 1);
    SetValue(outputs, tOutputs, "Output 2", 1);
    OpenGrid();
    grid->GridBox->SetItemIndex(0);
    for (QWidget* cell : {grid->CommandBreakerLayout, grid->CommandContactorLayout, grid->CommandGeneric1Layout,
                          grid->CommandGeneric2Layout})
        EXPECT_TRUE(cell->isVisibleTo(grid)) << cell->objectName().toStdString();
    // Generic 2 is the fourth of four equal cells, starting at three quarters of the row's width.
    EXPECT_EQ(grid->CommandGeneric2Layout->x(), 3 * grid->CommandGridLayout->width() / 4);
    // The clicks wait until the outputs and the command have been read, so the button text and the
    // check boxes reflect the field.
    ASSERT_TRUE(GridUntil([&] { return Valid(out, "Output 2") && Valid(breaker, "Open"); }));
    EXPECT_EQ(grid->CommandBreakerButton->text(), QStringLiteral("Open"));

    Click(grid->CommandBreakerButton);
    EXPECT_EQ(Requests(1, tCommands, "Open", 5), 1) << "a breaker with state feedback: true";
    EXPECT_EQ(Value(commands, tCommands, "Open"), 1);
    Click(grid->CommandContactorCheckBox);
    EXPECT_EQ(Value(contactor, tContactor, "Energize"), 1);
    Click(grid->CommandGeneric1CheckBox);
    EXPECT_EQ(Value(outputs, tOutputs, "Output 1"), 1);
    // Output 2 was read as 1, so this click writes 0; each check box writes the opposite of what
    // was read.
    Click(grid->CommandGeneric2CheckBox);
    EXPECT_EQ(Value(outputs, tOutputs, "Output 2"), 0);
}

TEST_F(ViewGridTest, TheGridKeepsTheLoopUntilHome)
{
    Unit(1, tBreaker, 0x11);
    Unit(2, tInputs, 0x21);
    OpenGrid();
    // While the grid is shown, the list view's timer stays stopped; only the grid refreshes.
    EXPECT_FALSE(view->UpdateTimer->isActive());
    grid->GridBox->SetItemIndex(0);
    Click(grid->ListViewButton);
    EXPECT_EQ(mainForm->currentPage, view);
    // The communication thread is still alive after going back to the list, and the grid's tiles
    // are emptied.
    EXPECT_NE(ModuleSets.CommThread.load(), nullptr);
    EXPECT_EQ(grid->GridBox->Count(), 0);
    // Back on the list: its focus and its refresh again.
    EXPECT_EQ(Masks(), (QList<QList<uint32_t>>{{1}, {0}}));
    EXPECT_TRUE(view->UpdateTimer->isActive());

    Click(view->GridViewButton);
    Click(grid->BackButton);
    EXPECT_EQ(mainForm->currentPage, view);
    Click(view->GridViewButton);
    // Only Home ends the loop. The log line must appear exactly once after two page changes and
    // the final Home.
    Click(grid->HomeButton);
    EXPECT_EQ(mainForm->currentPage, menu);
    EXPECT_EQ(ModuleSets.CommThread.load(), nullptr);
    EXPECT_EQ(logLines().filter(QStringLiteral("END VARIABLES LOOP")).size(), 1);
}

} // namespace
