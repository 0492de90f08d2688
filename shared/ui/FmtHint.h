#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

// The hint window of Dravik and Pelorn: a control's hint text with a small mark-up of its own, never Qt rich text.
// Tags, case-insensitive: <b> <i> <u> <s> switch bold, italic, underline and strike-out on, </b> </i> </u> </s> off;
// <c=name> sets one of 22 named colours, </c> the window-text colour; other tags are dropped; a "<" without ">"
// ends the text. Lines break at line feeds; a hint too wide for its screen also wraps at blanks, a word longer than a
// line broken inside it, so that the whole hint shows. A plain hint (SetPlainHint: a name the user gave, a cut
// entry's text) is drawn as it stands, without mark-up. Main thread.
class TFormattedHintWindow : public QWidget {
    Q_OBJECT
public:
    // Text-drawing flags, with the values of the desktop platform the hint texts were written for.
    enum TTextFlag : unsigned {
        dtCenter = 0x1,
        dtRight = 0x2,
        dtWordBreak = 0x10,
        dtTabStop = 0x80,
        dtCalcRect = 0x400,
        dtNoPrefix = 0x800,
    };

    // What the tags change while a pass runs: the font's style bits and the text colour.
    struct TCanvasFont {
        QFont font;
        QColor color;
    };

    static constexpr int kHintPause = 150;        // ms the pointer rests on a control before its hint shows
    static constexpr int kHintHidePause = 60000;  // ms a hint stays up

    explicit TFormattedHintWindow(QWidget* parent = nullptr);

    // Starts with the screen's hint font and its text colour.
    TCanvasFont& CanvasFont() { return m_canvas; }
    const TCanvasFont& CanvasFont() const { return m_canvas; }

    // The window's size for hint: widest line + 6 by lines x H + 2, whatever maxWidth is. data is not used.
    QRect CalcHintRect(int maxWidth, const QString& hint, const void* data);
    // Shows hint in rect (screen coordinates).
    void ActivateHint(const QRect& rect, const QString& hint);
    // Whether the texts measured and drawn from now on carry mark-up (true) or stand as they are.
    void SetMarkup(bool markup) { m_markup = markup; }
    QString Caption() const { return m_caption; }

    // One layout pass over text in rect: with dtCalcRect it only measures and sets rect's size; otherwise it draws
    // with painter. A line wraps where the window would grow wider than its screen, whatever rect's width. The canvas
    // font is given back as it was, so no style or colour carries over to the next pass.
    void DrawFormattedText(const QString& text, QRect& rect, unsigned flags, QPainter* painter = nullptr);
    // Draws the themed tool-tip background and the caption, as the window shows them.
    void Paint(QPainter& painter);

    // Makes every widget's toolTip() show in this window instead of Qt's tool tip, after kHintPause and for
    // kHintHidePause; once per application.
    static void Install();
    // The window of the installed filter; null before a hint was first needed.
    static TFormattedHintWindow* Current();
    // Gives widget a hint that shows text as it stands, whatever "<" it holds; an empty text removes the hint. A
    // hint set later with setToolTip is read with its mark-up again.
    static void SetPlainHint(QWidget* widget, const QString& text);
    static bool HasPlainHint(const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kFrameWidth = 6;  // pixels the window is wider than its widest line

    // The widest line the window's screen has room for.
    int LineWidthLimit() const;
    struct TPiece;
    // The words of text, split at tags into pieces each in the style the tags before it left.
    std::vector<TPiece> Pieces(const QString& text);
    void ApplyTag(QStringView tag);

    TCanvasFont m_canvas;
    QString m_caption;
    bool m_markup = true;
};
