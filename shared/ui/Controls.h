#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLineEdit>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QValidator>

#include <cstdint>
#include <vector>

class QLabel;
class QVariantAnimation;

namespace ui {

// The name of a control's look in the page style: the style sheet selects on [styleLookup="..."].
void SetStyleLookup(QWidget* widget, const QString& styleLookup);
QString StyleLookup(const QWidget* widget);
// Applies the style sheet again after a property it selects on changed.
void Repolish(QWidget* widget);
// A font given in pixels, as the page designs give them ("Arial" is drawn with a metric-compatible face).
void SetFont(QWidget* widget, const QString& family, int pixelSize, bool bold = false);

// The Tag of a control, timer or item: an integer, or an object that the page keeps there and does not own.
void SetTag(QObject* object, intptr_t tag);
intptr_t Tag(const QObject* object);
template <typename T>
void SetTagObject(QObject* object, T* value)
{
    SetTag(object, reinterpret_cast<intptr_t>(value));
}
template <typename T>
T* TagObject(const QObject* object)
{
    return reinterpret_cast<T*>(Tag(object));
}

// Whether mouse clicks reach the control (false: they go to what lies beneath it).
void SetHitTest(QWidget* widget, bool hitTest);
bool HitTest(const QWidget* widget);

// Shows text in the label, cut with "\u2026" to width pixels of its font when it is wider (each of its lines on its
// own), and then whole in the label's hint (no hint when it fits). Returns whether the text was cut.
bool ShowFittedText(QLabel* label, const QString& text, int width);
// The same, to the room the label leaves its text: its contents less margin and indent; a word-wrapping label
// keeps the lines its height holds, the last of them cut (or the first line a word wider than the label runs past).
bool ShowFittedText(QLabel* label, const QString& text);
// Where each line of paragraph starts when it wraps within width pixels of font: at blanks, a word wider than a
// line broken inside it. At least one line, also for an empty paragraph.
std::vector<int> WrappedLineStarts(const QString& paragraph, const QFont& font, int width);

// A plain container of controls, drawn by nothing.
class Layout : public QWidget {
    Q_OBJECT
public:
    explicit Layout(QWidget* parent = nullptr);
};

// A container drawn from its style.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);
};

// Shows the hourglass cursor while it lives: the pages' blocking waits hold one, so every way out restores it.
// Given a widget, its window is first drawn as it stands: the UI thread handles no paint event while it blocks,
// so a dialog just closed would stay on the screen over the page.
class WaitCursor {
public:
    explicit WaitCursor(QWidget* drawFirst = nullptr);
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A combo box of texts, each entry carrying an object the page keeps there (not owned). Changed is raised on every
// SetItemIndex by the page (also for the index already selected, and for -1) and on every choice of the user;
// never by Clear or by SetItemText. A text wider than the box (a name of any length) is drawn cut at its end with
// "\u2026" and whole in the box's hint; so are the entries of the open list, each whole in its own hint.
class StringComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit StringComboBox(QWidget* parent = nullptr);

    int AddItem(const QString& text, const void* object = nullptr);
    // An entry that only titles those after it: "▼ " and the text, with no object; bold in its drop-down list
    // when asked (Dravik's headings are, Tolvane's are not).
    int AddHeading(const QString& text, bool bold = false);
    void SetItemText(int index, const QString& text);
    const void* ItemObject(int index) const;
    template <typename T>
    T* Object(int index) const
    {
        return static_cast<T*>(const_cast<void*>(ItemObject(index)));
    }
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    void Clear();
    // The drop-down list: its look (listStyle), the height of each entry, and its place below the box.
    void SetDropDown(const QString& listStyle, int itemHeight);
    // The current text as the closed box draws it: cut to its text field.
    QString ShownText() const;

Q_SIGNALS:
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The hint that follows from the text shown.
    void UpdateHint();
};

// A check box whose Changed tells whether the user's click or key changed its mark (true) or the page (false).
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);

Q_SIGNALS:
    void Changed(bool byUser);

protected:
    void nextCheckState() override;

private:
    bool m_byUser = false;
};

// A check box that is a command: a click raises Clicked and leaves the mark alone; the page sets the mark from
// the state the command reached.
class CommandCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CommandCheckBox(QWidget* parent = nullptr);

Q_SIGNALS:
    void Clicked();

protected:
    void nextCheckState() override;
};

// An integer spin box: Changed only for the user's typing or steps; the page's SetValue is clamped to the range
// without a signal (so 0 shows the minimum of a range that starts above it).
class SpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinBox(QWidget* parent = nullptr);

    void SetValue(int value);
    // From here on a typed number is kept as typed, also outside low..high, so that the page's own check refuses it
    // with its message rather than the box changing it unseen; the arrows and SetValue keep to low..high.
    void KeepTypedValues(int low, int high);
    void stepBy(int steps) override;

Q_SIGNALS:
    void Changed();

protected:
    StepEnabled stepEnabled() const override;

private:
    int Low() const { return m_keepTyped ? m_low : minimum(); }
    int High() const { return m_keepTyped ? m_high : maximum(); }

    bool m_setting = false;
    bool m_keepTyped = false;
    int m_low = 0;
    int m_high = 0;
};

// A one-line text box: ChangeTracking only for the user's edits, an optional length limit and an optional set of
// allowed characters that typing and pasting both keep to (other characters are dropped).
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    // Characters the user may enter; empty allows every character.
    void SetFilterChar(const QString& allowed);
    QString FilterChar() const { return m_allowed; }

Q_SIGNALS:
    void ChangeTracking();
    // The user committed an edit that changed the text (Enter or the focus leaving).
    void Changed();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void Commit();

    QString m_allowed;
    QString m_committed;
    bool m_edited = false;
};

// A number in the user's locale without group separators, with that many decimals ("%.*lf" with the user's
// separator), and its reading back: false for a text that is no finite number (group separators refused).
QString FormatNumber(double value, int decimals);
bool ParseNumber(const QString& text, double* value);

// A spin box of real numbers with the user's decimal separator. Tracking on each step or keystroke of the user,
// Changed when the user commits a new value (a step, Enter, the focus leaving). The page's SetValue is silent and
// clamped but never rounded: only the text is, so a box without decimals shows 12.9 as "13" and gives back 12.9.
class RealSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit RealSpinBox(QWidget* parent = nullptr);

    double Value() const { return m_value; }
    void SetValue(double value);
    void SetRange(double min, double max);
    double Min() const { return m_min; }
    double Max() const { return m_max; }
    void SetDecimals(int decimals);
    int Decimals() const { return m_decimals; }
    void SetStep(double step) { m_step = step; }
    double Step() const { return m_step; }
    // The value as the box writes it: rounded to its decimals, the user's separator.
    QString TextOf(double value) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    StepEnabled stepEnabled() const override;

Q_SIGNALS:
    void Tracking();
    void Changed();

private:
    void ShowValue();
    void TextEdited(const QString& text);
    void Commit();
    bool Parse(const QString& text, double* value) const;

    double m_value = 0;
    double m_committed = 0;
    double m_min = 0;
    double m_max = 99.99;
    double m_step = 1;
    int m_decimals = 2;
};

// A push button that a click presses and never releases: the page releases it by setting its state.
class StayDownButton : public QPushButton {
    Q_OBJECT
public:
    explicit StayDownButton(QWidget* parent = nullptr);

    bool IsPressed() const { return isChecked(); }
    void SetPressed(bool pressed) { setChecked(pressed); }

protected:
    void nextCheckState() override;
};

// A date box of whole days with a drop-down calendar; Changed for every change of its date, by page or user.
class CalendarBox : public QDateEdit {
    Q_OBJECT
public:
    explicit CalendarBox(QWidget* parent = nullptr);

Q_SIGNALS:
    void Changed();
};

// A radio button of a named group: checking one unchecks the others of that name under the same window.
// Changed for every change of its mark.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioButton(const QString& groupName, QWidget* parent = nullptr);

    QString GroupName() const { return m_group; }
    // Unchecks every button of the group found below scope.
    static void ClearGroup(QWidget* scope, const QString& groupName);

Q_SIGNALS:
    void Changed();

protected:
    // Like any radio button, a click checks it; only checking another one of its group unchecks it.
    void nextCheckState() override;

private:
    QString m_group;
};

// A named path object of a page: a glyph that other controls copy (list icons, button glyphs).
class PathObject : public QWidget {
    Q_OBJECT
public:
    PathObject(const QString& name, const QPainterPath& path, QWidget* parent = nullptr);

    const QPainterPath& Path() const { return m_path; }

private:
    QPainterPath m_path;
};

// Draws a glyph scaled into its rectangle in the text colour of its style.
class PathIcon : public QFrame {
    Q_OBJECT
public:
    explicit PathIcon(QWidget* parent = nullptr);

    const QPainterPath& Path() const { return m_path; }
    void SetPath(const QPainterPath& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath m_path;
};

// A push button with a glyph beside its text (or in its middle, for a button of a glyph alone); the glyph can be
// copied from and into other buttons.
class PathButton : public QPushButton {
    Q_OBJECT
public:
    enum class GlyphSide { Left, Right, Centre };
    explicit PathButton(QWidget* parent = nullptr);

    const QPainterPath& Glyph() const { return m_glyph; }
    void SetGlyph(const QPainterPath& glyph);
    void SetGlyphSide(GlyphSide side);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath m_glyph;
    GlyphSide m_side = GlyphSide::Left;
};

// A bar of real-valued Min, Max and Value. Filled (Value - Min) / (Max - Min), clamped to 0..1; empty when that
// share is not a finite number. Vertical bars fill from the bottom. Hint is the text of the bar's hint callout.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double Min() const { return m_min; }
    double Max() const { return m_max; }
    double Value() const { return m_value; }
    void SetMin(double min);
    void SetMax(double max);
    void SetValue(double value);
    // The filled share, 0 to 1.
    double Share() const;
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint) { m_hint = hint; }

Q_SIGNALS:
    void MouseEnter();
    void MouseLeave();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Update();

    double m_min = 0.0;
    double m_max = 100.0;
    double m_value = 0.0;
    QString m_hint;
};

// A slice of a pie filled in its style's colour: angles in degrees, clockwise, -90 at the top.
class PieSlice : public QFrame {
    Q_OBJECT
public:
    explicit PieSlice(QWidget* parent = nullptr);

    double StartAngle() const { return m_start; }
    double EndAngle() const { return m_end; }
    void SetAngles(double start, double end);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_start = -90.0;
    double m_end = -90.0;
};

// Which edge of a callout panel its pointer stands out of.
enum class CalloutPosition { Top, Bottom };

// A panel with a pointer on its top or bottom edge. CalloutOffset places the pointer: 0 in the middle of the edge,
// else its base from the left edge, or from the right edge when negative (its near corner that far in, so the tip
// lies CalloutWidth / 2 further); CalloutWidth is the pointer's base, CalloutLength its height.
class CalloutPanel : public QFrame {
    Q_OBJECT
public:
    explicit CalloutPanel(QWidget* parent = nullptr);

    int CalloutWidth() const { return m_width; }
    int CalloutLength() const { return m_length; }
    int CalloutOffset() const { return m_offset; }
    void SetCallout(int width, int length, int offset);
    ui::CalloutPosition CalloutPosition() const { return m_position; }
    void SetCalloutPosition(ui::CalloutPosition position);
    // The pointer's tip in the panel's coordinates.
    QPoint CalloutTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width = 20;
    int m_length = 10;
    int m_offset = 20;
    ui::CalloutPosition m_position = ui::CalloutPosition::Bottom;
};

// A header icon: a panel drawn from its style, optionally turning round once every three seconds while shown.
class IconPanel : public QFrame {
    Q_OBJECT
public:
    explicit IconPanel(bool rotating, QWidget* parent = nullptr);

    bool Rotating() const;
    qreal Angle() const { return m_angle; }
    // A glyph drawn in place of the ring, given in a unit square and scaled into the panel.
    void SetGlyph(const QPainterPath& glyph);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_rotation = nullptr;
    qreal m_angle = 0.0;
    QPainterPath m_glyph;
};

} // namespace ui
