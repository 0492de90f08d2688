// The real-number spin box and the text box's committed edits: what the page sets, what the user types or steps.
#include "shared/ui/Controls.h"
#include "tests/support/PageDriving.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace {

// Counts the box's two signals.
struct Signals {
    int tracking = 0;
    int changed = 0;
};

void Key(QWidget* box, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
}

void LeaveBox(QWidget* box)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
}

class RealSpinBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        box.SetRange(0, 100);
        box.SetDecimals(1);
        box.SetStep(0.1);
        QObject::connect(&box, &ui::RealSpinBox::Tracking, [this] { ++seen.tracking; });
        QObject::connect(&box, &ui::RealSpinBox::Changed, [this] { ++seen.changed; });
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Replaces the text as the user would: select all, then type.
    void TypeOver(const QString& text)
    {
        box.selectAll();
        Type(&box, text);
    }

    ui::RealSpinBox box;
    Signals seen;
};

struct SetCase {
    int decimals;
    double min, max, set;
    double value;
    const char* text;
};

TEST_F(RealSpinBoxTest, ThePagesSetIsClampedAndSilentAndOnlyItsTextRounded)
{
    const SetCase cases[] = {
        {0, 0, 6000, 12.9, 12.9, "13"},      // the value stays as set; the text is rounded
        {1, 0, 6000, 0.26, 0.26, "0.3"},
        {1, 0, 100, 150, 100, "100.0"},     // above the range
        {1, 0, 100, -3, 0, "0.0"},          // below it
        {2, -10, 10, -2.5, -2.5, "-2.50"},  // negative numbers where the range allows them
        {3, 0, 1, 0.1234, 0.1234, "0.123"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.text);
        box.SetDecimals(c.decimals);
        box.SetRange(c.min, c.max);
        box.SetValue(c.set);
        EXPECT_DOUBLE_EQ(box.Value(), c.value);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(seen.tracking, 0);
    EXPECT_EQ(seen.changed, 0);
}

TEST_F(RealSpinBoxTest, ANarrowerRangeClampsTheValueSilently)
{
    box.SetValue(80);
    box.SetRange(0, 30);
    EXPECT_DOUBLE_EQ(box.Value(), 30);
    EXPECT_EQ(box.text(), QStringLiteral("30.0"));
    EXPECT_EQ(seen.changed, 0);
}

TEST_F(RealSpinBoxTest, KeystrokesTrackAndOnlyACommitWithANewValueIsAChange)
{
    box.SetValue(5);
    TypeOver(QStringLiteral("42.5"));
    EXPECT_EQ(seen.tracking, 4);
    EXPECT_EQ(seen.changed, 0);
    EXPECT_DOUBLE_EQ(box.Value(), 42.5);  // the handlers of Tracking read what is typed so far

    Key(&box, Qt::Key_Return);
    EXPECT_EQ(seen.changed, 1);
    EXPECT_DOUBLE_EQ(box.Value(), 42.5);

    Key(&box, Qt::Key_Return);  // committed again, nothing new
    LeaveBox(&box);
    EXPECT_EQ(seen.changed, 1);
}

TEST_F(RealSpinBoxTest, ACommittedTextOutsideTheRangeIsClampedAndNoNumberGivesTheLastValueBack)
{
    box.SetRange(0, 6000);
    box.SetValue(12);
    TypeOver(QStringLiteral("9999"));
    LeaveBox(&box);
    EXPECT_DOUBLE_EQ(box.Value(), 6000);
    EXPECT_EQ(box.text(), QStringLiteral("6000.0"));
    EXPECT_EQ(seen.changed, 1);

    TypeOver(QStringLiteral("7"));
    box.selectAll();
    Key(&box, Qt::Key_Backspace);  // an empty box is no number
    EXPECT_EQ(box.text(), QStringLiteral(""));
    Key(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.Value(), 6000);
    EXPECT_EQ(box.text(), QStringLiteral("6000.0"));
    EXPECT_EQ(seen.changed, 1);
}

TEST_F(RealSpinBoxTest, TypingKeepsToTheDecimalsTheSignAndTheUsersSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    box.SetDecimals(2);
    box.SetValue(12.5);
    EXPECT_EQ(box.text(), QStringLiteral("12,50"));

    TypeOver(QStringLiteral("7.2-5"));  // neither the C point nor a sign (the range starts at 0) is taken
    EXPECT_EQ(box.text(), QStringLiteral("725"));
    TypeOver(QStringLiteral("7,255"));  // no third decimal
    EXPECT_EQ(box.text(), QStringLiteral("7,25"));
    Key(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.Value(), 7.25);

    box.SetRange(-50, 50);
    TypeOver(QStringLiteral("-3,5"));
    Key(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.Value(), -3.5);
    EXPECT_EQ(box.text(), QStringLiteral("-3,50"));
}

TEST_F(RealSpinBoxTest, AStepTracksCommitsAndLandsOnTheShownValue)
{
    box.SetValue(0);
    for (int i = 0; i < 3; ++i)
        Key(&box, Qt::Key_Up);
    EXPECT_EQ(box.Value(), 0.3);  // exactly the number shown, not 0.1 + 0.1 + 0.1
    EXPECT_EQ(box.text(), QStringLiteral("0.3"));
    EXPECT_EQ(seen.tracking, 3);
    EXPECT_EQ(seen.changed, 3);

    TypeOver(QStringLiteral("99.9"));  // a step starts from what is typed
    box.stepBy(5);
    EXPECT_DOUBLE_EQ(box.Value(), 100);
    EXPECT_FALSE(box.stepEnabled() & QAbstractSpinBox::StepUpEnabled);
    EXPECT_TRUE(box.stepEnabled() & QAbstractSpinBox::StepDownEnabled);

    box.setReadOnly(true);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepNone);
}

TEST(TextBoxTest, ChangedOnlyForACommittedEditThatChangedTheText)
{
    ui::TextBox box;
    Signals seen;
    QObject::connect(&box, &ui::TextBox::ChangeTracking, [&] { ++seen.tracking; });
    QObject::connect(&box, &ui::TextBox::Changed, [&] { ++seen.changed; });

    box.setText(QStringLiteral("Kitchen"));  // the page's text is no edit
    Key(&box, Qt::Key_Return);
    EXPECT_EQ(seen.changed, 0);

    Type(&box, QStringLiteral(" 2"));
    EXPECT_EQ(seen.tracking, 2);
    EXPECT_EQ(seen.changed, 0);
    Key(&box, Qt::Key_Return);
    EXPECT_EQ(seen.changed, 1);
    LeaveBox(&box);
    EXPECT_EQ(seen.changed, 1);

    Key(&box, Qt::Key_Backspace);  // typed away and back: the committed text is the same
    Type(&box, QStringLiteral("2"));
    Key(&box, Qt::Key_Return);
    EXPECT_EQ(seen.changed, 1);
}

} // namespace
