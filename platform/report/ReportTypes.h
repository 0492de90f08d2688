#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <stdexcept>

namespace platform::report {

// Templates give millimetres; the engine works in units of 1/96 inch, the pixels the templates were drawn in.
constexpr double kUnitsPerMm = 96.0 / 25.4;
constexpr double mm(double millimetres) { return millimetres * kUnitsPerMm; }

// A template fault, a data fault or a file that cannot be written; the message names the object or the file.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

enum FrameSide { FrameNone = 0, FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct Frame {
    int sides = FrameNone;
    double width = 1; // units
    QColor colour = Qt::black;
    QColor shadowColour = Qt::gray; // drop shadow to the right and below, when shadowWidth > 0
    double shadowWidth = 0;
};

struct ReportFont {
    QString family = QStringLiteral("Arial");
    int pixelHeight = 13; // character height in pixels at 96 dpi
    bool bold = false;
    QColor colour = Qt::black;

    QFont toQFont() const;
};

struct Style {
    QColor fill; // invalid: none
    ReportFont font;
    Frame frame;
};

// A Windows colour value as text ("0x00BBGGRR", "$00BBGGRR" or decimal), blue in the high byte.
std::optional<QColor> parseWindowsColour(const QString& text);

} // namespace platform::report
