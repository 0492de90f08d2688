// Texts too wide for their place, as a user meets them: drawn cut at their end with "…" and whole in their hint,
// in a label, a closed combo box and the entries of its open list; the hint shows a name as it stands, whatever
// "<" it holds.

#include "shared/ui/Controls.h"
#include "shared/ui/FmtHint.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

const QString kShortName = QStringLiteral("Kitchen");
const QString kLongName = QStringLiteral("Main switchboard of the east wing, second floor, feeders 12 to 18 <spare>");

bool HintShown() { return TFormattedHintWindow::Current() && TFormattedHintWindow::Current()->isVisible(); }

// The texts widget draws, joined in the order it draws them.
QString DrawnText(QWidget& widget)
{
    QString all;
    for (const testsupport::DrawnText& piece :
         testsupport::DrawnTexts(widget, [&](QPainter& painter) { widget.render(&painter); }))
        all += piece.text;
    return all;
}

class FittedTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFormattedHintWindow::Install();
        // Away from the pointer, so the platform's own enter events stay out of the test.
        window.setGeometry(QCursor::pos().x() + 400, QCursor::pos().y() + 300, 400, 300);
    }
    void TearDown() override
    {
        // No hint carries over to the next test.
        if (TFormattedHintWindow* hint = TFormattedHintWindow::Current())
            hint->hide();
    }

    void Enter(QWidget* widget)
    {
        const QPoint at = widget->mapToGlobal(QPoint(3, 3));
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), at);
        QApplication::sendEvent(widget, &enter);
    }

    QWidget window;
};

TEST_F(FittedTextTest, ALabelsCutNameShowsWholeInItsHintTagsAndAll)
{
    auto* label = new QLabel(&window);
    label->setGeometry(10, 10, 150, 24);
    window.show();
    ASSERT_TRUE(ui::ShowFittedText(label, kLongName));
    ExpectFittedText(label->text(), label->toolTip(), kLongName, true);

    Enter(label);
    ASSERT_TRUE(testsupport::waitFor(HintShown));
    TFormattedHintWindow& hint = *TFormattedHintWindow::Current();
    EXPECT_EQ(hint.Caption(), kLongName);
    // "<spare>" is part of the name, not a tag: every character of it is drawn.
    ExpectHintWholeOnScreen(hint, WithoutBlanks(kLongName));

    // A control's own hint keeps its mark-up, also on a label that showed a cut name before (a table's cell reused).
    auto* button = new QLabel(QStringLiteral("Refresh"), &window);
    button->setGeometry(10, 50, 150, 24);
    button->show();
    for (QLabel* control : {button, label}) {
        control->setToolTip(QStringLiteral("Try <b>again</b>"));
        Enter(control);
        ASSERT_TRUE(testsupport::waitFor([&] { return HintShown() && hint.Caption() == control->toolTip(); }));
        ExpectHintWholeOnScreen(hint, QStringLiteral("Tryagain"));
        hint.hide();
    }
}

// A word-wrapping label keeps the lines its height holds; a word wider than the label, which it would draw unbroken
// past its edge, is cut there. A label not shown yet is measured in the font its style sheet gives it.
TEST_F(FittedTextTest, AWrappingLabelCutsAWordWiderThanItAndAnUnshownOneIsMeasuredInItsStylesFont)
{
    auto* wrapping = new QLabel(&window);
    wrapping->setWordWrap(true);
    wrapping->setGeometry(10, 10, 200, 2 * wrapping->fontMetrics().lineSpacing() + 4);
    auto* styled = new QLabel(&window);
    styled->setGeometry(10, 60, 200, 40);
    window.setStyleSheet(QStringLiteral("QLabel#styled { font-size: 30px; }"));
    styled->setObjectName(QStringLiteral("styled"));
    const QString word = LongName(false).left(300);
    const struct {
        QLabel* label;
        QString text;
        bool cut;
    } cases[] = {
        // First: the window was never shown.
        {styled, QStringLiteral("Kitchen and the east wing"), true},
        {styled, QStringLiteral("Kitchen"), false},
        {wrapping, QStringLiteral("Upgrading ") + word + QStringLiteral(" at address 1"), true},
        {wrapping, word, true},
        {wrapping, QStringLiteral("Upgrading Kitchen at address 1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        window.hide();
        ui::ShowFittedText(c.label, c.text);
        window.show();
        ExpectFittedLabel(c.label, c.text, c.cut);
    }
}

// A label of several lines cuts each line on its own: a long name keeps the line under it.
TEST_F(FittedTextTest, ALabelOfSeveralLinesCutsEachLineOnItsOwn)
{
    auto* label = new QLabel(&window);
    label->setGeometry(10, 10, 150, 40);
    window.show();
    struct Case {
        QString name;
        bool cut;
    };
    for (const Case& c : {Case {kShortName, false}, Case {kLongName, true}}) {
        SCOPED_TRACE(c.name.toStdString());
        const QString whole = c.name + QStringLiteral("\nKelm 40");
        EXPECT_EQ(ui::ShowFittedText(label, whole), c.cut);
        const QStringList lines = label->text().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        ExpectFittedText(lines[0], label->toolTip(), c.cut ? whole : c.name, c.cut);
        EXPECT_EQ(lines[1], QStringLiteral("Kelm 40"));
    }
}

TEST_F(FittedTextTest, AClosedComboBoxCutsAWideEntryAtItsEndAndShowsItWholeInItsHint)
{
    auto* box = new ui::StringComboBox(&window);
    box->setGeometry(10, 10, 160, 30);
    box->AddItem(kShortName);
    box->AddItem(kLongName);
    window.show();

    struct Case {
        int index;
        int width;
        bool cut;
    };
    for (const Case& c : {Case {0, 160, false}, Case {1, 160, true}, Case {1, 2000, false}, Case {0, 70, true}}) {
        SCOPED_TRACE(testing::Message() << "entry " << c.index << " in " << c.width << " pixels");
        box->resize(c.width, 30);
        box->SetItemIndex(c.index);
        const QString whole = box->currentText();
        ExpectFittedText(box->ShownText(), box->toolTip(), whole, c.cut);
        EXPECT_EQ(DrawnText(*box), box->ShownText());
    }

    // The page renaming the entry shown brings the hint up to date.
    box->resize(160, 30);
    box->SetItemIndex(0);
    box->SetItemText(0, kLongName + QStringLiteral(" (renamed)"));
    ExpectFittedText(box->ShownText(), box->toolTip(), kLongName + QStringLiteral(" (renamed)"), true);

    Enter(box);
    ASSERT_TRUE(testsupport::waitFor(HintShown));
    EXPECT_EQ(TFormattedHintWindow::Current()->Caption(), box->currentText());
}

TEST_F(FittedTextTest, AnOpenListCutsItsWideEntriesAtTheirEndEachWholeInItsOwnHint)
{
    auto* box = new ui::StringComboBox(&window);
    box->setGeometry(10, 10, 160, 30);
    box->AddItem(kShortName);
    box->AddItem(kLongName);
    box->AddHeading(kLongName, true);
    window.show();
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(testsupport::waitFor([&] { return list->isVisible(); }));
    // The list grows to its widest entry up to its screen's width: narrower here, as a name wider than the screen.
    list->window()->resize(200, list->window()->height());
    ASSERT_TRUE(testsupport::waitFor([&] { return list->viewport()->width() <= 200; }));

    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        const QRect entry = list->visualRect(list->model()->index(row, 0));
        QString drawn;
        for (const testsupport::DrawnText& piece : testsupport::DrawnTexts(
                 *list->viewport(), [&](QPainter& painter) { list->viewport()->render(&painter); }))
            if (entry.contains(piece.baseline.toPoint() - QPoint(0, 2)))
                drawn += piece.text;
        const QString whole = box->itemText(row);
        ASSERT_TRUE(drawn.endsWith(u'\u2026')) << drawn.toStdString();
        EXPECT_TRUE(whole.startsWith(drawn.chopped(1))) << drawn.toStdString();
    }

    const auto hover = [&](int row) {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
    };
    hover(1);
    ASSERT_TRUE(testsupport::waitFor(HintShown));
    EXPECT_EQ(TFormattedHintWindow::Current()->Caption(), kLongName);
    ExpectHintWholeOnScreen(*TFormattedHintWindow::Current(), WithoutBlanks(kLongName));

    // An entry that fits has no hint: the one shown goes.
    hover(0);
    EXPECT_FALSE(HintShown());
    EXPECT_FALSE(testsupport::waitFor(HintShown, std::chrono::milliseconds(3 * TFormattedHintWindow::kHintPause)));
    box->hidePopup();
}

} // namespace
