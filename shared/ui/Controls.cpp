#include "shared/ui/Controls.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QVariantAnimation>

#include <cmath>

namespace ui {

namespace {
const char* const kStyleLookup = "styleLookup";
}

void SetStyleLookup(QWidget* widget, const QString& styleLookup)
{
    widget->setProperty(kStyleLookup, styleLookup);
    // The style sheet selects on the property: polish again so a change shows.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QString StyleLookup(const QWidget* widget) { return widget->property(kStyleLookup).toString(); }

TabControl::TabControl(QWidget* parent) : QStackedWidget(parent)
{
    connect(this, &QStackedWidget::currentChanged, this, &TabControl::Changed);
}

int TabControl::AddItem(QWidget* page, const QString& text)
{
    m_texts.append(text);
    return addWidget(page);
}

QString TabControl::ItemText(int index) const { return m_texts.value(index); }

void TabControl::SetItemText(int index, const QString& text)
{
    if (index >= 0 && index < m_texts.size())
        m_texts[index] = text;
}

void TabControl::SetTabIndex(int index)
{
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 10000);
    setTextVisible(false);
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

void ProgressBar::Update()
{
    const double share = m_max > 0.0 && std::isfinite(m_value) ? std::clamp(m_value / m_max, 0.0, 1.0) : 0.0;
    setValue(int(std::lround(share * maximum())));
}

IconPanel::IconPanel(bool rotating, QWidget* parent) : QFrame(parent)
{
    if (!rotating)
        return;
    m_rotation = new QVariantAnimation(this);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(3000);
    m_rotation->setEasingCurve(QEasingCurve::InOutQuad);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

bool IconPanel::Rotating() const { return m_rotation && m_rotation->state() == QAbstractAnimation::Running; }

void IconPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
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
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    const qreal r = std::min(width(), height()) / 2.0 - 2.0;
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2.0));
    painter.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 30 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(r * 0.87 + 3, -r * 0.5);
    head.lineTo(r * 0.87 - 3, -r * 0.5);
    head.lineTo(r * 0.87, -r * 0.5 - 4);
    painter.fillPath(head, palette().color(QPalette::WindowText));
}

} // namespace ui
