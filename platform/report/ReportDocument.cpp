/*
 * Builds the pieces of a report document. It makes fonts with an Arial substitute, reads Windows
 * colour texts, splits memo text into literal, page-number and field pieces, and holds the band,
 * object and data-set containers. The document owns its bands and data sets through unique_ptr,
 * and each band owns its objects the same way. So the references and pointers that the add and
 * find methods return stay valid as more are added, until the owner is destroyed. Lookups by name
 * scan in insertion order and return the first match, or null when there is none. FieldValue
 * carries a text, number or markup value, and UserDataSet passes each value request on to its
 * handler.
 */
#include "platform/report/ReportDocument.h"

#include "platform/report/PreparedReport.h"

#include <QLocale>

#include <cmath>

namespace platform::report {

ReportError::ReportError(const QString& message) : std::runtime_error(message.toStdString()) {}

// The static initialiser runs once per process, so the substitution is registered before the first
// font is built. A pixel height of zero or less becomes 1, because Qt ignores pixel sizes that are
// not positive.
QFont ReportFont::toQFont() const
{
    // the templates' Arial, where it is not installed, is its metric-compatible substitute
    static const bool substituted = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    Q_UNUSED(substituted);
    QFont f(family);
    f.setPixelSize(pixelHeight > 0 ? pixelHeight : 1);
    f.setBold(bold);
    return f;
}

// Accepts decimal text, or hexadecimal after "0x" or "$". The low byte is red, then green, then
// blue, so "255" is red and "$FF0000" is blue. The top byte of a 32-bit value is ignored.
std::optional<QColor> parseWindowsColour(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qulonglong v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toULongLong(&ok, 16);
    else
        v = t.toULongLong(&ok, 10);
    // Text that does not parse, or any value above 32 bits, gives no colour instead of being
    // truncated.
    if (!ok || v > 0xFFFFFFFFULL)
        return std::nullopt;
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QString reportObjectError(const QString& object, const QString& what)
{
    return QStringLiteral("Report object \"%1\": %2").arg(object, what);
}

// An expression runs from a '[' to the first ']' after it. A lone ']' outside an expression stays
// literal text, and literal pieces that would be empty are not added.
std::vector<TextPart> parseMemoText(const QString& objectName, const QString& text)
{
    std::vector<TextPart> parts;
    const auto literal = [&parts](const QString& t) {
        if (!t.isEmpty())
            parts.push_back({TextPart::Kind::Literal, t, {}, {}});
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) {
            literal(text.mid(i));
            break;
        }
        literal(text.mid(i, open - i));
        const qsizetype close = text.indexOf(QLatin1Char(']'), open);
        if (close < 0)
            throw ReportError(reportObjectError(objectName, QStringLiteral("unclosed expression %1").arg(text.mid(open))));
        // The whole expression keeps its brackets, so the piece's text can quote it in error
        // messages.
        const QString whole = text.mid(open, close - open + 1);
        const QString expr = text.mid(open + 1, close - open - 1).trimmed();
        i = close + 1;
        if (expr == QLatin1String("Page#")) {
            parts.push_back({TextPart::Kind::PageNumber, whole, {}, {}});
            continue;
        }
        // Only the first dot splits the expression. In [Meter."Reading"] the data set is Meter and
        // the field is Reading, while [Meter] or [."x"] has no field and throws.
        const qsizetype dot = expr.indexOf(QLatin1Char('.'));
        const QString field = dot > 0 ? expr.mid(dot + 1).trimmed() : QString();
        // The field name must be quoted. The text "" passes the size check and gives an empty
        // field name.
        if (field.size() < 2 || !field.startsWith(QLatin1Char('"')) || !field.endsWith(QLatin1Char('"')))
            throw ReportError(reportObjectError(objectName, QStringLiteral("unknown expression in %1").arg(whole)));
        parts.push_back({TextPart::Kind::Field, whole, expr.left(dot).trimmed(), field.mid(1, field.size() - 2)});
    }
    return parts;
}

ReportObject::ReportObject(Kind kind, const QString& name, const QRectF& rect)
    : rect(rect), m_kind(kind), m_name(name)
{
}

ReportObject::~ReportObject() = default;

// The static_cast depends on the kind, which each subclass constructor sets to match its own type.
MemoObject* ReportObject::asMemo()
{
    return m_kind == Kind::Memo ? static_cast<MemoObject*>(this) : nullptr;
}

ChartObject* ReportObject::asChart()
{
    return m_kind == Kind::Chart ? static_cast<ChartObject*>(this) : nullptr;
}

// The image is replaced even when decoding fails, so a failed load leaves no picture rather than
// the old one.
bool PictureObject::loadPng(const QByteArray& png)
{
    image = QImage::fromData(png, "PNG");
    return !image.isNull();
}

Band::Band(BandKind kind, const QString& name, double height) : height(height), m_kind(kind), m_name(name) {}

template <typename T>
T& Band::addObject(const QString& name, const QRectF& rect)
{
    // The reference is taken before the unique_ptr moves into the vector; the object's heap
    // address does not change, so the reference stays valid.
    auto object = std::make_unique<T>(name, rect);
    T& ref = *object;
    m_objects.push_back(std::move(object));
    return ref;
}

MemoObject& Band::addMemo(const QString& name, const QRectF& rect, const QString& text)
{
    MemoObject& memo = addObject<MemoObject>(name, rect);
    memo.text = text;
    return memo;
}

PictureObject& Band::addPicture(const QString& name, const QRectF& rect)
{
    return addObject<PictureObject>(name, rect);
}

ShapeObject& Band::addShape(const QString& name, const QRectF& rect)
{
    return addObject<ShapeObject>(name, rect);
}

ChartObject& Band::addChart(const QString& name, const QRectF& rect)
{
    return addObject<ChartObject>(name, rect);
}

FieldValue FieldValue::text(const QString& text)
{
    FieldValue v;
    v.m_text = text;
    return v;
}

FieldValue FieldValue::number(double value)
{
    FieldValue v;
    v.m_kind = Kind::Number;
    v.m_number = value;
    return v;
}

FieldValue FieldValue::markup(const QString& html)
{
    FieldValue v;
    v.m_kind = Kind::Markup;
    v.m_text = html;
    return v;
}

QString FieldValue::toText() const
{
    if (m_kind != Kind::Number)
        return m_text;
    if (std::isfinite(m_number) && m_number == std::trunc(m_number) && std::fabs(m_number) < 1e15)
        return QString::number(qint64(m_number));
    return QString::number(m_number, 'g', QLocale::FloatingPointShortest);
}

UserDataSet::UserDataSet(const QString& name, const QStringList& fields, GetValue handler)
    : m_name(name), m_fields(fields), m_handler(std::move(handler))
{
}

FieldValue UserDataSet::value(const QString& field) const
{
    // A data set without a handler answers every field with an empty text.
    return m_handler ? m_handler(field) : FieldValue();
}

// The document starts with an empty prepared report, so prepared() can be called before prepare().
Document::Document() : m_prepared(std::make_unique<PreparedReport>()) {}

Document::~Document() = default;

void Document::setStyle(const QString& name, const Style& style)
{
    // A second call with the same name overwrites the earlier style.
    m_styles[name] = style;
}

const Style* Document::style(const QString& name) const
{
    const auto it = m_styles.find(name);
    return it == m_styles.end() ? nullptr : &it->second;
}

Band& Document::addBand(BandKind kind, const QString& name, double height)
{
    m_bands.push_back(std::make_unique<Band>(kind, name, height));
    return *m_bands.back();
}

Band* Document::findBand(const QString& name) const
{
    for (const auto& band : m_bands)
        if (band->name() == name)
            return band.get();
    return nullptr;
}

ReportObject* Document::findObject(const QString& name) const
{
    for (const auto& band : m_bands)
        for (const auto& object : band->objects())
            if (object->name() == name)
                return object.get();
    return nullptr;
}

UserDataSet& Document::addDataSet(const QString& name, const QStringList& fields, UserDataSet::GetValue handler)
{
    m_dataSets.push_back(std::make_unique<UserDataSet>(name, fields, std::move(handler)));
    return *m_dataSets.back();
}

UserDataSet* Document::dataSet(const QString& name) const
{
    for (const auto& ds : m_dataSets)
        if (ds->name() == name)
            return ds.get();
    return nullptr;
}

// With the default A4 page and 15 mm margins this is 180 mm, converted to units.
double Document::bandWidth() const
{
    return mm(pageSizeMm.width() - marginsMm.left() - marginsMm.right());
}

} // namespace platform::report
