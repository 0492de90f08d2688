/*
 * Implements the page controls as Qt widget subclasses and free helpers. Each subclass turns Qt's
 * signals into the page's own Changed or Tracking signals, raised only for the events a page acts
 * on: values a page sets are guarded by flags or kept in sync with a committed copy, so they stay
 * silent. Texts that do not fit are cut with an ellipsis and shown whole in a hint through
 * TFormattedHintWindow. Style lookups and Tags are kept as dynamic properties, except a
 * ListBoxItem's Tag. The painted controls (paths, pie slices, callout panels, the turning ring)
 * draw with QPainter in colours taken from their palette, which the page style sets.
 */
#include "shared/ui/Controls.h"

#include "shared/ui/FmtHint.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/UserLocale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QValidator>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Dynamic property names: the style sheet's [styleLookup="..."] selectors read the first, and Tag
// and SetTag store the second.
const char* const kStyleLookup = "styleLookup";
const char* const kTag = "Tag";

// Drops the characters that are not allowed, so a paste keeps its allowed part.
class CharFilter : public QValidator {
public:
    CharFilter(const QString& allowed, QObject* parent) : QValidator(parent), m_allowed(allowed) {}

    // Rebuilds input from its allowed characters only, so the result is always Acceptable. The
    // cursor moves left once for each character dropped before it. For example, with digits
    // allowed, "1a2" with pos 3 becomes "12" with pos 2.
    State validate(QString& input, int& pos) const override
    {
        QString kept;
        kept.reserve(input.size());
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (m_allowed.contains(input[i]))
                kept.append(input[i]);
            else if (i < pos)
                --newPos;
        }
        input = kept;
        pos = std::max(0, newPos);
        return Acceptable;
    }

private:
    QString m_allowed;
};

} // namespace

// The style sheet reads the property only when it polishes the widget, so the widget is polished
// again right after the property is set.
void SetStyleLookup(QWidget* widget, const QString& styleLookup)
{
    widget->setProperty(kStyleLookup, styleLookup);
    Repolish(widget);
}

// A widget that never had a look set gives an empty string.
QString StyleLookup(const QWidget* widget) { return widget->property(kStyleLookup).toString(); }

void Repolish(QWidget* widget)
{
    // The style sheet selects on properties: polish again so a change shows. A widget not polished yet is left to
    // its first polish, which reads the property anyway; polishing it early would make it lose the font it is
    // given before that.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->update();
        return;
    }
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void SetFont(QWidget* widget, const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}

void SetTag(QObject* object, intptr_t tag)
{
    // List entries keep theirs at hand: the device pages read every entry's Tag every second.
    if (auto* item = qobject_cast<ListBoxItem*>(object))
        item->m_tag = tag;
    else
        object->setProperty(kTag, QVariant::fromValue<qlonglong>(tag));
}

intptr_t Tag(const QObject* object)
{
    if (const auto* item = qobject_cast<const ListBoxItem*>(object))
        return item->m_tag;
    // An object whose Tag was never set reads 0, because the property is invalid and converts to
    // 0.
    return intptr_t(object->property(kTag).toLongLong());
}

// The attribute is the inverse of hit testing: set means clicks pass through to what lies beneath.
void SetHitTest(QWidget* widget, bool hitTest) { widget->setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest); }

bool HitTest(const QWidget* widget) { return !widget->testAttribute(Qt::WA_TransparentForMouseEvents); }

namespace {

// Shows shown in the label, and text whole in its hint when shown is cut (no hint when it is all there).
bool ShowCutText(QLabel* label, const QString& text, const QString& shown)
{
    label->setText(shown);
    TFormattedHintWindow::SetPlainHint(label, shown == text ? QString() : text);
    return shown != text;
}

} // namespace

bool ShowFittedText(QLabel* label, const QString& text, int width)
{
    // Measured in the font and margins the page style gives the label, also before it was first shown.
    label->ensurePolished();
    // Each line on its own: cut as one, a long first line would take the lines after it with it.
    const QFontMetrics metrics(label->font());
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, std::max(width, 0));
    return ShowCutText(label, text, lines.join(u'\n'));
}

bool ShowFittedText(QLabel* label, const QString& text)
{
    label->ensurePolished();
    const int margin = label->margin();
    // The text's room is the contents width less the margin on both sides and the indent. A
    // negative indent counts as none, and the result is never below 0.
    const int width = std::max(label->contentsRect().width() - 2 * margin - std::max(label->indent(), 0), 0);
    if (!label->wordWrap())
        return ShowFittedText(label, text, width);
    // A wrapping label holds the lines its height has room for, and the last of them is cut: a label centred on
    // its height would otherwise lose the top and the bottom of a text with more lines.
    const QFontMetrics metrics(label->font());
    // How many whole lines fit in the height, at least one. For example, 50 pixels of contents
    // with no margin and a line spacing of 16 hold 3 lines.
    const int lines = std::max((label->contentsRect().height() - 2 * margin) / metrics.lineSpacing(), 1);
    QString shown = text;
    QTextLayout layout(text, label->font());
    layout.beginLayout();
    // Lays out one line at a time until the text runs out, the last line that fits is reached, or
    // a cut is needed.
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A word wider than the label runs past its edge on any line, unbroken: the text is cut there too.
        const bool more = line.textStart() + line.textLength() < text.size();
        if ((n == lines - 1 && more) || line.naturalTextWidth() > width) {
            // The lines before this one stay as wrapped; the rest of the text, from this line's
            // start, is cut to one line of the given width.
            shown = text.left(line.textStart()) + metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // The last fitting line holds the end of the text, so nothing is cut.
        if (n == lines - 1)
            break;
    }
    layout.endLayout();
    return ShowCutText(label, text, shown);
}

Layout::Layout(QWidget* parent) : QWidget(parent) {}

Panel::Panel(QWidget* parent) : QFrame(parent) {}

std::vector<int> WrappedLineStarts(const QString& paragraph, const QFont& font, int width)
{
    QTextOption option;
    // Breaks at word boundaries, and inside a word only when the word alone is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of at least 1 pixel, so each line takes at least one character and the loop
        // ends.
        line.setLineWidth(std::max(width, 1));
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    // No line was created, so the paragraph counts as one line starting at 0, as the header
    // promises.
    if (starts.empty())
        starts.push_back(0);
    return starts;
}

WaitCursor::WaitCursor(QWidget* drawFirst)
{
    // Override cursors stack; the destructor pops exactly this one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (drawFirst)
        drawFirst->window()->repaint();
}

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

namespace {

// Draws an open list's entries as wide as the list, so that a wider one is cut at its end rather than clipped by
// the list's edge. height 0: the style's.
class EntryDelegate : public QStyledItemDelegate {
public:
    EntryDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    // Width 0 leaves the entry's width to the list, which lays entries out as wide as itself. The
    // height is the fixed one, or the style's when 0.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {0, m_height > 0 ? m_height : QStyledItemDelegate::sizeHint(option, index).height()};
    }

private:
    int m_height;
};

} // namespace

StringComboBox::StringComboBox(QWidget* parent) : QComboBox(parent)
{
    // activated is raised only for the user's choice, so programmatic index changes reach Changed
    // only through SetItemIndex.
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT Changed(); });
    connect(this, &QComboBox::currentTextChanged, this, [this] { UpdateHint(); });
    // The open list cuts a long entry at its end, as the box does; the hint window shows it whole.
    view()->setTextElideMode(Qt::ElideRight);
    // Height 0 keeps the style's entry height until SetDropDown gives one.
    view()->setItemDelegate(new EntryDelegate(0, view()));
}

QString StringComboBox::ShownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // An editable box shows its text in its own line edit, which scrolls rather than cuts, so the
    // full text is returned.
    if (isEditable())
        return option.currentText;
    // The style draws the text into the edit field less a pixel on either side, after the entry's icon.
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    field.adjust(1, 0, -1, 0);
    if (!option.currentIcon.isNull())
        field.setLeft(field.left() + option.iconSize.width() + 4);
    // For example, a 100-pixel field with a 16-pixel icon leaves 100 - 2 - 16 - 4 = 78 pixels for
    // the text.
    return option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, std::max(field.width(), 0));
}

void StringComboBox::UpdateHint()
{
    const QString shown = ShownText();
    // An empty hint when nothing was cut, so a fitting text shows no hint window.
    TFormattedHintWindow::SetPlainHint(this, shown == currentText() ? QString() : currentText());
}

void StringComboBox::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    // The style draws the label with the painter's pen, so it takes the palette's text colour.
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The frame is drawn from the untouched option; only the label is drawn with the cut text, so
    // the style never clips a long text itself.
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void StringComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    // A narrower or wider box cuts the text differently, so the hint is worked out again.
    UpdateHint();
}

void StringComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    // The page style sets the font and padding when it polishes the box.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        UpdateHint();
}

int StringComboBox::AddItem(const QString& text, const void* object)
{
    // The object's address is stored as an integer in the entry's user data; ItemObject converts
    // it back.
    addItem(text, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(object)));
    // A new entry is always appended, so its index is the last one.
    return count() - 1;
}

int StringComboBox::AddHeading(const QString& text, bool bold)
{
    const int index = AddItem(QStringLiteral("\u25BC ") + text);
    if (bold) {
        QFont heading = font();
        heading.setBold(true);
        // The font role affects only how the entry is drawn in the open list, not the closed box.
        setItemData(index, heading, Qt::FontRole);
    }
    return index;
}

void StringComboBox::SetItemText(int index, const QString& text) { setItemText(index, text); }

const void* StringComboBox::ItemObject(int index) const
{
    return reinterpret_cast<const void*>(itemData(index).value<quintptr>());
}

void StringComboBox::SetItemIndex(int index)
{
    // An index past the end clears the selection to -1; Changed is raised in every case, also when
    // nothing changed.
    setCurrentIndex(index < count() ? index : -1);
    Q_EMIT Changed();
}

void StringComboBox::Clear() { clear(); }

void StringComboBox::SetDropDown(const QString& listStyle, int itemHeight)
{
    SetStyleLookup(view(), listStyle);
    // Replaces the constructor's delegate; the old one is a child of the view and is freed with
    // it.
    view()->setItemDelegate(new EntryDelegate(itemHeight, view()));
    // The page style opens such a list below the box instead of over it.
    setProperty("dropDown", true);
    // The dropDown property is read by the style sheet only on polish, hence the Repolish.
    Repolish(this);
}

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent)
{
    // toggled is raised for the page's setChecked as well as for the user's, so m_byUser tells
    // which it was.
    connect(this, &QCheckBox::toggled, this, [this] { Q_EMIT Changed(m_byUser); });
}

void CheckBox::nextCheckState()
{
    // Qt calls nextCheckState only for the user's click or key, so the flag is true just while
    // that change raises toggled.
    m_byUser = true;
    QCheckBox::nextCheckState();
    m_byUser = false;
}

CommandCheckBox::CommandCheckBox(QWidget* parent) : QCheckBox(parent)
{
    // clicked is still raised by a user click, although nextCheckState below leaves the mark
    // unchanged.
    connect(this, &QCheckBox::clicked, this, &CommandCheckBox::Clicked);
}

// Leaving this empty keeps the mark as it is; only the page's setChecked changes it.
void CommandCheckBox::nextCheckState() {}

SpinBox::SpinBox(QWidget* parent) : QSpinBox(parent)
{
    connect(this, &QSpinBox::valueChanged, this, [this] {
        // m_setting is true only inside SetValue, so the page's own values raise no Changed.
        if (!m_setting)
            Q_EMIT Changed();
    });
}

void SpinBox::SetValue(int value)
{
    m_setting = true;
    // With KeepTypedValues the page's value is held to low..high, not to the widened range that
    // typing is allowed.
    setValue(std::clamp(value, Low(), High()));
    m_setting = false;
}

void SpinBox::KeepTypedValues(int low, int high)
{
    m_keepTyped = true;
    m_low = low;
    m_high = high;
    // Room for any number of up to five digits, so no typed digit is dropped.
    setRange(std::min(low, 0), std::max(high, 99999));
}

void SpinBox::stepBy(int steps)
{
    if (!m_keepTyped) {
        QSpinBox::stepBy(steps);
        return;
    }
    // This setValue runs outside m_setting, so a step raises Changed. The step is taken from the
    // value as typed, so a typed 50 stepped down with low..high 1..12 becomes 12.
    setValue(std::clamp(value() + steps, m_low, m_high));
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinBox::stepEnabled() const
{
    if (!m_keepTyped)
        return QSpinBox::stepEnabled();
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    // Arrows are enabled by the low..high bounds, not by the widened range.
    if (value() < m_high)
        enabled |= StepUpEnabled;
    if (value() > m_low)
        enabled |= StepDownEnabled;
    return enabled;
}

TextBox::TextBox(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] {
        // textEdited is raised only for the user's edits, never for setText, so m_edited marks a
        // user edit.
        m_edited = true;
        Q_EMIT ChangeTracking();
    });
    connect(this, &QLineEdit::editingFinished, this, &TextBox::Commit);
}

void TextBox::focusInEvent(QFocusEvent* event)
{
    // The text at focus-in is the baseline that Commit compares against.
    m_committed = text();
    m_edited = false;
    QLineEdit::focusInEvent(event);
}

void TextBox::Commit()
{
    // Both conditions are needed: editingFinished is also raised without an edit, and an edit can
    // return to the committed text. For example, typing a letter and deleting it again raises no
    // Changed.
    const bool changed = m_edited && text() != m_committed;
    m_edited = false;
    m_committed = text();
    if (changed)
        Q_EMIT Changed();
}

QLocale UserLocale(QLocale::NumberOptions options)
{
    // The default QLocale, with the number options the caller asks for.
    QLocale locale;
    locale.setNumberOptions(options);
    return locale;
}

RealSpinBox::RealSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    // Typing updates m_value live; editingFinished, raised for Enter or the focus leaving, commits
    // it.
    connect(lineEdit(), &QLineEdit::textEdited, this, &RealSpinBox::TextEdited);
    connect(this, &QAbstractSpinBox::editingFinished, this, &RealSpinBox::Commit);
    ShowValue();
}

void RealSpinBox::SetValue(double value)
{
    // NaN becomes the minimum. The committed copy is synced so that the next Commit raises no
    // Changed for the page's own value.
    m_value = std::isnan(value) ? m_min : std::clamp(value, m_min, m_max);
    m_committed = m_value;
    ShowValue();
}

void RealSpinBox::SetRange(double min, double max)
{
    m_min = min;
    // A max below min collapses the range to min; for example, SetRange(5, 2) gives 5..5. SetValue
    // then clamps the current value into the new range.
    m_max = std::max(min, max);
    SetValue(m_value);
}

void RealSpinBox::SetDecimals(int decimals)
{
    // Decimals are held to 0..10, which also bounds the 10^decimals scale in stepBy.
    m_decimals = std::clamp(decimals, 0, 10);
    ShowValue();
}

QString FormatNumber(double value, int decimals)
{
    // 'f' format always writes exactly decimals digits after the point, with no exponent.
    return UserLocale(QLocale::OmitGroupSeparator).toString(value, 'f', decimals);
}

bool ParseNumber(const QString& text, double* value)
{
    bool ok = false;
    *value = UserLocale(QLocale::RejectGroupSeparator).toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(*value);
}

QString RealSpinBox::TextOf(double value) const { return FormatNumber(value, m_decimals); }

bool RealSpinBox::Parse(const QString& text, double* value) const { return ParseNumber(text, value); }

void RealSpinBox::ShowValue() { lineEdit()->setText(TextOf(m_value)); }

void RealSpinBox::TextEdited(const QString& text)
{
    double typed = 0;
    // Only an in-range number updates the value; anything else keeps the previous one, yet
    // Tracking is raised for every keystroke.
    if (Parse(text, &typed) && typed >= m_min && typed <= m_max)
        m_value = typed;
    Q_EMIT Tracking();
}

void RealSpinBox::Commit()
{
    double typed = 0;
    // Text that is no number gives the last committed value back rather than a half-typed one.
    m_value = Parse(text(), &typed) ? std::clamp(typed, m_min, m_max) : m_committed;
    ShowValue();
    if (m_value != m_committed) {
        m_committed = m_value;
        Q_EMIT Changed();
    }
}

void RealSpinBox::stepBy(int steps)
{
    double from = 0;
    // The step starts from the typed text when it is a number, so a step right after typing
    // follows what is shown.
    if (!Parse(text(), &from))
        from = m_value;
    // A stepped value is the one shown: 0.1 + 0.2 gives 0.3, not its binary neighbour.
    const double scale = std::pow(10.0, m_decimals);
    // For example, with 2 decimals, from 0.25 stepped down by 1 gives -0.75, which is -75 after
    // scaling and rounding and so -0.75; a minimum of 0 then clamps it to 0.
    const double stepped = std::round((from + steps * m_step) * scale) / scale;
    m_value = std::clamp(stepped, m_min, m_max);
    ShowValue();
    selectAll();
    Q_EMIT Tracking();
    if (m_value != m_committed) {
        m_committed = m_value;
        Q_EMIT Changed();
    }
}

QAbstractSpinBox::StepEnabled RealSpinBox::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    // Arrows are enabled by the stored value; as SetValue and Commit clamp it, it lies within
    // min..max.
    if (m_value < m_max)
        enabled |= StepUpEnabled;
    if (m_value > m_min)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State RealSpinBox::validate(QString& input, int&) const
{
    // Only the first occurrence of the locale's point counts as the point; any later one falls
    // through to Invalid.
    const QString point = QLocale().decimalPoint();
    const qsizetype pointAt = input.indexOf(point);
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        if (c.isDigit())
            continue;
        // A minus is allowed only as the first character, and only when the range reaches below
        // zero.
        if (c == u'-' && i == 0 && m_min < 0)
            continue;
        if (i == pointAt && m_decimals > 0)
            continue;
        return QValidator::Invalid;
    }
    // Too many digits after the point are refused while typing; for example, with 2 decimals
    // "1.234" is Invalid.
    if (pointAt >= 0 && input.size() - pointAt - point.size() > m_decimals)
        return QValidator::Invalid;
    double value = 0;
    if (!Parse(input, &value))
        return QValidator::Intermediate;
    return value >= m_min && value <= m_max ? QValidator::Acceptable : QValidator::Intermediate;
}

void TextBox::SetFilterChar(const QString& allowed)
{
    m_allowed = allowed;
    // The previous filter is freed before the new one is set.
    delete validator();
    // An empty set removes filtering, so any character is allowed again.
    setValidator(allowed.isEmpty() ? nullptr : new CharFilter(allowed, this));
}

// Checkable, so the pressed state is the checked state that IsPressed and SetPressed use.
StayDownButton::StayDownButton(QWidget* parent) : QPushButton(parent) { setCheckable(true); }

// A click on a pressed button keeps it pressed; only the page's SetPressed(false) releases it.
void StayDownButton::nextCheckState() { setChecked(true); }

CalendarBox::CalendarBox(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // dateChanged is raised for the page's setDate as well as for the user, so Changed follows
    // both.
    connect(this, &QDateEdit::dateChanged, this, &CalendarBox::Changed);
}

RadioButton::RadioButton(const QString& groupName, QWidget* parent) : QRadioButton(parent), m_group(groupName)
{
    // Qt's own exclusivity would join every radio button of a parent; the group name decides instead.
    setAutoExclusive(false);
    connect(this, &QRadioButton::toggled, this, [this](bool checked) {
        // Looks through every RadioButton of the window, not just this parent. Each one it
        // unchecks raises its own Changed.
        if (checked) {
            for (RadioButton* other : window()->findChildren<RadioButton*>())
                if (other != this && other->m_group == m_group)
                    other->setChecked(false);
        }
        // Raised for unchecking too, whether by the user, the page or another button of the group.
        Q_EMIT Changed();
    });
}

void RadioButton::nextCheckState()
{
    // A click on a checked button leaves it checked, as in a normal radio group.
    if (!isChecked())
        setChecked(true);
}

void RadioButton::ClearGroup(QWidget* scope, const QString& groupName)
{
    // Each unchecked button raises its Changed through its toggled handler.
    for (RadioButton* button : scope->findChildren<RadioButton*>())
        if (button->m_group == groupName)
            button->setChecked(false);
}

PathObject::PathObject(const QString& name, const QPainterPath& path, QWidget* parent)
    : QWidget(parent), m_path(path)
{
    setObjectName(name);
    // Hidden for good: the widget only holds a named path that other controls copy.
    hide();
}

namespace {

// The path scaled into rect with its proportions kept.
void DrawPath(QPainter& painter, const QPainterPath& path, const QRectF& rect, const QColor& colour)
{
    const QRectF bounds = path.boundingRect();
    // An empty path, a path with zero width or height, or an empty target draws nothing, which
    // also keeps the scale from dividing by zero.
    if (path.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0 || rect.isEmpty())
        return;
    // The smaller ratio keeps the path's proportions: bounds of 10 x 20 into a 16 x 16 rect scale
    // by 0.8, giving 8 x 16 centred in the rect.
    const qreal scale = std::min(rect.width() / bounds.width(), rect.height() / bounds.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Applied in reverse order to the path: its centre moves to the origin, is scaled, and then
    // lands on the rect's centre.
    painter.translate(rect.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    painter.fillPath(path, colour);
    painter.restore();
}

} // namespace

PathIcon::PathIcon(QWidget* parent) : QFrame(parent) {}

void PathIcon::SetPath(const QPainterPath& path)
{
    m_path = path;
    update();
}

void PathIcon::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // One pixel inside the frame's contents, so the glyph keeps clear of the border.
    DrawPath(painter, m_path, contentsRect().adjusted(1, 1, -1, -1), palette().color(QPalette::WindowText));
}

PathButton::PathButton(QWidget* parent) : QPushButton(parent) {}

void PathButton::SetGlyph(const QPainterPath& glyph)
{
    m_glyph = glyph;
    update();
}

void PathButton::SetGlyphSide(GlyphSide side)
{
    m_side = side;
    update();
}

void PathButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (m_glyph.isEmpty())
        return;
    QPainter painter(this);
    // The glyph square is the height less 12, at most 16: a 24-pixel button gives 12, a 40-pixel
    // one 16.
    const int size = std::min(height() - 12, 16);
    const int x = m_side == GlyphSide::Left ? 6 : m_side == GlyphSide::Right ? width() - 6 - size
                                                                             : (width() - size) / 2;
    DrawPath(painter, m_glyph, QRectF(x, (height() - size) / 2.0, size, size),
             palette().color(QPalette::ButtonText));
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    // A fixed integer range of 0..10000, so the real share is drawn with a resolution of 1/10000.
    setRange(0, 10000);
    setTextVisible(false);
    Update();
}

void ProgressBar::SetMin(double min)
{
    m_min = min;
    Update();
}

void ProgressBar::SetMax(double max)
{
    m_max = max;
    Update();
}

void ProgressBar::SetValue(double value)
{
    m_value = value;
    Update();
}

double ProgressBar::Share() const
{
    const double share = (m_value - m_min) / (m_max - m_min);
    // An empty range gives NaN or an infinite share, which shows as empty. For example, Min 0, Max
    // 200 and Value 50 give 0.25.
    return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
}

// For example, a share of 0.25 sets the underlying value to 2500 of 10000.
void ProgressBar::Update() { setValue(int(std::lround(Share() * maximum()))); }

void ProgressBar::enterEvent(QEnterEvent* event)
{
    QProgressBar::enterEvent(event);
    // Raised after the base handling, for pages that show the bar's hint callout.
    Q_EMIT MouseEnter();
}

void ProgressBar::leaveEvent(QEvent* event)
{
    QProgressBar::leaveEvent(event);
    Q_EMIT MouseLeave();
}

PieSlice::PieSlice(QWidget* parent) : QFrame(parent) {}

void PieSlice::SetAngles(double start, double end)
{
    m_start = start;
    m_end = end;
    update();
}

void PieSlice::paintEvent(QPaintEvent*)
{
    // Qt counts counter-clockwise from three o'clock in 1/16 degrees; the slice's angles run clockwise.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double span = m_end - m_start;
    // A span of a full turn or more is drawn as a whole ellipse, since drawPie cannot show it.
    if (std::abs(span) >= 360.0)
        painter.drawEllipse(r);
    else
        painter.drawPie(r, int(std::lround(-m_start * 16)), int(std::lround(-span * 16)));
}

CalloutPanel::CalloutPanel(QWidget* parent) : QFrame(parent) {}

void CalloutPanel::SetCallout(int width, int length, int offset)
{
    m_width = width;
    m_length = length;
    m_offset = offset;
    update();
}

void CalloutPanel::SetCalloutPosition(ui::CalloutPosition position)
{
    m_position = position;
    update();
}

QPoint CalloutPanel::CalloutTip() const
{
    // For example, with width 120 and a 20-pixel base, offset 20 puts the tip at 30, offset -20 at
    // 120 - 20 - 10 = 90, and offset 0 at 60.
    const int x = m_offset == 0  ? width() / 2
                  : m_offset > 0 ? m_offset + m_width / 2
                                 : width() + m_offset - m_width / 2;
    return {x, m_position == ui::CalloutPosition::Top ? 0 : height()};
}

void CalloutPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool top = m_position == ui::CalloutPosition::Top;
    // The body leaves the pointer's length free on its edge. The half-pixel insets put the 1-pixel
    // pen on whole pixels, so the outline is sharp.
    const QRectF body(0.5, top ? m_length + 0.5 : 0.5, width() - 1.0, height() - m_length - 1.0);
    const QPoint tip = CalloutTip();
    // The pointer's base is kept at least 4 pixels from the body's sides, clear of the rounded
    // corners.
    const double left = std::clamp(tip.x() - m_width / 2.0, body.left() + 4, body.right() - 4 - m_width);
    // The pointer's base lies a pixel inside the body, so the two merge into one outline.
    const double base = top ? body.top() + 1 : body.bottom() - 1;
    QPainterPath shape;
    shape.addRoundedRect(body, 4, 4);
    QPainterPath pointer;
    pointer.moveTo(left, base);
    pointer.lineTo(tip.x(), top ? tip.y() + 0.5 : tip.y() - 0.5);
    pointer.lineTo(left + m_width, base);
    pointer.closeSubpath();
    // The union makes body and pointer one outline, with no border line drawn between them.
    shape = shape.united(pointer);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(shape);
}

IconPanel::IconPanel(bool rotating, QWidget* parent) : QFrame(parent)
{
    if (!rotating)
        return;
    m_rotation = new QVariantAnimation(this);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(3000);
    // Each turn speeds up and slows down, and the animation loops for as long as it runs.
    m_rotation->setEasingCurve(QEasingCurve::InOutQuad);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

bool IconPanel::Rotating() const { return m_rotation && m_rotation->state() == QAbstractAnimation::Running; }

void IconPanel::SetGlyph(const QPainterPath& glyph)
{
    m_glyph = glyph;
    update();
}

void IconPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The animation runs only while the panel is shown; hideEvent stops it, so no animation runs
    // for a hidden panel.
    if (m_rotation)
        m_rotation->start();
}

void IconPanel::hideEvent(QHideEvent* event)
{
    if (m_rotation)
        m_rotation->stop();
    QFrame::hideEvent(event);
}

void IconPanel::paintEvent(QPaintEvent* event)
{
    // The style gives the colour; the glyph is an open ring with an arrow head, turned by the animation.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_glyph.isEmpty()) {
        // The glyph is given in a unit square, so scaling by the size fills the panel. The pen
        // width is divided by the shorter side so that it comes out about 2.5 pixels along that
        // side.
        painter.scale(width(), height());
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2.5 / std::min(width(), height()),
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(m_glyph);
        return;
    }
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    const qreal r = std::min(width(), height()) / 2.0 - 2.0;
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2.0));
    // The arc runs from 30 to 330 degrees, leaving a 60-degree gap that the rotation turns round.
    painter.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 30 * 16, 300 * 16);
    QPainterPath head;
    // The point (r * 0.87, -r * 0.5) is where the arc starts, 30 degrees above three o'clock; the
    // head is a small triangle there, pointing up.
    head.moveTo(r * 0.87 + 3, -r * 0.5);
    head.lineTo(r * 0.87 - 3, -r * 0.5);
    head.lineTo(r * 0.87, -r * 0.5 - 4);
    painter.fillPath(head, palette().color(QPalette::WindowText));
}

} // namespace ui
