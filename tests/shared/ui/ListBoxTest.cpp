// The list box as a grid of tiles, and the parts of an entry's style that take clicks.
#include "shared/ui/ListBox.h"
#include "tests/support/PageChecks.h"
#include "tests/support/PageDriving.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <iterator>
#include <vector>

namespace {

using ui::kFill;
using ui::PartKind;
using ui::StylePart;

// A tile: a face that takes the clicks no button takes, a label that lets them through, a button, a check box and
// a row whose trigger the page plays.
const StylePart kTile[] = {
    {u"background", PartKind::Icon, u"", 4, 4, kFill, kFill, 0, false, 0, u"", true, true},
    {u"name", PartKind::Text, u"", 10, 10, 120, 20},
    {u"editbutton", PartKind::Button, u"", 10, 80, 38, 30},
    {u"lightbutton", PartKind::CheckBox, u"", 60, 80, 30, 30},
    {u"functions", PartKind::Group, u"", 10, 40, 120, 22},
    {u"caption", PartKind::Text, u"functions", 0, 0, kFill, 22},
};
const ui::StyleDecl kStyles[] = {{u"TestTileStyle", kTile, std::size(kTile)}};

struct Click {
    ui::ListBoxItem* item;
    QString part;
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::DeclareStyles(kStyles, std::size(kStyles));
        list.resize(900, 400);
        list.SetColumns(4);
        list.SetItemSize({211, 121});
        for (int i = 0; i < 6; ++i) {
            auto* item = new ui::ListBoxItem(&list);
            item->SetStyleName(QStringLiteral("TestTileStyle"));
            item->SetBinding(QStringLiteral("name"), QString::number(i));
        }
        QObject::connect(&list, &ui::ListBox::PartClicked, [this](ui::ListBoxItem* item, const QString& part) {
            clicks.push_back({item, part});
            checkedAtClick = item->BindingChecked(QStringLiteral("lightbutton"));
        });
        list.show();
    }

    ui::ListBox list;
    std::vector<Click> clicks;
    bool checkedAtClick = false;
};

TEST_F(GridTest, TilesFillRowsAndFollowTheirSize)
{
    struct Case {
        int columns;
        QSize size;
        int index;
        QPoint place;
        int contentHeight;
    };
    const Case cases[] = {
        {4, {211, 121}, 0, {0, 0}, 242},
        {4, {211, 121}, 3, {633, 0}, 242},
        {4, {211, 121}, 5, {211, 121}, 242},
        {4, {211, 123}, 5, {211, 123}, 246}, // the live view's taller tiles
        {1, {0, 78}, 5, {0, 390}, 468},      // a list: entries as wide as the list
    };
    for (const Case& c : cases) {
        list.SetColumns(c.columns);
        list.SetItemSize(c.size);
        const QSize size = list.ItemSize();
        ui::ListBoxItem* item = list.ItemAt(c.index);
        EXPECT_EQ(item->pos(), c.place) << c.columns << " columns, entry " << c.index;
        EXPECT_EQ(item->size(), size);
        EXPECT_EQ(list.widget()->height(), c.contentHeight);
        // A filling part keeps its margin on both sides at every size.
        EXPECT_EQ(item->FindBinding(QStringLiteral("background"))->geometry(),
                  QRect(4, 4, size.width() - 8, size.height() - 8));
    }
    EXPECT_EQ(list.ItemSize().width(), list.viewport()->width());
}

TEST_F(GridTest, ArrowKeysMoveByTileAndByRow)
{
    const auto press = [this](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&list, &event);
        return list.ItemIndex();
    };
    EXPECT_EQ(press(Qt::Key_Right), 0); // nothing selected: forward steps begin at the first tile
    EXPECT_EQ(press(Qt::Key_Down), 4);
    EXPECT_EQ(press(Qt::Key_Right), 5);
    EXPECT_EQ(press(Qt::Key_Right), 5); // past the last tile: stays
    EXPECT_EQ(press(Qt::Key_Down), 5);  // no row below
    EXPECT_EQ(press(Qt::Key_Up), 1);
    EXPECT_EQ(press(Qt::Key_Left), 0);
    EXPECT_EQ(press(Qt::Key_Up), 0);
}

TEST_F(GridTest, FaceSelectsAndClicksButtonsClickWithoutSelecting)
{
    ui::ListBoxItem* second = list.ItemAt(1);
    int changes = 0;
    QObject::connect(&list, &ui::ListBox::Changed, [&changes] { ++changes; });

    ClickAt(second, {100, 20}); // on the name, which lets the click through to the face
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, second);
    EXPECT_EQ(clicks[0].part, QStringLiteral("background"));

    ui::ListBoxItem* third = list.ItemAt(2);
    ClickAt(third, {20, 90});
    EXPECT_EQ(list.ItemIndex(), 1) << "a button takes its click: the tile is not selected";
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1].item, third);
    EXPECT_EQ(clicks[1].part, QStringLiteral("editbutton"));

    // A check box part clicks while its mark is the old one, then toggles.
    ClickAt(third, {70, 90});
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[2].part, QStringLiteral("lightbutton"));
    EXPECT_FALSE(checkedAtClick);
    EXPECT_TRUE(third->BindingChecked(QStringLiteral("lightbutton")));

    // A disabled tile takes no click and is not selected.
    ui::ListBoxItem* fourth = list.ItemAt(3);
    fourth->setEnabled(false);
    ClickAt(fourth, {100, 20});
    ClickAt(fourth, {20, 90});
    EXPECT_EQ(clicks.size(), 3u);
    EXPECT_EQ(list.ItemIndex(), 1);
}

TEST_F(GridTest, AReleaseOutsideTheFaceIsNoClick)
{
    QWidget* face = list.ItemAt(0)->FindBinding(QStringLiteral("background"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(face, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(500, 50), QPointF(500, 50), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(face, &release);
    EXPECT_EQ(list.ItemIndex(), 0) << "the press selects";
    EXPECT_TRUE(clicks.empty());
}

TEST_F(GridTest, TextsOfButtonPartsAndPlayedTriggersEnd)
{
    ui::ListBoxItem* item = list.ItemAt(0);
    item->SetBinding(QStringLiteral("editbutton"), QStringLiteral("Edit"));
    EXPECT_EQ(item->Binding(QStringLiteral("editbutton")), QStringLiteral("Edit"));

    item->PlayTrigger(QStringLiteral("functions"), "IsSelected");
    QWidget* row = item->FindBinding(QStringLiteral("functions"));
    EXPECT_TRUE(row->property("IsSelected").toBool());
    EXPECT_TRUE(testsupport::waitFor([row] { return !row->property("IsSelected").toBool(); }));
    item->PlayTrigger(QStringLiteral("nosuchpart"), "IsSelected"); // nothing to play
}

// A list of hundreds of entries shows (and so builds and styles) only those in or next to its view; scrolling, a
// selection or a step of the keys brings the others; an entry the page hid stays hidden wherever the list scrolls.
TEST(LongListTest, OnlyTheEntriesNearTheViewAreShown)
{
    ui::DeclareStyles(kStyles, std::size(kStyles));
    ui::ListBox list;
    list.resize(320, 400);
    list.SetItemHeight(78);
    list.BeginUpdate();
    for (int i = 0; i < 300; ++i) {
        auto* item = new ui::ListBoxItem(&list);
        item->SetStyleName(QStringLiteral("TestTileStyle"));
        item->SetBinding(QStringLiteral("name"), QString::number(i));
    }
    list.ItemAt(2)->setVisible(false);
    list.ItemAt(250)->setVisible(false);
    list.EndUpdate();
    list.show();

    const auto shown = [&list](int index) {
        ui::ListBoxItem* item = list.ItemAt(index);
        return item->isVisible() && item->FindBinding(QStringLiteral("name"))->isVisible();
    };
    const auto styled = [&list](int index) {
        return list.ItemAt(index)->FindBinding(QStringLiteral("name"))->testAttribute(Qt::WA_WState_Polished);
    };
    // An entry asked for a part builds its parts even out of view.
    EXPECT_TRUE(list.ItemAt(150)->FindBinding(QStringLiteral("name")));
    EXPECT_TRUE(list.ItemAt(150)->PartsBuilt());
    EXPECT_FALSE(list.ItemAt(150)->isVisible());
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_TRUE(shown(i)) << i;
    EXPECT_FALSE(shown(2)) << "hidden by the page";
    // What the page sets and reads of an entry far out of view holds before its parts are built, and after.
    ui::ListBoxItem* far = list.ItemAt(200);
    far->SetBindingVisible(QStringLiteral("EditButton"), false);
    EXPECT_TRUE(far->SetBindingStyle(QStringLiteral("caption"), QStringLiteral("CaptionRedStyle")));
    EXPECT_FALSE(far->SetBindingStyle(QStringLiteral("caption"), QStringLiteral("CaptionRedStyle")));
    EXPECT_FALSE(far->SetBindingStyle(QStringLiteral("nosuchpart"), QStringLiteral("CaptionRedStyle")));
    far->SetBinding(QStringLiteral("background"), QStringLiteral("no text on an icon"));
    // A name too wide for its part is measured and cut as its entry is built, not before.
    const QString wide = QStringLiteral("Main switchboard of the east wing, second floor");
    ui::ListBoxItem* named = list.ItemAt(201);
    named->SetFittedBinding(QStringLiteral("name"), wide);
    list.ItemAt(202)->SetFittedBinding(QStringLiteral("name"), QStringLiteral("Kitchen"));
    EXPECT_FALSE(named->PartsBuilt());
    EXPECT_EQ(named->Binding(QStringLiteral("name")), wide);
    for (int i : {20, 200, 299}) {
        EXPECT_FALSE(list.ItemAt(i)->isVisible()) << i;
        EXPECT_FALSE(list.ItemAt(i)->PartsBuilt()) << i;
        EXPECT_EQ(list.ItemAt(i)->Binding(QStringLiteral("Name")), QString::number(i));
    }
    EXPECT_FALSE(far->BindingVisible(QStringLiteral("editbutton")));
    EXPECT_TRUE(far->BindingVisible(QStringLiteral("lightbutton")));
    EXPECT_EQ(far->BindingStyle(QStringLiteral("caption")), QStringLiteral("CaptionRedStyle"));
    EXPECT_EQ(far->Binding(QStringLiteral("background")), QString());
    EXPECT_FALSE(far->PartsBuilt()) << "reading builds nothing";

    list.SetVScrollPos(200 * 78);
    EXPECT_TRUE(shown(200));
    EXPECT_TRUE(styled(200));
    EXPECT_EQ(far->Binding(QStringLiteral("name")), QStringLiteral("200"));
    EXPECT_TRUE(far->FindBinding(QStringLiteral("editbutton"))->isHidden());
    EXPECT_TRUE(far->FindBinding(QStringLiteral("lightbutton"))->isVisible());
    EXPECT_EQ(far->BindingStyle(QStringLiteral("caption")), QStringLiteral("CaptionRedStyle"));
    EXPECT_EQ(ui::StyleLookup(far->FindBinding(QStringLiteral("caption"))), QStringLiteral("CaptionRedStyle"));
    EXPECT_EQ(far->FindBinding(QStringLiteral("caption"))->parentWidget(), far->FindBinding(QStringLiteral("functions")));
    EXPECT_EQ(far->FindBinding(QStringLiteral("background"))->geometry(), QRect(4, 4, far->width() - 8, 70));
    EXPECT_FALSE(list.ItemAt(0)->isVisible()) << "left the view";
    ASSERT_TRUE(named->PartsBuilt());
    ExpectFittedText(named->Binding(QStringLiteral("name")), named->toolTip(), wide, true);
    ExpectFittedText(list.ItemAt(202)->Binding(QStringLiteral("name")), list.ItemAt(202)->toolTip(),
                     QStringLiteral("Kitchen"), false);

    list.SetItemIndex(299);
    EXPECT_TRUE(shown(299)) << "a selection scrolls to its entry";
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    for (int i = 0; i < 49; ++i)
        QApplication::sendEvent(&list, &up);
    EXPECT_EQ(list.ItemIndex(), 250);
    EXPECT_FALSE(list.ItemAt(250)->isVisible()) << "the page's hiding holds in view";
    EXPECT_TRUE(shown(251));
    list.ItemAt(250)->setVisible(true);
    EXPECT_TRUE(shown(250)) << "and so does its showing";

    list.SetVScrollPos(0);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(2)) << "still hidden by the page";
    EXPECT_FALSE(list.ItemAt(250)->isVisible());
    list.SetVScrollPos(250 * 78);
    EXPECT_TRUE(shown(250)) << "shown by the page, back in view";
}

} // namespace

// A style applied again replaces its parts, a group with the parts it holds; none is touched once freed.
TEST(StylePartsTest, ApplyingAgainReplacesEveryPartGroupsWithTheirChildren)
{
    ui::DeclareStyles(kStyles, std::size(kStyles));
    QWidget host;
    host.resize(211, 121);
    for (int round = 0; round < 20; ++round) {
        ui::ApplyStyleParts(&host, QStringLiteral("TestTileStyle"));
        const QPointer<QWidget> group = ui::FindStylePart(&host, QStringLiteral("functions"));
        const QPointer<QWidget> inGroup = ui::FindStylePart(&host, QStringLiteral("caption"));
        ASSERT_TRUE(group && inGroup);
        EXPECT_EQ(inGroup->parentWidget(), group.data());
        ui::ApplyStyleParts(&host, round % 2 ? QStringLiteral("TestTileStyle") : QString());
        EXPECT_TRUE(group.isNull());
        EXPECT_TRUE(inGroup.isNull());
    }
    ui::ApplyStyleParts(&host, QString());
    EXPECT_EQ(ui::FindStylePart(&host, QStringLiteral("name")), nullptr);
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
}
