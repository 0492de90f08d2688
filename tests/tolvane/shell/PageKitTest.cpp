// The page kit: controls that behave as the pages expect, the page frame, list placement, device icons and
// embedded panels.
#include "ShellFixture.h"

#include "shared/UiText.h"

#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/shell/ListPage.h"
#include "tolvane/shell/PanelForm.h"
#include "tolvane/shell/SensorIcons.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QLabel>
#include <QTimer>

using namespace tolvane;

namespace {

// Counts a control's change signal.
struct Counter {
    int count = 0;
    void operator()() { ++count; }
};

} // namespace

// Each case: what the page or the user does, and how many change signals the control must raise for it, where
// the stock widget would raise another number.
TEST(PageControls, RaiseTheirChangeHandlersAsThePagesExpect)
{
    // scope is the parent of every control the cases create, so they all live until the test ends.
    QWidget scope;
    struct Case {
        const char* what;
        std::function<int(QWidget&)> run; // returns the signals counted
        int expected;
    };
    // Selects index 1 before connecting, so the selection made while building the box is not
    // counted. Only Changed signals raised inside act are returned.
    const auto combo = [](QWidget& scope, const std::function<void(ui::StringComboBox&)>& act) {
        auto* box = new ui::StringComboBox(&scope);
        box->AddItem(QStringLiteral("a"));
        box->AddItem(QStringLiteral("b"));
        box->SetItemIndex(1);
        int n = 0;
        QObject::connect(box, &ui::StringComboBox::Changed, [&n] { ++n; });
        act(*box);
        return n;
    };
    // Setting the already selected index again, or -1, still raises one Changed. Clear and
    // SetItemText raise none.
    const Case cases[] = {
        {"combo: page sets the selected index again", [&](QWidget& w) { return combo(w, [](auto& b) { b.SetItemIndex(1); }); }, 1},
        {"combo: page sets -1", [&](QWidget& w) { return combo(w, [](auto& b) { b.SetItemIndex(-1); }); }, 1},
        {"combo: user chooses", [&](QWidget& w) { return combo(w, [](auto& b) { Choose(&b, 0); }); }, 1},
        {"combo: clear", [&](QWidget& w) { return combo(w, [](auto& b) { b.Clear(); }); }, 0},
        {"combo: text replaced in place", [&](QWidget& w) { return combo(w, [](auto& b) { b.SetItemText(1, QStringLiteral("c")); }); }, 0},
        {"spin: page sets a value", [](QWidget& w) {
             auto* box = new ui::SpinBox(&w);
             box->setRange(5, 10);
             int n = 0;
             QObject::connect(box, &ui::SpinBox::Changed, [&n] { ++n; });
             // 0 lies below the range 5..10, so the value must be clamped to 5 without a signal.
             // Any other value adds 100, which makes the count miss the expected 0.
             box->SetValue(0);
             return n + (box->value() == 5 ? 0 : 100);
         }, 0},
        {"spin: user steps", [](QWidget& w) {
             auto* box = new ui::SpinBox(&w);
             int n = 0;
             QObject::connect(box, &ui::SpinBox::Changed, [&n] { ++n; });
             box->stepUp();
             return n;
         }, 1},
        {"text: page sets the text", [](QWidget& w) {
             auto* box = new ui::TextBox(&w);
             int n = 0;
             QObject::connect(box, &ui::TextBox::ChangeTracking, [&n] { ++n; });
             // Text set by the page raises no ChangeTracking, while each typed key raises one, as
             // the next case counts.
             box->setText(QStringLiteral("x"));
             return n;
         }, 0},
        {"text: user types two keys", [](QWidget& w) {
             auto* box = new ui::TextBox(&w);
             int n = 0;
             QObject::connect(box, &ui::TextBox::ChangeTracking, [&n] { ++n; });
             Type(box, QStringLiteral("ab"));
             return n;
         }, 2},
        {"command check box: click leaves the mark", [](QWidget& w) {
             auto* box = new ui::CommandCheckBox(&w);
             int n = 0;
             QObject::connect(box, &ui::CommandCheckBox::Clicked, [&n] { ++n; });
             box->click();
             // The click must raise Clicked but leave the box unchecked; being checked adds 100 to
             // fail the case.
             return n + (box->isChecked() ? 100 : 0);
         }, 1},
        {"stay-down button: second click keeps it pressed", [](QWidget& w) {
             auto* button = new ui::StayDownButton(&w);
             button->click();
             button->click();
             return button->IsPressed() ? 1 : 0;
         }, 1},
        {"calendar: page sets the date", [](QWidget& w) {
             auto* box = new ui::CalendarBox(&w);
             int n = 0;
             QObject::connect(box, &ui::CalendarBox::Changed, [&n] { ++n; });
             // Unlike the text and spin boxes, the calendar raises Changed for a date the page
             // sets.
             box->setDate(QDate(2026, 3, 1));
             return n;
         }, 1},
        {"radio: checking one unchecks its named group only", [](QWidget& w) {
             // Radio buttons group by the name string: a and b share "g", and other is alone in
             // "h". Clicking b must uncheck a, raising one Changed, and leave other checked; each
             // breach adds 100.
             auto* a = new ui::RadioButton(QStringLiteral("g"), &w);
             auto* b = new ui::RadioButton(QStringLiteral("g"), &w);
             auto* other = new ui::RadioButton(QStringLiteral("h"), &w);
             a->setChecked(true);
             other->setChecked(true);
             int n = 0;
             QObject::connect(a, &ui::RadioButton::Changed, [&n] { ++n; });
             b->click();
             return n + (a->isChecked() ? 100 : 0) + (other->isChecked() ? 0 : 100);
         }, 1},
        {"radio: a click on the checked one leaves it checked", [](QWidget& w) {
             auto* a = new ui::RadioButton(QStringLiteral("g"), &w);
             a->setChecked(true);
             int n = 0;
             QObject::connect(a, &ui::RadioButton::Changed, [&n] { ++n; });
             a->click();
             return n + (a->isChecked() ? 0 : 100);
         }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(scope), c.expected) << c.what;
}

TEST(PageControls, CheckBoxTellsTheUsersChangeFromThePages)
{
    ui::CheckBox box;
    QList<bool> byUser;
    QObject::connect(&box, &ui::CheckBox::Changed, [&byUser](bool user) { byUser.append(user); });
    box.setChecked(true);
    box.click();
    box.setChecked(false); // already unchecked: no change
    // setChecked(true) reports false and the click that unchecks reports true. The final
    // setChecked(false) finds the box already unchecked, so it adds nothing.
    EXPECT_EQ(byUser, (QList<bool>{false, true}));
}

TEST(PageControls, TextBoxFilterHoldsForPasteToo)
{
    ui::TextBox box;
    box.SetFilterChar(QStringLiteral("0123456789."));
    box.setMaxLength(5);
    QGuiApplication::clipboard()->setText(QStringLiteral("1a2.b"));
    box.paste();
    // The filter also applies to pasted text: from "1a2.b" the letters are dropped, leaving "12.".
    EXPECT_EQ(box.text(), QStringLiteral("12."));
    Type(&box, QStringLiteral("x34"));
    // The x is refused and 3 and 4 are taken, so "12.34" now fills the maximum length of 5.
    EXPECT_EQ(box.text(), QStringLiteral("12.34"));
    Type(&box, QStringLiteral("5"));
    EXPECT_EQ(box.text(), QStringLiteral("12.34")) << "the length limit holds";
}

// A combo box whose list opens below it with entries of a fixed height, as the page style sheet makes it.
TEST(PageControls, DropDownListOpensBelowTheBoxWithItsEntryHeight)
{
    QWidget scope;
    // combobox-popup: 0 is the Qt style sheet property that opens the list as a drop-down below
    // the box instead of over the current item.
    scope.setStyleSheet(QStringLiteral("QComboBox[dropDown=\"true\"] { combobox-popup: 0; }"));
    auto* box = new ui::StringComboBox(&scope);
    box->setGeometry(10, 40, 178, 30);
    for (const char* text : {"a", "b", "c", "d"})
        box->AddItem(QString::fromLatin1(text));
    box->SetDropDown(QStringLiteral("ComboListboxStyle"), 26);
    // Index 2 is selected, so a list placed over the current item would start above the box. The
    // check at 566 therefore fails unless the list opens below it.
    box->SetItemIndex(2);
    scope.resize(300, 300);
    scope.show();
    box->showPopup();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(popup->isVisible());
    // The box's bottom edge in screen coordinates, with one pixel of tolerance.
    EXPECT_GE(popup->geometry().top(), box->mapToGlobal(QPoint(0, box->height())).y() - 1);
    EXPECT_EQ(box->view()->visualRect(box->model()->index(1, 0)).height(), 26);
    EXPECT_EQ(ui::StyleLookup(box->view()), QStringLiteral("ComboListboxStyle"));
    box->hidePopup();
}

TEST(PageControls, ProgressBarFillsByItsRealRange)
{
    struct Case {
        double min, max, value, share;
    };
    // The share is the value's place in min..max, held within 0..1: 15 in 10..20 gives 0.5, and 20
    // in 0..10 gives 1. A negative value, an empty range 0..0, NaN and infinity all give 0.
    const Case cases[] = {
        {0, 100, 25, 0.25}, {10, 20, 15, 0.5}, {0, 10, 20, 1.0}, {0, 10, -5, 0.0},
        {0, 0, 5, 0.0},     {0, 10, std::nan(""), 0.0},        {0, 10, INFINITY, 0.0},
    };
    for (const Case& c : cases) {
        ui::ProgressBar bar;
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetValue(c.value);
        EXPECT_DOUBLE_EQ(bar.Share(), c.share) << c.min << " " << c.max << " " << c.value;
    }
}

TEST(PageControls, CalloutPointerByOffsetAndEdge)
{
    ui::CalloutPanel callout;
    callout.resize(200, 80);
    const struct {
        int offset;
        ui::CalloutPosition position;
        QPoint tip;
    } cases[] = {
        {30, ui::CalloutPosition::Bottom, {40, 80}},
        {-30, ui::CalloutPosition::Bottom, {160, 80}},
        {0, ui::CalloutPosition::Bottom, {100, 80}},
        {10, ui::CalloutPosition::Top, {20, 0}},
        {-10, ui::CalloutPosition::Top, {180, 0}},
        {0, ui::CalloutPosition::Top, {100, 0}},
    };
    for (const auto& c : cases) {
        callout.SetCallout(20, 10, c.offset);
        callout.SetCalloutPosition(c.position);
        EXPECT_EQ(callout.CalloutTip(), c.tip) << c.offset << " " << int(c.position);
    }
}

// A tab control of two levels: A (holding B1, B2) and C.
class TabTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        top = new ui::TabControl(&scope);
        a = top->AddTab(QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("ALayout"));
        c = top->AddTab(QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("CLayout"));
        // The second control is placed in A's item layout, which is what lets ParentTabItem and
        // SubTabControl find the link between the two levels.
        sub = new ui::TabControl(a->ItemLayout());
        b1 = sub->AddTab(QStringLiteral("B1"), QString(), QStringLiteral("B1Layout"));
        b2 = sub->AddTab(QStringLiteral("B2"), QString(), QStringLiteral("B2Layout"));
    }
    QWidget scope;
    ui::TabControl* top = nullptr;
    ui::TabControl* sub = nullptr;
    ui::TabItem *a = nullptr, *c = nullptr, *b1 = nullptr, *b2 = nullptr;
};

TEST_F(TabTree, LeafParentAndSelectionWalkTheTree)
{
    EXPECT_EQ(top->ItemIndex(), -1);
    // No active item and index -1: item 0 is selected and asked again, down to the leaf.
    EXPECT_EQ(ui::ActiveLeafTab(top), b1);
    EXPECT_EQ(ui::ParentTabItem(b2), a);
    EXPECT_EQ(ui::ParentTabItem(a), nullptr);
    EXPECT_EQ(ui::SubTabControl(a), sub);
    EXPECT_EQ(ui::SubTabControl(c), nullptr);
    // C is made active first, so selecting the leaf b2 must also switch the top control back to A.
    top->SetActiveItem(c);
    ui::SelectLeafTab(b2);
    EXPECT_EQ(top->ActiveItem(), a);
    EXPECT_EQ(ui::ActiveLeafTab(top), b2);
}

TEST_F(TabTree, AnItemIsShownWhileItAndEveryItemAboveItAreVisible)
{
    EXPECT_TRUE(ui::IsTabItemShown(b1));
    b2->SetItemVisible(false);
    EXPECT_FALSE(ui::IsTabItemShown(b2));
    a->SetItemVisible(false);
    // Hiding A leaves b1's own visibility flag set. IsTabItemShown also requires every item above
    // to be visible.
    EXPECT_TRUE(b1->IsItemVisible());
    EXPECT_FALSE(ui::IsTabItemShown(b1)) << "hidden with the item above it";
    EXPECT_TRUE(ui::IsTabItemShown(c));
    EXPECT_FALSE(ui::IsTabItemShown(nullptr));
}

TEST_F(TabTree, HidingAnItemNeverMovesTheSelection)
{
    top->SetItemIndex(1);
    int changes = 0;
    QObject::connect(top, &ui::TabControl::Changed, [&changes] { ++changes; });
    // C stays the active item while hidden, and hiding it raises no Changed. FirstVisibleTabItem
    // simply skips hidden items.
    c->SetItemVisible(false);
    EXPECT_EQ(top->ActiveItem(), c);
    EXPECT_EQ(ui::FirstVisibleTabItem(top), a);
    a->SetItemVisible(false);
    EXPECT_EQ(ui::FirstVisibleTabItem(top), nullptr);
    EXPECT_EQ(changes, 0);
    top->SetItemIndex(1); // the index already selected
    EXPECT_EQ(changes, 0);
}

TEST_F(TabTree, HiddenStyleHeadersTakeNoClick)
{
    top->SetItemIndex(0);
    // A header with the hidden style ignores clicks, while the same header with TabItemStyle takes
    // them again.
    ui::SetStyleLookup(c, QStringLiteral("TabItemHiddenStyle"));
    c->click();
    EXPECT_EQ(top->ActiveItem(), a);
    ui::SetStyleLookup(c, QStringLiteral("TabItemStyle"));
    c->click();
    EXPECT_EQ(top->ActiveItem(), c);
}

TEST(FocusMask, EachRulePicksItsTags)
{
    ui::Layout layout;
    auto* panel = new ui::Panel(&layout);
    // Each widget gets a tag, and each rule's expected mask is the OR of the tags it picks. The
    // tree is: layout holds panel (1, with styled 128 and label inner 16), label 4, gauge 34, and
    // group (64, holding deep 256).
    ui::SetTag(panel, 1);
    auto* styled = new ui::StyledPanel(panel);
    ui::SetTag(styled, 128);
    auto* label = new QLabel(&layout);
    ui::SetTag(label, 4);
    auto* inner = new QLabel(panel);
    ui::SetTag(inner, 16);
    auto* gauge = new ui::StyledPanel(&layout);
    ui::SetTag(gauge, 34);
    auto* group = new ui::Layout(&layout);
    ui::SetTag(group, 64);
    auto* deep = new ui::Panel(group);
    ui::SetTag(deep, 256);

    const struct {
        ui::FocusMaskRule rule;
        uint32_t mask;
    } cases[] = {
        {ui::FocusMaskRule::PanelsAndLayoutChildren, 1u | 128u | 4u | 34u | 64u | 256u},
        {ui::FocusMaskRule::PlainPanelsOnly, 1u | 256u},
        {ui::FocusMaskRule::DirectPanelsAndLayouts, 1u | 34u | 64u},
    };
    for (const auto& c : cases) {
        // The mask starts at 0 for each rule so that the picks of one rule do not carry into the
        // next.
        uint32_t mask = 0;
        ui::CollectFocusMask(&layout, mask, c.rule);
        EXPECT_EQ(mask, c.mask) << int(c.rule);
    }
}

namespace {

QStringList L(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

// The object a list entry's tag points to; only its name matters for placement.
struct TNamed {
    QString name;
};

// A list of entries whose Tags are named objects, in the given order.
std::vector<std::unique_ptr<TNamed>> Fill(ui::ListBox& list, const QStringList& names)
{
    // The returned vector owns the objects, so the caller must keep it for as long as the entries
    // point at them.
    std::vector<std::unique_ptr<TNamed>> objects;
    for (const QString& name : names) {
        objects.push_back(std::make_unique<TNamed>(TNamed{name}));
        auto* item = new ui::ListBoxItem(&list);
        ui::SetTagObject(item, objects.back().get());
    }
    return objects;
}

QStringList Names(const ui::ListBox& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(ui::TagObject<TNamed>(list.ItemAt(i))->name);
    return names;
}

} // namespace

TEST(ListPlacement, ByNameWithEqualNamesBeforeAndTheItemItself)
{
    struct Case {
        QStringList before;
        int moved;
        const char* newName;
        QStringList after;
    };
    // The moved entry goes before every entry whose name it precedes or equals, ignoring case. For
    // example, in a,c,e the first entry renamed d belongs before e, at index 2 counting itself.
    // Because it passes its own old place, it lands at index 1, giving c,d,e.
    const Case cases[] = {
        {L({"b", "d", "a"}), 2, "a", L({"a", "b", "d"})},          // appended, goes first
        {L({"b", "d", "z"}), 2, "z", L({"b", "d", "z"})},          // last stays last
        {L({"B", "d", "b"}), 2, "b", L({"b", "B", "d"})},          // equal name (any case) goes before
        {L({"a", "c", "e"}), 0, "d", L({"c", "d", "e"})},          // passing itself: one place less
        {L({"a", "c", "e"}), 1, "c", L({"a", "c", "e"})},          // renamed in place
    };
    for (const Case& c : cases) {
        ui::ListBox list;
        auto objects = Fill(list, c.before);
        // Only the object's name changes; PlaceByName must read the new name through the entry's
        // tag.
        objects[c.moved]->name = QString::fromLatin1(c.newName);
        PlaceByName<TNamed>(list.ItemAt(c.moved));
        EXPECT_EQ(Names(list), c.after) << c.before.join(u',').toStdString() << " moving " << c.moved;
    }
}

TEST(ListSelection, ChangesOnlyForANewIndexAndFollowsErasure)
{
    ui::ListBox list;
    auto objects = Fill(list, L({"a", "b", "c"}));
    int changes = 0;
    QObject::connect(&list, &ui::ListBox::Changed, [&changes] { ++changes; });
    list.SetItemIndex(2);
    list.SetItemIndex(2);
    // Selecting an index that is already selected raises no second Changed.
    EXPECT_EQ(changes, 1);
    delete list.ItemAt(2); // removal drops the selection silently
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(changes, 1);
    // Two entries remain, so the erased index 2 no longer exists and the new last entry, index 1,
    // is selected.
    ui::SelectAfterRemoval(&list, 2); // the erased last entry: the new last one
    EXPECT_EQ(list.ItemIndex(), 1);
    list.SetItemIndex(0);
    delete list.ItemAt(0);
    // After a and then b at index 0 are erased, index 0 still exists and holds b. Once the list is
    // empty, no entry is selected.
    ui::SelectAfterRemoval(&list, 0); // same index while it exists
    EXPECT_EQ(Names(list), L({"b"}));
    EXPECT_EQ(list.ItemIndex(), 0);
    delete list.ItemAt(0);
    ui::SelectAfterRemoval(&list, 0);
    EXPECT_EQ(list.ItemIndex(), -1);
}

TEST(ListSelection, CheckBoxesReportEveryChange)
{
    ui::ListBox list;
    list.SetShowCheckboxes(true);
    auto objects = Fill(list, L({"a", "b"}));
    QList<int> changed;
    QObject::connect(&list, &ui::ListBox::CheckChanged,
                     [&](ui::ListBoxItem* item) { changed.append(item->Index()); });
    list.ItemAt(1)->SetChecked(true);
    // The click goes to the entry's child widget named "checkbox", as a user's would. It unchecks
    // the entry set just before, and CheckChanged reports index 1 both times.
    list.ItemAt(1)->findChild<QAbstractButton*>(QStringLiteral("checkbox"))->click();
    EXPECT_EQ(changed, (QList<int>{1, 1}));
    EXPECT_FALSE(list.ItemAt(1)->IsChecked());
}

// Device icons: a gateway and a breaker behind it, states set as the communication thread would.
class SensorIconsTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        CreateForms();
        OpenDatabase();
        gateway = Plant().Gateway(QStringLiteral("gw"));
        // Item 0 of the list is the breaker and item 1 is the meter, since the devices are tagged
        // in that order.
        breaker = Plant().Device(gateway, QStringLiteral("breaker"), TPlant::kBreakerModel, 1);
        meter = Plant().Device(gateway, QStringLiteral("meter"), TPlant::kMeterModel, 2);
        ASSERT_TRUE(breaker && meter);
        for (TSensor* d : {breaker, meter}) {
            auto* item = new ui::ListBoxItem(&list);
            item->SetStyleName(QStringLiteral("ListItemSensorStyle"));
            ui::SetTagObject(item, d);
        }
    }
    TGateway* gateway = nullptr;
    TSensor* breaker = nullptr;
    TSensor* meter = nullptr;
    ui::ListBox list;
};

TEST_F(SensorIconsTest, CommunicationAndBreakerIconsFollowTheStates)
{
    struct Case {
        bool deviceSampled, gatewaySampled;
        int gatewayState, deviceState, configState;
        int breakerState; // -1: no value
        const char* comm;  // "" hidden
        const char* breaker;
    };
    // The communication icon is Off when either the device or the gateway is not sampled. It is Ko
    // when the gateway or device state is 2, and ConfigurationKo when the configuration state is
    // 2. It is Ok when all states are 1, and hidden when the device state is 0 under a working
    // gateway. The breaker icon shows 0 as opened, 1 as closed and 2 as tripped, and is hidden in
    // the rows with 3 or no value.
    const Case cases[] = {
        {false, true, 1, 1, 1, 1, "IconCommunicationOff", "IconBreakerClosed"},
        {true, false, 1, 1, 1, 0, "IconCommunicationOff", "IconBreakerOpened"},
        {true, true, 1, 1, 1, 2, "IconCommunicationOk", "IconBreakerTripped"},
        {true, true, 1, 1, 2, 3, "IconConfigurationKo", ""},
        {true, true, 1, 2, 1, -1, "IconCommunicationKo", ""},
        {true, true, 2, 0, 1, -1, "IconCommunicationKo", ""},
        {true, true, 1, 0, 1, -1, "", ""}, // not read yet
    };
    TVariable* state = breaker->GetVariable(QStringLiteral("State"));
    ASSERT_NE(state, nullptr);
    ui::ListBoxItem* item = list.ItemAt(0);
    // The same entry is reused for every row, so each row also checks that the icons change from
    // the previous row's.
    for (const Case& c : cases) {
        breaker->sampled = c.deviceSampled;
        gateway->sampled = c.gatewaySampled;
        gateway->commState = c.gatewayState;
        breaker->commState = c.deviceState;
        breaker->configState = c.configState;
        if (c.breakerState < 0)
            state->SetInvalid();
        else
            state->SetInt(c.breakerState);
        UpdateSensorIcons(*item);
        const QString comm = QString::fromLatin1(c.comm);
        EXPECT_EQ(item->BindingVisible(QStringLiteral("commstatus")), !comm.isEmpty()) << c.comm;
        if (!comm.isEmpty()) {
            EXPECT_EQ(item->BindingStyle(QStringLiteral("commstatus")), comm);
        }
        const QString shown = QString::fromLatin1(c.breaker);
        EXPECT_EQ(item->BindingVisible(QStringLiteral("breakerstate")), !shown.isEmpty()) << c.breaker;
        if (!shown.isEmpty()) {
            EXPECT_EQ(item->BindingStyle(QStringLiteral("breakerstate")), shown);
        }
    }
}

TEST_F(SensorIconsTest, NoStateVariableNoBreakerIconAndAnUnchangedRefreshStylesNothing)
{
    gateway->commState = 1;
    meter->commState = 1;
    meter->configState = 1;
    ui::ListBoxItem* item = list.ItemAt(1);
    list.SetItemIndex(1);
    // The meter has no State variable, so no breaker icon is shown. The entry is selected before
    // the update, so the changed communication icon gets the selected look.
    UpdateSensorIcons(*item);
    EXPECT_FALSE(item->BindingVisible(QStringLiteral("breakerstate")));
    QWidget* comm = item->FindBinding(QStringLiteral("commstatus"));
    EXPECT_TRUE(comm->property("selectedLook").toBool()) << "a changed icon of the selected entry looks selected";
    // UpdateSensorIcons returns the number of styles it applied: 0 when nothing changed, and 1
    // after the meter's communication state moves from 1 to 2.
    EXPECT_EQ(UpdateSensorIcons(*item), 0) << "a refresh that changes nothing applies no style";
    EXPECT_EQ(item->BindingStyle(QStringLiteral("commstatus")), QStringLiteral("IconCommunicationOk"));
    meter->commState = 2;
    EXPECT_EQ(UpdateSensorIcons(*item), 1);
    EXPECT_EQ(item->BindingStyle(QStringLiteral("commstatus")), QStringLiteral("IconCommunicationKo"));
}

// A list page and a device panel as the later pages build them, on the fixture's main window.
namespace {

class TTestListPage : public TListPage {
public:
    explicit TTestListPage(TMainForm& mainForm)
        : TListPage(mainForm, QStringLiteral("TestListForm"), QStringLiteral("RootSystemConfigStyle"),
                    QStringLiteral("Racks"), 3)
    {
        // The constructor's title must be replaced by LoadTexts, which reads HeaderTitle from the
        // page's section and falls back to "Panel boards".
        HeaderTitleLabel->setText(QStringLiteral("design title"));
        CreateDeleteTab();
    }
    void LoadTexts() override
    {
        TListPage::LoadTexts();
        HeaderTitleLabel->setText(UiText(Section(), QStringLiteral("HeaderTitle"), QStringLiteral("Panel boards")));
    }
    // The hooks only count calls, so the tests can tell when the main window runs them.
    void FormShow() override { ++shows; }
    void FormHide() override { ++hides; }
    int shows = 0;
    int hides = 0;
};

class TTestPanel : public TPanelForm {
public:
    explicit TTestPanel(TMainForm& mainForm)
        : TPanelForm(mainForm, QStringLiteral("TestPanelForm"), QStringLiteral("RootViewStyle"), QSize(462, 562))
    {
    }
    QList<intptr_t> shown;
    bool answer = true;

protected:
    void HandleMessage(TAppMessage& message) override
    {
        if (message.type() != kShowDeviceMessage)
            return;
        // The device arrives as wParam. The result is 1 only for a nonzero device while answer is
        // true, so a release with wParam 0 always answers 0.
        shown.append(message.wParam);
        // Where the panel stands while it is told: the host's layout, or back in its own form.
        inHostWhenTold = MainLayout->parentWidget() != Root;
        message.result = message.wParam != 0 && answer ? 1 : 0;
    }

public:
    bool inHostWhenTold = false;
};

} // namespace

class FrameTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        CreateForms();
        // The page is created after the fixture's forms, so CreateForm can apply the English texts
        // before the main window is shown.
        page = CreateForm<TTestListPage>(*mainForm);
        ShowMainWindow();
    }
    TTestListPage* page = nullptr;
};

// A fresh install has no language file and so sends no texts message: CreateForm applies the English texts.
TEST_F(FrameTest, EnglishTextsFromCreationAndAgainOnEveryTextsMessage)
{
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Panel boards"));
    EXPECT_EQ(page->BackButton->text(), QStringLiteral("back"));
    // The title is overwritten so that the texts message has to restore it.
    page->HeaderTitleLabel->setText(QStringLiteral("stale"));
    SendToAllForms(kTextsChangedMessage);
    EXPECT_EQ(page->HeaderTitleLabel->text(), QStringLiteral("Panel boards"));
}

TEST_F(FrameTest, TopIconMessagesReachHiddenPages)
{
    struct Case {
        intptr_t wParam, lParam;
        bool download, update;
    };
    const Case cases[] = {{0, 1, true, false}, {1, 1, true, true}, {2, 0, true, true},
                          {0, 0, false, true}, {1, 0, false, false}};
    // The page stays hidden throughout, so these rows show that hidden pages still act on the
    // message. The rows are the only mapping of wParam and lParam to the two icons that the test
    // fixes.
    ASSERT_TRUE(page->isHidden());
    for (const Case& c : cases) {
        SendToAllForms(kTopIconsMessage, c.wParam, c.lParam);
        EXPECT_EQ(!page->RemoteUpdateIconPanel->isHidden(), c.download) << c.wParam << "," << c.lParam;
        EXPECT_EQ(!page->SoftwareUpdateIconPanel->isHidden(), c.update) << c.wParam << "," << c.lParam;
    }
    SendToAllForms(kTopIconsMessage, 1, 1);
    // The state set while the page was hidden holds once the page is shown.
    mainForm->ShowPage(page->vgScene);
    EXPECT_TRUE(page->SoftwareUpdateIconPanel->isVisible());
}

TEST_F(FrameTest, SecondHintClearsWithTheFirstOnesPeriodAndAKeptHintStays)
{
    page->ShowHintLine(QStringLiteral("Saved"), true);
    EXPECT_TRUE(page->HintTimer->isActive());
    // Once part of the first period has run, a second hint must not start a new one.
    ASSERT_TRUE(testsupport::waitFor([&] { return page->HintTimer->remainingTime() <= 4900; }));
    page->ShowHintLine(QStringLiteral("Erased"), true);
    EXPECT_LE(page->HintTimer->remainingTime(), 4900) << "the running timer is not restarted";
    EXPECT_EQ(HintText(page), QStringLiteral("Erased"));
    // The timer slot is called directly rather than waited for. It clears the hint and stops the
    // timer.
    page->HintTimerTimer();
    EXPECT_EQ(HintText(page), QString());
    EXPECT_FALSE(page->HintTimer->isActive());

    // A hint shown with false is kept: no timer starts to clear it.
    page->ShowHintLine(QStringLiteral("Testing..."), false);
    EXPECT_FALSE(page->HintTimer->isActive());
    EXPECT_EQ(HintText(page), QStringLiteral("Testing..."));
}

TEST_F(FrameTest, HooksRunOnShowAndHideByTheMainWindowOnly)
{
    mainForm->ShowPage(page->vgScene);
    EXPECT_EQ(page->shows, 1);
    // Showing the current page again runs no hook.
    mainForm->ShowPage(page->vgScene); // already shown
    EXPECT_EQ(page->shows, 1);
    // Minimizing and restoring the window sends Qt show and hide events, but the page hooks must
    // not run for them.
    mainForm->showMinimized();
    mainForm->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->shows, 1);
    EXPECT_EQ(page->hides, 0);
    mainForm->ShowPage(menu->vgScene);
    EXPECT_EQ(page->hides, 1);
    EXPECT_TRUE(page->isHidden());
}

TEST_F(FrameTest, SaveErrorsShowThePagesFormatWithTheTextAsItsArgument)
{
    QString shown;
    // The popup handler is registered before RunSaving, because RunSaving shows the error popup
    // and waits until OK is pressed.
    OnNextPopup(mainForm.get(), [&](QDialog& popup) {
        shown = PopupText(popup);
        PressPopupButton(popup, "buttonOk");
    });
    const bool saved = page->RunSaving(QStringLiteral("An error occured saving panel board configuration.\n%s"),
                                       [] { throw TPageError(QStringLiteral("name 100% taken %s")); });
    EXPECT_FALSE(saved);
    // The text replaces the format's %s only once, and its own "100%" and "%s" come through
    // unchanged.
    EXPECT_EQ(shown, QStringLiteral("An error occured saving panel board configuration.\nname 100% taken %s"));
}

TEST_F(FrameTest, ListFillSelectsTheFirstItemOrEmptiesTheFieldsAndFollowsTheLimit)
{
    std::vector<std::unique_ptr<TNamed>> objects;
    QList<ui::ListBoxItem*> changes;
    struct Spy : QObject {};
    QObject::connect(page->ListBox, &ui::ListBox::Changed, [&] { changes.append(page->ListBox->Selected()); });
    page->FillList([&] { objects = Fill(*page->ListBox, L({"a", "b", "c"})); });
    // Filling the list selects the first entry.
    EXPECT_EQ(page->ListBox->ItemIndex(), 0);
    EXPECT_FALSE(page->AddButton->isEnabled()) << "limit 3 reached";
    delete page->ListBox->ItemAt(2);
    // The entry at index 2 is deleted before AfterErase, which then selects the new last entry,
    // index 1. With two entries left, the limit of 3 allows adding again.
    page->AfterErase(2, QStringLiteral("Erased"));
    EXPECT_EQ(page->ListBox->ItemIndex(), 1);
    EXPECT_TRUE(page->AddButton->isEnabled());
    EXPECT_EQ(HintText(page), QStringLiteral("Erased"));
    page->EmptyList();
    EXPECT_EQ(page->ListBox->Count(), 0);
}

TEST_F(FrameTest, BackOnTheDeleteTabReturnsToTheSettingsAndOnTabZeroToTheMenu)
{
    std::vector<std::unique_ptr<TNamed>> objects;
    mainForm->ShowPage(page->vgScene);
    page->FillList([&] { objects = Fill(*page->ListBox, L({"a"})); });
    // On the delete tab, the list and the add button are disabled until Back returns to tab 0.
    page->EnterDeleteTab();
    EXPECT_EQ(page->TabControl->ActiveItem(), page->DeleteTabItem);
    EXPECT_FALSE(page->ListBox->isEnabled());
    EXPECT_FALSE(page->AddButton->isEnabled());
    Click(page->BackButton);
    EXPECT_EQ(page->TabControl->ItemIndex(), 0);
    EXPECT_TRUE(page->ListBox->isEnabled());
    EXPECT_TRUE(page->AddButton->isEnabled());
    // The first Back only leaves the delete tab, so the page stays current; the second Back opens
    // the menu page.
    EXPECT_EQ(mainForm->currentPage, page);
    Click(page->BackButton);
    EXPECT_EQ(mainForm->currentPage, menu);
}

TEST_F(FrameTest, PanelHostEmbedsRetargetsAndGivesThePanelBack)
{
    auto* panel = CreateForm<TTestPanel>(*mainForm);
    ASSERT_EQ(FindPanelForm(QStringLiteral("testpanelform")), panel);
    ui::Layout host(page->vgScene);
    int deviceA = 0, deviceB = 0;
    {
        TPanelHost panels(&host);
        // Show moves the panel's MainLayout into the host and sends the show message with the
        // device's address as wParam. It returns the panel's answer, and the panel is already in
        // the host when it answers.
        EXPECT_EQ(panels.Show(panel, &deviceA), 1);
        EXPECT_EQ(panel->MainLayout->parentWidget(), &host);
        EXPECT_TRUE(panel->inHostWhenTold);
        EXPECT_EQ(panels.FormerParent(), panel->Root);
        panel->answer = false;
        EXPECT_EQ(panels.Show(panel, &deviceB), 0) << "the panel has nothing to show for that device";
        // Release sends the message with wParam 0 while the panel is still embedded, then moves
        // MainLayout back to Root.
        panels.Release();
        EXPECT_EQ(panel->MainLayout->parentWidget(), panel->Root);
        EXPECT_TRUE(panel->inHostWhenTold) << "told before it goes back";
        panels.Release(); // nothing embedded: nothing sent
    }
    // Only three messages arrive: the second Release and the end of panels' scope send nothing
    // once no panel is embedded.
    EXPECT_EQ(panel->shown, (QList<intptr_t>{reinterpret_cast<intptr_t>(&deviceA),
                                             reinterpret_cast<intptr_t>(&deviceB), 0}));
}
