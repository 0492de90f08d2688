#pragma once

// The texts a widget draws, as a user would read them: each piece of text with its place, width, font and colour,
// recorded from the painter instead of read back from pixels.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <climits>
#include <functional>
#include <vector>

namespace testsupport {

struct DrawnText {
    QString text;
    QPointF baseline;  // the start of its baseline, in the device's coordinates
    qreal width;
    QFont font;
    QColor color;
    QRectF clip;       // the room the painter leaves it, in the device's coordinates; null when it leaves all
};

// A paint device of the given size and resolution that keeps what is drawn as text and draws nothing else.
class TextRecorder : public QPaintDevice {
public:
    TextRecorder(QSize size, const QPaintDevice& resolutionOf)
        : m_size(size), m_dpiX(resolutionOf.logicalDpiX()), m_dpiY(resolutionOf.logicalDpiY())
    {
    }
    ~TextRecorder() override { Q_ASSERT(!paintingActive()); }

    const std::vector<DrawnText>& Texts() const { return m_engine.texts; }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpiY;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyPen)
                pen = state.pen();
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QPainter* drawing = painter();
            const QRectF clip = drawing->hasClipping()
                                  ? transform.mapRect(drawing->clipBoundingRect())
                                  : QRectF();
            texts.push_back({item.text(), transform.map(at), item.width(), item.font(), pen.color(), clip});
        }
        Type type() const override { return User; }

        QPen pen;
        QTransform transform;
        std::vector<DrawnText> texts;
    };

    QSize m_size;
    int m_dpiX;
    int m_dpiY;
    mutable Engine m_engine;
};

// What draw paints as text on a device of widget's size and resolution.
inline std::vector<DrawnText> DrawnTexts(const QWidget& widget, const std::function<void(QPainter&)>& draw)
{
    TextRecorder device(widget.size(), widget);
    {
        QPainter painter(&device);
        draw(painter);
    }
    return device.Texts();
}

} // namespace testsupport
