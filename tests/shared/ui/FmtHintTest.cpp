// The formatted hint window offscreen: sizes measured in pixels with the hint font, drawings compared with the
// same words drawn one by one, and the application-wide filter acting on a control's tool tip.

#include "shared/ui/FmtHint.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>

#include <vector>

namespace {

enum TStyle : unsigned { plain = 0, bold = 1, italic = 2, underline = 4, strike = 8 };

class FmtHintTest : public ::testing::Test {
protected:
    QFont Font(unsigned style = plain) const
    {
        QFont font = hint.CanvasFont().font;
        font.setBold(style & bold);
        font.setItalic(style & italic);
        font.setUnderline(style & underline);
        font.setStrikeOut(style & strike);
        return font;
    }
    int W(const char* text, unsigned style = plain) const
    {
        return QFontMetrics(Font(style), &hint).horizontalAdvance(QString::fromUtf8(text));
    }
    int H() const { return QFontMetrics(Font(), &hint).height(); }
    int S() const { return W(" "); }

    TFormattedHintWindow hint;
};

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
    for (const Case& c : cases) {
        for (int maxWidth : {1, 10000}) {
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
    const QColor windowText = QGuiApplication::palette().color(QPalette::WindowText);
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
    const QSize size(200, 3 * H());
    for (const Case& c : cases) {
        hint.CanvasFont().color = start;
        const QFont before = hint.CanvasFont().font;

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
            for (const Piece& p : c.pieces) {
                painter.setFont(Font(p.style));
                painter.setPen(p.color);
                painter.drawText(QRect(p.x, p.line * H(), size.width() - p.x, H()),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(p.text));
            }
        }
        EXPECT_TRUE(drawn == expected) << c.text;
        EXPECT_EQ(hint.CanvasFont().font, before) << c.text;
        EXPECT_EQ(hint.CanvasFont().color, start) << c.text;
    }
}

TEST_F(FmtHintTest, ShownHintIsDrawnWithBoldColourAndTwoLines)
{
    const QString text = QStringLiteral("<b>Read</b> the modules <c=red>now</c>\nThen press <i>Continue</i>");
    const QRect size = hint.CalcHintRect(1000, text, nullptr);
    hint.ActivateHint(size.translated(40, 40), text);
    const QImage picture = hint.grab().toImage();
    ASSERT_EQ(picture.size(), size.size());

    // Red only in the first line; the second line is drawn below it.
    int redTop = picture.height();
    int inkBottom = 0;
    const QColor background = picture.pixelColor(1, 1);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                redTop = std::min(redTop, y);
            if (c != background)
                inkBottom = std::max(inkBottom, y);
        }
    EXPECT_LT(redTop, 2 + H());
    EXPECT_GT(inkBottom, 2 + H());

    QString folder = qEnvironmentVariable("SUITE_GALLERY_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(picture.scaled(picture.size() * 3).save(folder + QStringLiteral("/hint_window.png")));
    hint.hide();
}

TEST(FmtHintFilter, ShowsAControlsToolTipInTheHintWindowAfterThePause)
{
    TFormattedHintWindow::Install();
    // Away from the pointer, so the platform's own enter events stay out of the test.
    QWidget window;
    window.setGeometry(QCursor::pos().x() + 400, QCursor::pos().y() + 400, 300, 200);
    auto* button = new QPushButton(QStringLiteral("Refresh"), &window);
    button->setToolTip(QStringLiteral("Try <b>again</b>"));
    auto* plain = new QPushButton(QStringLiteral("Plain"), &window);
    plain->move(0, 100);
    window.show();

    // Qt's own tool tip never comes.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    EXPECT_FALSE(QToolTip::isVisible());

    const auto shown = [] { return TFormattedHintWindow::Current() && TFormattedHintWindow::Current()->isVisible(); };
    const QPoint at = button->mapToGlobal(QPoint(5, 5));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), at);
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(shown()) << "not before the pause";
    ASSERT_TRUE(testsupport::waitFor(shown));
    TFormattedHintWindow* hint = TFormattedHintWindow::Current();
    EXPECT_EQ(hint->Caption(), button->toolTip());
    EXPECT_EQ(hint->size(), hint->CalcHintRect(10000, button->toolTip(), nullptr).size());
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
