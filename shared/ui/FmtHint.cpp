#include "shared/ui/FmtHint.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>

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

// Shows the hint of the control under the pointer after the hint pause and eats Qt's own tool-tip requests.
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

    void ShowPending()
    {
        if (!m_owner || !m_owner->isVisible())
            return;
        if (!m_window)
            m_window = new TFormattedHintWindow;
        const QScreen* screen = m_owner->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
        QRect rect = m_window->CalcHintRect(area.width(), m_owner->toolTip(), nullptr);
        // Below the pointer's tip, kept on the screen.
        rect.moveTopLeft(m_pos + QPoint(0, 20));
        rect.moveRight(std::min(rect.right(), area.right()));
        rect.moveBottom(std::min(rect.bottom(), area.bottom()));
        rect.moveLeft(std::max(rect.left(), area.left()));
        rect.moveTop(std::max(rect.top(), area.top()));
        m_window->ActivateHint(rect, m_owner->toolTip());
        m_hidePause.start();
    }

    void Cancel()
    {
        m_pause.stop();
        m_hidePause.stop();
        m_owner = nullptr;
        if (m_window)
            m_window->hide();
    }

    QTimer m_pause;
    QTimer m_hidePause;
    QPointer<QWidget> m_owner;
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
    rect.setWidth(rect.width() + 6);
    rect.setHeight(rect.height() + 2);
    return rect;
}

void TFormattedHintWindow::ActivateHint(const QRect& rect, const QString& hint)
{
    m_caption = hint;
    setGeometry(rect);
    show();
    raise();
    update();
}

void TFormattedHintWindow::DrawFormattedText(const QString& text, QRect& rect, unsigned flags, QPainter* painter)
{
    flags = (flags & ~unsigned(dtCenter | dtRight | dtTabStop)) | dtNoPrefix;
    const bool measuring = flags & dtCalcRect;
    const TCanvasFont saved = m_canvas;
    const int lineHeight = QFontMetrics(m_canvas.font, this).size(Qt::TextSingleLine, QStringLiteral("Åy")).height();
    const int spaceWidth = QFontMetrics(m_canvas.font, this).horizontalAdvance(u' ');
    int width = rect.width();
    int x = 0;
    int y = 0;
    int widest = 0;
    bool spacePending = false;

    QStringView rest(text);
    while (!rest.isEmpty()) {
        const qsizetype open = rest.indexOf(u'<');
        QStringView run = open < 0 ? rest : rest.first(open);
        const QFontMetrics metrics(m_canvas.font, this);
        while (!run.isEmpty()) {
            qsizetype end = 0;
            while (end < run.size() && run[end] != u' ' && run[end] != u'\n')
                ++end;
            const QString word = run.first(end).toString();
            const QChar delimiter = end < run.size() ? run[end] : QChar();
            run = end < run.size() ? run.sliced(end + 1) : QStringView();

            const int w = metrics.horizontalAdvance(word);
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
                painter->setFont(m_canvas.font);
                painter->setPen(m_canvas.color);
                painter->drawText(baseline, word);
                if (clipped)
                    painter->restore();
            }
            x += w;
            widest = std::max(widest, x);
            if (delimiter == u' ') {
                spacePending = true;
            } else if (delimiter == u'\n') {
                y += lineHeight;
                x = 0;
            }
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
