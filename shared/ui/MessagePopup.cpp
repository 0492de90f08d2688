#include "shared/ui/MessagePopup.h"

#include "platform/TerminationSignal.h"
#include "shared/ui/Controls.h"
#include "shared/ui/FmtHint.h"
#include "shared/UiText.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace ui {

namespace {

struct TButtonInfo {
    const char16_t* key;
    const char16_t* caption;
    int result;
};

constexpr std::array<TButtonInfo, 11> kButtons{{
    {u"buttonYes", u"Yes", mrYes},
    {u"buttonNo", u"No", mrNo},
    {u"buttonOk", u"OK", mrOk},
    {u"buttonCancel", u"Cancel", mrCancel},
    {u"buttonAbort", u"Abort", mrAbort},
    {u"buttonRetry", u"Retry", mrRetry},
    {u"buttonIgnore", u"Ignore", mrIgnore},
    {u"buttonAll", u"All", mrAll},
    {u"buttonNoToAll", u"No to all", mrNoToAll},
    {u"buttonYesToAll", u"Yes to all", mrYesToAll},
    {u"buttonHelp", u"Help", mrNone},
}};

// Stays open until one of its buttons closes it; Escape answers only when a cancel button exists.
class TMessagePopup : public QDialog {
public:
    using QDialog::QDialog;
    QPushButton* cancelButton = nullptr;

    void reject() override
    {
        if (cancelButton)
            cancelButton->click();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && !cancelButton) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

// The sign of a kind on a 64 x 64 disc: "!" warning, "×" error, "i" information, "?" question; none for
// another kind.
QPainterPath MessageSign(int kind)
{
    QPainterPath sign;
    // Where strokes cross or overlap, the sign stays filled.
    sign.setFillRule(Qt::WindingFill);
    const auto dot = [&sign](qreal y) { sign.addEllipse(QPointF(32, y), 4.5, 4.5); };
    const auto stroke = [&sign](const QPainterPath& line, qreal width) {
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        sign.addPath(stroker.createStroke(line));
    };
    switch (kind) {
    case mtWarning:
        sign.addRoundedRect(QRectF(28, 12, 8, 29), 4, 4);
        dot(49);
        break;
    case mtError: {
        QPainterPath cross;
        cross.moveTo(21, 21);
        cross.lineTo(43, 43);
        cross.moveTo(43, 21);
        cross.lineTo(21, 43);
        stroke(cross, 8);
        break;
    }
    case mtInformation:
        dot(16);
        sign.addRoundedRect(QRectF(28, 24, 8, 28), 4, 4);
        break;
    case mtConfirmation: {
        // The hook from the upper left, over the top and round to the middle, then down.
        const QRectF round(23, 12, 18, 18);
        QPainterPath hook;
        hook.arcMoveTo(round, 160);
        hook.arcTo(round, 160, -250);
        hook.lineTo(32, 38);
        stroke(hook, 7);
        dot(49);
        break;
    }
    default:
        break;
    }
    return sign.simplified();
}

// The style's disc of the kind with the kind's sign on it: the kinds are told apart by shape, not by colour alone.
class TMessageIcon : public QFrame {
public:
    TMessageIcon(int kind, QWidget* parent) : QFrame(parent), m_sign(MessageSign(kind)) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        if (m_sign.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(width() / 64.0, height() / 64.0);
        // Dark on a light disc, white on a dark one: the sign is read by its lightness.
        const QColor disc = palette().color(backgroundRole());
        painter.fillPath(m_sign, qGray(disc.rgb()) > 128 ? Qt::black : Qt::white);
    }

private:
    const QPainterPath m_sign;
};

// Gives a widget its former enabled state back when it goes out of scope, also while an exception passes.
class TDisabledWhileAlive {
public:
    explicit TDisabledWhileAlive(QWidget* widget) : m_widget(widget), m_wasEnabled(widget && widget->isEnabled())
    {
        if (widget)
            widget->setEnabled(false);
    }
    ~TDisabledWhileAlive()
    {
        if (m_widget)
            m_widget->setEnabled(m_wasEnabled);
    }
    TDisabledWhileAlive(const TDisabledWhileAlive&) = delete;
    TDisabledWhileAlive& operator=(const TDisabledWhileAlive&) = delete;

private:
    QPointer<QWidget> m_widget;
    bool m_wasEnabled;
};

// The message: it wraps at blanks as a word-wrapping label does, and a word wider than the label (a long path)
// is broken inside it, where such a label would let it run past the pop-up's edge. A message taller than the label
// keeps the lines its height holds, the last one cut with "\u2026", and shows whole in its hint. text() is the
// message as it was given.
class TMessageText : public QLabel {
public:
    TMessageText(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const int lines = int(Lines(width - margins.left() - margins.right()).size());
        return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
    }

    // Lays the message out in the label's room; the hint then holds it whole when it is cut.
    void Fit()
    {
        const bool cut = Lines(contentsRect().width()).size() > Shown().size();
        TFormattedHintWindow::SetPlainHint(this, cut ? text() : QString());
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect room = contentsRect();
        const int spacing = QFontMetrics(font()).lineSpacing();
        int y = room.top();
        for (const QString& line : Shown()) {
            painter.drawText(QRect(room.left(), y, room.width(), spacing), Qt::AlignLeft | Qt::AlignTop, line);
            y += spacing;
        }
    }

private:
    // The message's lines within width pixels.
    std::vector<QString> Lines(int width) const
    {
        std::vector<QString> lines;
        for (const QString& paragraph : text().split(u'\n')) {
            const std::vector<int> starts = WrappedLineStarts(paragraph, font(), width);
            for (size_t i = 0; i < starts.size(); ++i) {
                QString piece = paragraph.mid(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : -1);
                while (!piece.isEmpty() && piece.back().isSpace())
                    piece.chop(1);
                lines.push_back(piece);
            }
        }
        return lines;
    }

    // The lines the label's height holds, the last one cut when more follow.
    std::vector<QString> Shown() const
    {
        const QRect room = contentsRect();
        const QFontMetrics metrics(font());
        std::vector<QString> lines = Lines(room.width());
        const size_t fits = size_t(std::max(room.height() / metrics.lineSpacing(), 1));
        if (lines.size() > fits) {
            lines.resize(fits);
            QString& last = lines.back();
            while (!last.isEmpty() && metrics.horizontalAdvance(last + u'\u2026') > room.width())
                last.chop(last.size() > 1 && last.back().isLowSurrogate() ? 2 : 1);
            last += u'\u2026';
        }
        return lines;
    }
};

} // namespace

int RunMessagePopup(QWidget* owner, QWidget* scene, int kind, uint32_t buttons, const QString& title,
                    const QString& text)
{
    const int defaultIndex = (buttons & mbOK) ? 2 : (buttons & mbYes) ? 0 : 5;
    const int cancelIndex = (buttons & mbCancel) ? 3 : (buttons & mbNo) ? 1 : 2;
    // Nobody answers while the program ends on a signal: Escape's answer, none without a button for it.
    if (platform::terminationRequested())
        return (buttons & (1u << cancelIndex)) ? kButtons[size_t(cancelIndex)].result : int(mrNone);

    const TDisabledWhileAlive disabled(scene);
    // A question in the middle of a blocking operation is answered with the ordinary pointer.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restore = qScopeGuard([busy] {
        if (busy)
            QGuiApplication::restoreOverrideCursor();
    });

    TMessagePopup popup(owner);
    popup.setObjectName(QStringLiteral("MessagePopup"));
    popup.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    popup.setModal(true);
    popup.setFixedSize(500, 150);
    popup.setWindowTitle(title);

    static const char16_t* const iconStyles[] = {u"iconwarning", u"iconerror", u"iconinformation",
                                                 u"iconconfirmation"};
    // Another kind keeps the icon's place, drawn with no style.
    auto* icon = new TMessageIcon(kind, &popup);
    icon->setObjectName(QStringLiteral("MessageIcon"));
    if (kind >= 0 && kind < 4)
        SetStyleLookup(icon, QString::fromUtf16(iconStyles[kind]));
    icon->setGeometry(30, 10, 64, 64);

    // Margins on the layouts, not the labels: the page style's label rule would reset a label's own margins and let
    // the text run under the icon. Title and message stand 104 px in (30 + icon 64 + 10), 30 px from the right.
    auto* column = new QVBoxLayout(&popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(104, 10, 30, 0);
    texts->setSpacing(0);
    auto* titleLabel = new QLabel(title, &popup);
    titleLabel->setObjectName(QStringLiteral("MessageTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFixedHeight(30);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleLabel->setFont(titleFont);
    auto* message = new TMessageText(text, &popup);
    message->setObjectName(QStringLiteral("MessageText"));
    message->setMinimumHeight(50);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(titleLabel);
    texts->addWidget(message, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(30, 0, 30, 30);
    row->addStretch();
    column->addLayout(texts, 1);
    column->addLayout(row);

    for (int i = 0; i < int(kButtons.size()); ++i) {
        if (!(buttons & (1u << i)))
            continue;
        const TButtonInfo& info = kButtons[i];
        auto* button = new QPushButton(
            UiText(QStringLiteral("Common"), QString::fromUtf16(info.key), QString::fromUtf16(info.caption)), &popup);
        button->setObjectName(QString::fromUtf16(info.key));
        button->setAutoDefault(false);
        button->setDefault(i == defaultIndex);
        if (i == cancelIndex)
            popup.cancelButton = button;
        row->addSpacing(7);
        row->addWidget(button);
        const int result = info.result;
        QObject::connect(button, &QPushButton::clicked, &popup, [&popup, result] { popup.done(result); });
    }
    // 150 high, or higher when the text needs it: a question cut short cannot be answered. A text taller than the
    // screen keeps the lines the screen has room for.
    message->ensurePolished();
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() : std::numeric_limits<int>::max();
    popup.setFixedSize(500, std::min(std::max(150, column->totalHeightForWidth(500)), std::max(150, room)));
    column->activate();
    message->Fit();
    return popup.exec();
}

} // namespace ui
