#pragma once

#include "platform/report/ReportChart.h"
#include "platform/report/ReportTypes.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform::report {

class MemoObject;
class PictureObject;
class ShapeObject;
class ChartObject;
class PreparedReport;

// A piece of a text object's text: literal text, [Page#], or a field of a data set ([DataSet."Field"]).
struct TextPart {
    enum class Kind { Literal, PageNumber, Field };
    Kind kind = Kind::Literal;
    QString text; // the literal text, or the whole expression with its brackets
    QString dataSet;
    QString field;
};

// The pieces of a text in order. Throws ReportError, naming the object, for an unclosed or unknown expression.
std::vector<TextPart> parseMemoText(const QString& objectName, const QString& text);

// "Report object "<name>": <what>", the form of every template fault.
QString reportObjectError(const QString& object, const QString& what);

// An object placed on a band. Its rectangle is in units (1/96 inch) from the band's top-left corner.
class ReportObject {
public:
    enum class Kind { Memo, Picture, Shape, Chart };

    ReportObject(Kind kind, const QString& name, const QRectF& rect);
    virtual ~ReportObject();
    ReportObject(const ReportObject&) = delete;
    ReportObject& operator=(const ReportObject&) = delete;

    Kind kind() const { return m_kind; }
    const QString& name() const { return m_name; }

    QRectF rect;
    bool visible = true;

    MemoObject* asMemo();
    ChartObject* asChart();

private:
    Kind m_kind;
    QString m_name;
};

// A text object. Its text holds literal text and expressions in square brackets: [DataSet."Field"] and [Page#].
// With html set, literal text is markup and inserted plain values are escaped; a line break is a line break.
// A text too big for the object is cut at its end with "…": it keeps the lines the object's height holds, and
// without wordWrap each of its lines stays one line, cut where it is wider than the object.
class MemoObject : public ReportObject {
public:
    MemoObject(const QString& name, const QRectF& rect) : ReportObject(Kind::Memo, name, rect) {}

    QString text;
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    QColor fill; // invalid: none
    Frame frame;
    QString style; // a named style of the document replaces font, fill and frame
    bool html = false;
    bool wordWrap = true;
    double lineSpacing = 0; // extra units between lines
};

class PictureObject : public ReportObject {
public:
    PictureObject(const QString& name, const QRectF& rect) : ReportObject(Kind::Picture, name, rect) {}

    // Drawn scaled into the rectangle with its aspect kept, centred; a null image draws nothing.
    QImage image;
    // Takes the picture from PNG bytes; false (and no picture) when they are not a PNG picture.
    bool loadPng(const QByteArray& png);
};

class ShapeObject : public ReportObject {
public:
    ShapeObject(const QString& name, const QRectF& rect) : ReportObject(Kind::Shape, name, rect) {}

    Frame frame{FrameAll};
    QColor fill; // invalid: none
};

class ChartObject : public ReportObject {
public:
    ChartObject(const QString& name, const QRectF& rect) : ReportObject(Kind::Chart, name, rect) {}

    ChartSettings chart;
};

enum class BandKind {
    ReportTitle, // first page only
    PageHeader,  // every page, the first only when printOnFirstPage
    PageFooter,  // bottom of every page
    Header,      // heads the master data band that follows it
    MasterData,  // once per record of its data set, or once without one
    DetailData,  // once per record of its data set, for every record of the master band before it
};

class Band {
public:
    Band(BandKind kind, const QString& name, double height);
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    BandKind kind() const { return m_kind; }
    const QString& name() const { return m_name; }

    double height; // units
    bool visible = true;
    bool startNewPage = false;
    bool printOnFirstPage = false; // page header only
    QString dataSet;               // data bands: the user data set that drives them; empty for one record

    MemoObject& addMemo(const QString& name, const QRectF& rect, const QString& text = {});
    PictureObject& addPicture(const QString& name, const QRectF& rect);
    ShapeObject& addShape(const QString& name, const QRectF& rect);
    ChartObject& addChart(const QString& name, const QRectF& rect);

    const std::vector<std::unique_ptr<ReportObject>>& objects() const { return m_objects; }

private:
    template <typename T>
    T& addObject(const QString& name, const QRectF& rect);

    BandKind m_kind;
    QString m_name;
    std::vector<std::unique_ptr<ReportObject>> m_objects;
};

// A value a data set gives for a field: a text, a number, or a text that is markup for HTML memos.
class FieldValue {
public:
    enum class Kind { Text, Number, Markup };

    FieldValue() = default;
    static FieldValue text(const QString& text);
    static FieldValue number(double value);
    static FieldValue markup(const QString& html);

    Kind kind() const { return m_kind; }
    double toNumber() const { return m_number; }
    // A number prints as its shortest text: an id as "12", a half as "0.5".
    QString toText() const;

private:
    Kind m_kind = Kind::Text;
    QString m_text;
    double m_number = 0;
};

// A data set that holds no data: it declares its fields and its record count, and asks its handler for the value
// of a field in the current record.
class UserDataSet {
public:
    using GetValue = std::function<FieldValue(const QString& field)>;

    UserDataSet(const QString& name, const QStringList& fields, GetValue handler);

    const QString& name() const { return m_name; }
    const QStringList& fields() const { return m_fields; }
    bool hasField(const QString& field) const { return m_fields.contains(field); }

    int recordCount() const { return m_recordCount; }
    void setRecordCount(int count) { m_recordCount = count < 0 ? 0 : count; }
    // The record the engine stands on, from 0; other data sets' handlers read it while the engine runs.
    int recordNo() const { return m_recordNo; }
    void setRecordNo(int record) { m_recordNo = record; }

    FieldValue value(const QString& field) const;

private:
    QString m_name;
    QStringList m_fields;
    GetValue m_handler;
    int m_recordCount = 1;
    int m_recordNo = 0;
};

// A report built in code: one page description (size and margins in millimetres), named styles, bands in print
// order and the user data sets they read. prepare() lays it out into pages; the last result stays until the next.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    QSizeF pageSizeMm{210, 297};
    QMarginsF marginsMm{15, 15, 15, 15};

    // Called for every object of a band each time the band prints, visible or not. A rectangle it changes
    // holds for that printing only; a visibility it sets stays until set again.
    std::function<void(ReportObject&)> beforePrint;

    void setStyle(const QString& name, const Style& style);
    const Style* style(const QString& name) const;

    Band& addBand(BandKind kind, const QString& name, double height);
    const std::vector<std::unique_ptr<Band>>& bands() const { return m_bands; }
    Band* findBand(const QString& name) const;
    ReportObject* findObject(const QString& name) const;
    template <typename T>
    T* find(const QString& name) const
    {
        return dynamic_cast<T*>(findObject(name));
    }

    UserDataSet& addDataSet(const QString& name, const QStringList& fields, UserDataSet::GetValue handler);
    UserDataSet* dataSet(const QString& name) const;
    const std::vector<std::unique_ptr<UserDataSet>>& dataSets() const { return m_dataSets; }

    // The width between the margins, in units.
    double bandWidth() const;

    // Lays the document out, replacing the previous result (which is cleared first). Throws ReportError on a
    // template fault, naming the object or band.
    void prepare();
    const PreparedReport& prepared() const { return *m_prepared; }

private:
    std::map<QString, Style> m_styles;
    std::vector<std::unique_ptr<Band>> m_bands;
    std::vector<std::unique_ptr<UserDataSet>> m_dataSets;
    std::unique_ptr<PreparedReport> m_prepared;
};

} // namespace platform::report
