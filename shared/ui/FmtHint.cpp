#include "shared/ui/FmtHint.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <limits>

namespace {

struct TNamedColor {
    const char* name;
    QRgb rgb;
};

// "ltgray" and "dkgray" have no colour of their own on the platform the texts were written for: they take the
// light and dark greys of that palette's other names.
constexpr std::array<TNamedColor, 22> kColors{{
    {"black", qRgb(0, 0, 0)},        {"maroon", qRgb(128, 0, 0)},       {"green", qRgb(0, 128, 0)},
    {"olive", qRgb(128, 128, 0)},    {"navy", qRgb(0, 0, 128)},         {"purple", qRgb(128, 0, 128)},
    {"teal", qRgb(0, 128, 128)},     {"gray", qRgb(128, 128, 128)},     {"silver", qRgb(192, 192, 192)},
    {"red", qRgb(255, 0, 0)},        {"lime", qRgb(0, 255, 0)},         {"yellow", qRgb(255, 255, 0)},
    {"blue", qRgb(0, 0, 255)},       {"fuchsia", qRgb(255, 0, 255)},    {"aqua", qRgb(0, 255, 255)},
    {"ltgray", qRgb(192, 192, 192)}, {"dkgray", qRgb(128, 128, 128)},   {"white", qRgb(255, 255, 255)},
    {"moneygreen", qRgb(192, 220, 192)}, {"skyblue", qRgb(166, 202, 240)}, {"cream", qRgb(255, 251, 240)},
    {"medgray", qRgb(160, 160, 164)},
}};

bool Is(QStringView tag, const char* name) { return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

const char* const kPlainHint = "plainHint";

// The entry of an item view under pos of its viewport, and the entry's hint: its own, else its text where the
// entry is too narrow to show it whole (drawn cut, so a user reads it in the hint).
struct TItemHint {
    QString text;
    bool markup = false;
};

QAbstractItemView* ViewOfViewport(QWidget* widget)
{
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    return view && view->viewport() == widget ? view : nullptr;
}

TItemHint ItemHint(const QAbstractItemView* view, const QModelIndex& index)
{
    if (!index.isValid())
        return {};
    if (QString own = index.data(Qt::ToolTipRole).toString(); !own.isEmpty())
        return {std::move(own), true};
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    // Where a styled delegate draws the text, less the margins it keeps on either side.
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    if (const QVariant font = index.data(Qt::FontRole); font.canConvert<QFont>())
        option.font = font.value<QFont>().resolve(option.font);
    option.fontMetrics = QFontMetrics(option.font);
    QStyle* style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    if (option.fontMetrics.horizontalAdvance(text) <= textRect.width() - 2 * margin)
        return {};
    return {text, false};
}

// Shows the hint of the control, or of the item view's entry, under the pointer after the hint pause and eats Qt's
// own tool-tip requests.
class THintController : public QObject {
public:
    explicit THintController(QObject* parent) : QObject(parent)
    {
        m_pause.setSingleShot(true);
        m_pause.setInterval(TFormattedHintWindow::kHintPause);
        connect(&m_pause, &QTimer::timeout, this, [this] { ShowPending(); });
        m_hidePause.setSingleShot(true);
        m_hidePause.setInterval(TFormattedHintWindow::kHintHidePause);
        connect(&m_hidePause, &QTimer::timeout, this, [this] { Cancel(); });
    }
    ~THintController() override { delete m_window; }

    TFormattedHintWindow* Window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::ToolTip:
            return true;
        case QEvent::Enter:
            Enter(widget, static_cast<QEnterEvent*>(event)->globalPosition().toPoint());
            break;
        case QEvent::MouseMove:
            if (QAbstractItemView* view = ViewOfViewport(widget)) {
                const auto* move = static_cast<QMouseEvent*>(event);
                HoverItem(view, view->indexAt(move->position().toPoint()), move->globalPosition().toPoint());
            }
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            if (widget == m_owner)
                Cancel();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            if (m_owner)
                Cancel();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The hint of a control is that of the nearest control, itself or a parent, that has one.
    static QWidget* HintOwner(QWidget* widget)
    {
        for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
            if (!widget->toolTip().isEmpty())
                return widget;
        return nullptr;
    }

    void Enter(QWidget* widget, const QPoint& globalPos)
    {
        if (widget == m_window)
            return;
        // An item view's entries have hints of their own, followed as the pointer moves.
        if (QAbstractItemView* view = ViewOfViewport(widget)) {
            HoverItem(view, view->indexAt(widget->mapFromGlobal(globalPos)), globalPos);
            return;
        }
        QWidget* owner = HintOwner(widget);
        if (owner && owner == m_owner)
            return;
        Cancel();
        if (!owner)
            return;
        m_owner = owner;
        m_pos = globalPos;
        m_pause.start();
    }

    void HoverItem(QAbstractItemView* view, const QModelIndex& index, const QPoint& globalPos)
    {
        if (view->viewport() == m_owner && index == m_item)
            return;
        Cancel();
        if (ItemHint(view, index).text.isEmpty())
            return;
        m_owner = view->viewport();
        m_item = index;
        m_pos = globalPos;
        m_pause.start();
    }

    void ShowPending()
    {
        if (!m_owner || !m_owner->isVisible())
            return;
        TItemHint hint {m_owner->toolTip(), !TFormattedHintWindow::HasPlainHint(m_owner)};
        if (QAbstractItemView* view = ViewOfViewport(m_owner))
            hint = ItemHint(view, m_item);
        if (hint.text.isEmpty())
            return;
        if (!m_window)
            m_window = new TFormattedHintWindow;
        QScreen* screen = m_owner->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
        // Measured on the screen it shows on, so that a hint too wide for it wraps within it.
        m_window->setScreen(screen);
        m_window->SetMarkup(hint.markup);
        QRect rect = m_window->CalcHintRect(area.width(), hint.text, nullptr);
        // Below the pointer's tip, kept on the screen.
        rect.moveTopLeft(m_pos + QPoint(0, 20));
        rect.moveRight(std::min(rect.right(), area.right()));
        rect.moveBottom(std::min(rect.bottom(), area.bottom()));
        rect.moveLeft(std::max(rect.left(), area.left()));
        rect.moveTop(std::max(rect.top(), area.top()));
        m_window->ActivateHint(rect, hint.text);
        m_hidePause.start();
    }

    void Cancel()
    {
        m_pause.stop();
        m_hidePause.stop();
        m_owner = nullptr;
        m_item = QPersistentModelIndex();
        if (m_window)
            m_window->hide();
    }

    QTimer m_pause;
    QTimer m_hidePause;
    QPointer<QWidget> m_owner;
    QPersistentModelIndex m_item;  // the entry under the pointer when m_owner is an item view's viewport
    QPoint m_pos;
    TFormattedHintWindow* m_window = nullptr;
};

QPointer<THintController>& Controller()
{
    static QPointer<THintController> controller;
    return controller;
}

} // namespace

TFormattedHintWindow::TFormattedHintWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormattedHintWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPalette(QToolTip::palette());
    setAutoFillBackground(true);
    m_canvas.font = QToolTip::font();
    m_canvas.color = QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipText);
}

QRect TFormattedHintWindow::CalcHintRect(int maxWidth, const QString& hint, const void* /*data*/)
{
    QRect rect(0, 0, maxWidth, 0);
    DrawFormattedText(hint, rect, dtCalcRect | dtWordBreak | dtNoPrefix);
    rect.setWidth(rect.width() + kFrameWidth);
    rect.setHeight(rect.height() + 2);
    return rect;
}

int TFormattedHintWindow::LineWidthLimit() const
{
    const QScreen* where = screen();
    return where ? where->availableGeometry().width() - kFrameWidth : std::numeric_limits<int>::max();
}

void TFormattedHintWindow::ActivateHint(const QRect& rect, const QString& hint)
{
    m_caption = hint;
    setGeometry(rect);
    show();
    raise();
    update();
}

// A word, or the part of one between two tags, in the style the tags left. The delimiter is the blank or line feed
// that ends it, null where a tag or the end of the text does: the next piece then goes on with the same word.
struct TFormattedHintWindow::TPiece {
    QString text;
    TCanvasFont style;
    int width;
    QChar delimiter;
    int wordWidth;  // of this piece and those after it on the same word
};

std::vector<TFormattedHintWindow::TPiece> TFormattedHintWindow::Pieces(const QString& text)
{
    std::vector<TPiece> pieces;
    QStringView rest(text);
    while (!rest.isEmpty()) {
        const qsizetype open = m_markup ? rest.indexOf(u'<') : -1;
        QStringView run = open < 0 ? rest : rest.first(open);
        const QFontMetrics metrics(m_canvas.font, this);
        while (!run.isEmpty()) {
            qsizetype end = 0;
            while (end < run.size() && run[end] != u' ' && run[end] != u'\n')
                ++end;
            QString word = run.first(end).toString();
            const int width = metrics.horizontalAdvance(word);
            pieces.push_back({std::move(word), m_canvas, width, end < run.size() ? run[end] : QChar(), width});
            run = end < run.size() ? run.sliced(end + 1) : QStringView();
        }
        if (open < 0)
            break;
        rest = rest.sliced(open + 1);
        const qsizetype close = rest.indexOf(u'>');
        if (close < 0)
            break;
        ApplyTag(rest.first(close));
        rest = rest.sliced(close + 1);
    }
    for (size_t i = pieces.size(); i-- > 1;)
        if (pieces[i - 1].delimiter.isNull())
            pieces[i - 1].wordWidth += pieces[i].wordWidth;
    return pieces;
}

namespace {

// How many characters at the start of text, whole graphemes, are at most room pixels wide; 0 when not even one is.
qsizetype FittingLength(const QFontMetrics& metrics, QStringView text, int room)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary())
        ends.push_back(end);
    const auto fits = std::partition_point(ends.begin(), ends.end(), [&](qsizetype end) {
        return metrics.horizontalAdvance(text.first(end).toString()) <= room;
    });
    return fits == ends.begin() ? 0 : *(fits - 1);
}

} // namespace

void TFormattedHintWindow::DrawFormattedText(const QString& text, QRect& rect, unsigned flags, QPainter* painter)
{
    flags = (flags & ~unsigned(dtCenter | dtRight | dtTabStop)) | dtNoPrefix;
    const bool measuring = flags & dtCalcRect;
    const TCanvasFont saved = m_canvas;
    const int lineHeight = QFontMetrics(m_canvas.font, this).size(Qt::TextSingleLine, QStringLiteral("Åy")).height();
    const int spaceWidth = QFontMetrics(m_canvas.font, this).horizontalAdvance(u' ');
    const int limit = LineWidthLimit();
    int width = rect.width();
    int x = 0;
    int y = 0;
    int widest = 0;
    bool spacePending = false;
    const auto gap = [&] { return spacePending && x != 0 ? spaceWidth : 0; };
    // A line that wraps swallows the blank it wraps at.
    const auto wrap = [&] {
        y += lineHeight;
        x = 0;
        spacePending = false;
    };
    const auto place = [&](const TPiece& piece, const QFontMetrics& metrics, const QString& word, int w) {
        width = std::max(width, x + w);
        // A blank at the start of a line stays pending: it becomes the gap before the line's second word.
        if (spacePending && x != 0) {
            x += spaceWidth;
            spacePending = false;
        }
        if (!measuring && painter && !word.isEmpty()) {
            // A word is drawn into its line from x to the width: only one reaching past it needs the clip.
            const QPoint baseline(rect.left() + x, rect.top() + y + metrics.ascent());
            const bool clipped = x + w > width;
            if (clipped) {
                painter->save();
                painter->setClipRect(QRect(rect.left() + x, rect.top() + y, width - x, lineHeight),
                                     Qt::IntersectClip);
            }
            painter->setFont(piece.style.font);
            painter->setPen(piece.style.color);
            painter->drawText(baseline, word);
            if (clipped)
                painter->restore();
        }
        x += w;
        widest = std::max(widest, x);
    };

    const std::vector<TPiece> pieces = Pieces(text);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TPiece& piece = pieces[i];
        const QFontMetrics metrics(piece.style.font, this);
        // A word that would reach past the line goes to the next one; blanks there are dropped.
        const bool startsWord = i == 0 || !pieces[i - 1].delimiter.isNull();
        if (x != 0 && x + gap() + piece.wordWidth > limit) {
            if (piece.text.isEmpty())
                spacePending = false;
            else if (startsWord)
                wrap();
        }
        // A word longer than a line is broken inside it: as much as fits, the rest on the lines after.
        QString word = piece.text;
        int w = piece.width;
        while (!word.isEmpty() && x + gap() + w > limit) {
            qsizetype fitting = FittingLength(metrics, word, limit - x - gap());
            if (fitting == 0) {
                if (x != 0) {
                    wrap();
                    continue;
                }
                // Not even one character fits a line: it takes a line of its own.
                fitting = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, word).toNextBoundary();
            }
            const QString head = word.first(fitting);
            place(piece, metrics, head, metrics.horizontalAdvance(head));
            wrap();
            word = word.sliced(fitting);
            w = metrics.horizontalAdvance(word);
        }
        place(piece, metrics, word, w);
        if (piece.delimiter == u' ') {
            spacePending = true;
        } else if (piece.delimiter == u'\n') {
            y += lineHeight;
            x = 0;
        }
    }

    if (measuring) {
        rect.setWidth(widest);
        rect.setHeight(y + lineHeight);
    }
    m_canvas = saved;
}

void TFormattedHintWindow::ApplyTag(QStringView tag)
{
    QFont& font = m_canvas.font;
    if (Is(tag, "b") || Is(tag, "/b")) {
        font.setBold(tag.size() == 1);
    } else if (Is(tag, "i") || Is(tag, "/i")) {
        font.setItalic(tag.size() == 1);
    } else if (Is(tag, "u") || Is(tag, "/u")) {
        font.setUnderline(tag.size() == 1);
    } else if (Is(tag, "s") || Is(tag, "/s")) {
        font.setStrikeOut(tag.size() == 1);
    } else if (Is(tag, "/c")) {
        m_canvas.color = QGuiApplication::palette().color(QPalette::WindowText);
    } else if (tag.size() > 2 && Is(tag.first(2), "c=")) {
        const QStringView name = tag.sliced(2);
        const auto named =
            std::find_if(kColors.begin(), kColors.end(), [&](const TNamedColor& c) { return Is(name, c.name); });
        if (named != kColors.end())
            m_canvas.color = QColor(named->rgb);
    }
}

void TFormattedHintWindow::Paint(QPainter& painter)
{
    QRect rect = this->rect();
    // The themed tip is drawn 4 pixels larger on every side so that only its fill shows, not its border.
    QStyleOption option;
    option.initFrom(this);
    option.rect = rect.adjusted(-4, -4, 4, 4);
    painter.save();
    painter.setClipRect(rect);
    style()->drawPrimitive(QStyle::PE_PanelTipLabel, &option, &painter, this);
    painter.restore();
    rect.setLeft(rect.left() + 2);
    rect.setTop(rect.top() + 2);
    DrawFormattedText(m_caption, rect, dtWordBreak | dtNoPrefix, &painter);
}

void TFormattedHintWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    Paint(painter);
}

void TFormattedHintWindow::Install()
{
    if (Controller() || !qApp)
        return;
    Controller() = new THintController(qApp);
    qApp->installEventFilter(Controller());
}

TFormattedHintWindow* TFormattedHintWindow::Current() { return Controller() ? Controller()->Window() : nullptr; }

void TFormattedHintWindow::SetPlainHint(QWidget* widget, const QString& text)
{
    widget->setToolTip(text);
    // The text itself: a label reused for a control's own hint (setToolTip) has its mark-up read again.
    widget->setProperty(kPlainHint, text);
}

bool TFormattedHintWindow::HasPlainHint(const QWidget* widget)
{
    return !widget->toolTip().isEmpty() && widget->property(kPlainHint).toString() == widget->toolTip();
}
