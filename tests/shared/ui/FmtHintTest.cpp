// The formatted hint window offscreen: sizes measured in pixels with the hint font, drawings compared with the
// same words drawn one by one, a hint too wide for its screen wrapped within it, and the application-wide filter
// acting on a control's tool tip.

#include "shared/ui/FmtHint.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PageChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Style bits combine by OR, so bold | italic is 3; Font reads each bit on its own.
enum TStyle : unsigned { plain = 0, bold = 1, italic = 2, underline = 4, strike = 8 };

class FmtHintTest : public ::testing::Test {
protected:
    // Starts from the hint's canvas font so that every measurement uses the font the window draws
    // with, and sets each of the four styles on or off explicitly, so a style already on the
    // canvas font does not carry into a plain piece.
    QFont Font(unsigned style = plain) const
    {
        QFont font = hint.CanvasFont().font;
        font.setBold(style & bold);
        font.setItalic(style & italic);
        font.setUnderline(style & underline);
        font.setStrikeOut(style & strike);
        return font;
    }
    // Measured with metrics bound to the hint window, so the device's resolution matches what the
    // window lays out; the advance, not the ink's bounding box, is what the layout adds up.
    int W(const char* text, unsigned style = plain) const
    {
        return QFontMetrics(Font(style), &hint).horizontalAdvance(QString::fromUtf8(text));
    }
    // One line's height in the plain font; the expected heights below count every line as this
    // tall, bold or not.
    int H() const { return QFontMetrics(Font(), &hint).height(); }
    // The gap a single blank between two words adds.
    int S() const { return W(" "); }

    TFormattedHintWindow hint;
};

// The same rect is expected at a maximum width of 1 and of 10000, so none of these texts is
// wrapped by either width.
TEST_F(FmtHintTest, MeasuresEachEdgeCaseInPixels)
{
    struct Case {
        const char* text;
        int width;  // of the text, without the window's 6 pixels
        int lines;
    };
    // Widths made of the pieces each text should be laid out as; "m" differs between regular and bold.
    const Case cases[] = {
        {"a<b>m</b>c", W("a") + W("m", bold) + W("c"), 1},
        {"<b><b>m</b>m", W("m", bold) + W("m"), 1},             // styles are switches, not counters
        {"<B>m</B>m", W("m", bold) + W("m"), 1},
        {"ab<cd>", W("ab"), 1},                                    // an unknown tag is dropped
        {"ab<b", W("ab"), 1},                                      // an unclosed "<" ends the text
        {"a>b", W("a>b"), 1},                                      // a stray ">" is text
        {"a&b", W("a&b"), 1},
        {"ab\ncde", std::max(W("ab"), W("cde")), 2},
        {"a  b", W("a") + 2 * S() + W("b"), 1},
        {"a\n b", std::max(W("a"), W("b")), 2},                    // no gap at the start of a line
        {"a\n b c", std::max(W("a"), W("b") + S() + W("c")), 2},   // the pending blank is spent once
        {"a <b>m", W("a") + S() + W("m", bold), 1},                // a blank before a tag is the gap after it
        {"", 0, 1},
    };
    // For "ab\ncde" the expected rect is max(W("ab"), W("cde")) + 6 wide and 2 * H() + 2 tall; the
    // empty text still makes one line, 6 wide and H() + 2 tall.
    for (const Case& c : cases) {
        for (int maxWidth : {1, 10000}) {
            // The rect comes back at the origin: the caller moves it to where the hint is to show.
            const QRect rect = hint.CalcHintRect(maxWidth, QString::fromUtf8(c.text), nullptr);
            EXPECT_EQ(rect.topLeft(), QPoint(0, 0)) << c.text;
            EXPECT_EQ(rect.width(), c.width + 6) << c.text << " within " << maxWidth;
            EXPECT_EQ(rect.height(), c.lines * H() + 2) << c.text;
        }
    }
}

TEST_F(FmtHintTest, DrawsEachWordInItsStyleAndColourAndRestoresTheFont)
{
    // The canvas starts in a colour of its own, so "</c>" going to the window-text colour is seen.
    const QColor start(0, 0, 200);
    // The colour a closing "</c>" is expected to return to, taken from the application palette
    // rather than from the canvas.
    const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);
    // Without this difference a "</c>" that left the colour alone would pass unnoticed.
    ASSERT_NE(start, windowText);
    struct Piece {
        const char* text;
        int x;
        int line;
        unsigned style;
        QColor color;
    };
    struct Case {
        const char* text;
        std::vector<Piece> pieces;
    };
    // Colour names are matched in any case ("LtGray", "dkgray"), an unknown name such as "orange"
    // leaves the colour as it was, and a colour set before a line feed holds on the next line.
    const Case cases[] = {
        {"a<b>m</b>c",
         {{"a", 0, 0, plain, start}, {"m", W("a"), 0, bold, start}, {"c", W("a") + W("m", bold), 0, plain, start}}},
        {"<i>x</i>y", {{"x", 0, 0, italic, start}, {"y", W("x", italic), 0, plain, start}}},
        {"<u>u</u><S>s</S>v",
         {{"u", 0, 0, underline, start}, {"s", W("u"), 0, strike, start}, {"v", W("u") + W("s"), 0, plain, start}}},
        {"<c=red>r</c>k", {{"r", 0, 0, plain, Qt::red}, {"k", W("r"), 0, plain, windowText}}},
        {"<C=LtGray>g<c=dkgray>d",
         {{"g", 0, 0, plain, QColor(192, 192, 192)}, {"d", W("g"), 0, plain, QColor(128, 128, 128)}}},
        {"<c=orange>o", {{"o", 0, 0, plain, start}}},
        {"<c=skyblue>a\n b", {{"a", 0, 0, plain, QColor(166, 202, 240)}, {"b", 0, 1, plain, QColor(166, 202, 240)}}},
        {"x&y", {{"x&y", 0, 0, plain, start}}},
    };
    // 200 pixels by three lines, room enough for every piece of the longest case.
    const QSize size(200, 3 * H());
    for (const Case& c : cases) {
        // Reset before each case, since the last check wants the canvas colour unchanged after
        // drawing.
        hint.CanvasFont().color = start;
        // Kept to check that DrawFormattedText puts the canvas font back after drawing bold,
        // italic or other styled words.
        const QFont before = hint.CanvasFont().font;

        // Both images share size, format and a white fill, so only the ink can make them differ.
        QImage drawn(size, QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            QRect rect(0, 0, size.width(), size.height());
            hint.DrawFormattedText(QString::fromUtf8(c.text), rect, TFormattedHintWindow::dtWordBreak, &painter);
        }
        QImage expected(size, QImage::Format_ARGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            // Each expected piece is drawn alone, left and top aligned on one line at its x and at
            // line * H(); the hint's drawing matches only if it puts every piece at that place in
            // that font and colour.
            for (const Piece& p : c.pieces) {
                painter.setFont(Font(p.style));
                painter.setPen(p.color);
                painter.drawText(QRect(p.x, p.line * H(), size.width() - p.x, H()),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(p.text));
            }
        }
        // Pixel-for-pixel equality, so the antialiased edges of each glyph must match as well.
        EXPECT_TRUE(drawn == expected) << c.text;
        EXPECT_EQ(hint.CanvasFont().font, before) << c.text;
        EXPECT_EQ(hint.CanvasFont().color, start) << c.text;
    }
}

TEST_F(FmtHintTest, ShownHintIsDrawnWithBoldColourAndTwoLines)
{
    const QString text = QStringLiteral("<b>Read</b> the modules <c=red>now</c>\nThen press <i>Continue</i>");
    // Measured first at the origin, then moved to (40, 40) on screen by ActivateHint.
    const QRect size = hint.CalcHintRect(1000, text, nullptr);
    hint.ActivateHint(size.translated(40, 40), text);
    const QImage picture = hint.grab().toImage();
    // The grabbed window is exactly the measured size, so ActivateHint uses the given rect as its
    // geometry.
    ASSERT_EQ(picture.size(), size.size());

    // Red only in the first line; the second line is drawn below it.
    int redTop = picture.height();
    int inkBottom = 0;
    // The pixel at (1, 1) stands for the background; any pixel of another colour counts as ink.
    const QColor background = picture.pixelColor(1, 1);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Strongly red and weakly green and blue: the "now" set in red.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                redTop = std::min(redTop, y);
            if (c != background)
                inkBottom = std::max(inkBottom, y);
        }
    // Red starts within the first line, whose text begins 2 pixels down, and ink reaches below it,
    // so the line feed made a second line.
    EXPECT_LT(redTop, 2 + H());
    EXPECT_GT(inkBottom, 2 + H());

    // Saved three times larger so the glyphs can be looked at.
    SaveGalleryPicture(picture.scaled(picture.size() * 3), "hint_window");
    hint.hide();
}

TEST_F(FmtHintTest, AHintWiderThanItsScreenWrapsWithinItAndShowsEveryCharacter)
{
    // The width the hint may take is that of its own screen's usable area.
    const QRect area = hint.screen()->availableGeometry();
    struct Case {
        const char* what;
        QString text;
        bool wholeWords;  // every word fits a line, so none is broken
    } cases[] = {
        {"words", LongName(true), true},
        {"one word", LongName(false), false},
        {"a word longer than a line after short ones", QStringLiteral("Spare feeders ") + LongName(false), false},
        {"lines of their own, one too wide", QStringLiteral("Lighting\n") + LongName(true) + QStringLiteral("\nEnd"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect rect = hint.CalcHintRect(area.width(), c.text, nullptr);
        EXPECT_LE(rect.width(), area.width());
        // More than ten lines shows that the text was wrapped rather than cut.
        EXPECT_GT(rect.height(), 10 * H());
        hint.ActivateHint(rect.translated(area.topLeft()), c.text);
        ExpectHintWholeOnScreen(hint, WithoutBlanks(c.text));

        // Each piece of text the window's Paint draws, with its text, font, colour and baseline.
        const auto drawn = testsupport::DrawnTexts(hint, [this](QPainter& painter) { hint.Paint(painter); });
        // The text's words, split at blanks and line feeds, with the empty ones between two
        // separators dropped.
        const QStringList words = c.text.split(QRegularExpression(QStringLiteral("[ \n]")), Qt::SkipEmptyParts);
        const std::set<QString> wordSet(words.begin(), words.end());
        if (c.wholeWords) {
            // Any drawn piece that is not one of the text's words is part of a word broken at a
            // line's end.
            const auto broken = std::count_if(drawn.begin(), drawn.end(), [&](const testsupport::DrawnText& piece) {
                return !wordSet.count(piece.text);
            });
            EXPECT_EQ(broken, 0) << "words broken at the end of a line";
        } else {
            // A word broken over lines is drawn as several pieces, so there are more pieces than
            // words.
            EXPECT_GT(drawn.size(), words.size()) << "the long word is broken over lines";
        }
        // Each line feed of the text still starts a line: the first and last words stand alone on theirs.
        if (c.text.startsWith(QStringLiteral("Lighting\n"))) {
            ASSERT_GE(drawn.size(), 3u);
            // "Lighting" sits on a line above the first piece after it, and "End" below the piece
            // before it.
            EXPECT_LT(drawn[0].baseline.y(), drawn[1].baseline.y());
            EXPECT_LT(drawn[drawn.size() - 2].baseline.y(), drawn.back().baseline.y());
        }
        hint.hide();
    }
}

TEST_F(FmtHintTest, AHintWrapsOnlyWhereItsWindowWouldBeWiderThanTheScreen)
{
    const int screenWidth = hint.screen()->availableGeometry().width();
    // As many words as one line of the screen holds, then one more.
    const int n = (screenWidth - 6 + S()) / (W("ab") + S());
    const QString fits = QStringList(n, QStringLiteral("ab")).join(u' ');
    const int lineWidth = n * W("ab") + (n - 1) * S();
    ASSERT_LE(lineWidth + 6, screenWidth);

    const QRect one = hint.CalcHintRect(screenWidth, fits, nullptr);
    EXPECT_EQ(one.size(), QSize(lineWidth + 6, H() + 2));
    // One more word makes a second line while the width stays that of the first.
    const QRect two = hint.CalcHintRect(screenWidth, fits + QStringLiteral(" ab"), nullptr);
    EXPECT_EQ(two.size(), QSize(lineWidth + 6, 2 * H() + 2)) << "the word that does not fit starts the next line";
}

TEST_F(FmtHintTest, StylesAndColoursGoOnAcrossWrappedLines)
{
    const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);
    // 200 bold words and then 200 "plain red." groups: each part spans several lines at the
    // screen's width.
    QString text = QStringLiteral("<b>");
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("bold ");
    text += QStringLiteral("</b>");
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("plain <c=red>red</c>. ");
    const QRect area = hint.screen()->availableGeometry();
    hint.ActivateHint(hint.CalcHintRect(area.width(), text, nullptr).translated(area.topLeft()), text);
    QString characters = WithoutBlanks(text);
    // The tags are taken out, since only the text's characters are drawn.
    characters.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    ExpectHintWholeOnScreen(hint, characters);

    const auto drawn = testsupport::DrawnTexts(hint, [this](QPainter& painter) { hint.Paint(painter); });
    std::set<qreal> boldLines;
    std::set<qreal> redLines;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const testsupport::DrawnText& piece = drawn[i];
        SCOPED_TRACE(piece.text.toStdString() + " at " + std::to_string(i));
        if (piece.text == QStringLiteral("bold")) {
            EXPECT_TRUE(piece.font.bold());
            boldLines.insert(piece.baseline.y());
        } else if (piece.text == QStringLiteral("red")) {
            EXPECT_EQ(piece.color, QColor(Qt::red));
            EXPECT_FALSE(piece.font.bold());
            redLines.insert(piece.baseline.y());
        } else if (piece.text == QStringLiteral(".")) {
            EXPECT_EQ(piece.color, windowText);
            // A word of two styles wraps whole: its end stays on the line of its start.
            ASSERT_GT(i, 0u);
            // "red." wraps whole: its full stop is on the line of the "red" drawn just before it.
            EXPECT_EQ(piece.baseline.y(), drawn[i - 1].baseline.y());
        } else {
            EXPECT_EQ(piece.text, QStringLiteral("plain"));
            EXPECT_FALSE(piece.font.bold());
        }
    }
    // Bold and red each on at least two lines show that a style and a colour set on one line hold
    // on the next.
    EXPECT_GE(boldLines.size(), 2u);
    EXPECT_GE(redLines.size(), 2u);

    SaveGalleryPicture(hint.grab().toImage(), "hint_window_wrapped");
    hint.hide();
}

TEST(FmtHintFilter, ShowsAControlsToolTipInTheHintWindowAfterThePause)
{
    // Puts the hint window's handling in place for the whole application before any control is
    // shown.
    TFormattedHintWindow::Install();
    // Away from the pointer, so the platform's own enter events stay out of the test.
    QWidget window;
    // 400 pixels right of and below the pointer.
    window.setGeometry(QCursor::pos().x() + 400, QCursor::pos().y() + 400, 300, 200);
    auto* button = new QPushButton(QStringLiteral("Refresh"), &window);
    button->setToolTip(QStringLiteral("Try <b>again</b>"));
    auto* plain = new QPushButton(QStringLiteral("Plain"), &window);
    plain->move(0, 100);
    window.show();

    // Qt's own tool tip never comes.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    // A tool-tip event sent straight to the button no longer opens Qt's own tool tip.
    QApplication::sendEvent(button, &help);
    EXPECT_FALSE(QToolTip::isVisible());

    // There may be no current hint window at all until one has been shown.
    const auto shown = [] { return TFormattedHintWindow::Current() && TFormattedHintWindow::Current()->isVisible(); };
    const QPoint at = button->mapToGlobal(QPoint(5, 5));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), at);
    QApplication::sendEvent(button, &enter);
    // The hint waits for its pause, so it is not up right after the enter event.
    EXPECT_FALSE(shown()) << "not before the pause";
    ASSERT_TRUE(testsupport::waitFor(shown));
    TFormattedHintWindow* hint = TFormattedHintWindow::Current();
    EXPECT_EQ(hint->Caption(), button->toolTip());
    // The size is that of the tool tip measured at a width of 10000, so it is not wrapped.
    EXPECT_EQ(hint->size(), hint->CalcHintRect(10000, button->toolTip(), nullptr).size());
    // Placed 20 pixels below the point where the pointer entered.
    EXPECT_EQ(hint->pos(), at + QPoint(0, 20));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(shown());

    // A control without a hint shows none.
    QEnterEvent enterPlain(QPointF(5, 5), QPointF(5, 5), plain->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(plain, &enterPlain);
    QApplication::sendEvent(button, &enter);
    QApplication::sendEvent(plain, &enterPlain);
    ASSERT_FALSE(testsupport::waitFor(shown, std::chrono::milliseconds(3 * TFormattedHintWindow::kHintPause)));
}

} // namespace
