#pragma once

#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QRect;
class QWidget;

namespace ui {

// One row of a value table: the variable, the label that shows it and the unit written after the number.
struct TValueRow {
    const char16_t* variable;
    const char16_t* label;
    const char16_t* unit;
};

// Labels of a form by name, found on first use and kept. A name the form does not hold is given up, or, with
// lookAgain, looked for again at every use (its label may come later).
class TLabelLookup {
public:
    TLabelLookup(std::vector<QString> names, bool lookAgain) : m_names(std::move(names)), m_lookAgain(lookAgain) {}

    QLabel* Get(const QWidget* form, size_t i);
    size_t Count() const { return m_names.size(); }

private:
    std::vector<QString> m_names;
    std::vector<QPointer<QLabel>> m_labels;
    std::vector<bool> m_looked;
    bool m_lookAgain;
};

// A static table of value rows shared by every form that shows it, with the labels looked up once per form:
// one form's refresh never writes into another's labels. The host's model gives the text of a row.
class TValueTable {
public:
    using TText = std::function<QString(const TValueRow&)>;

    // lookAgain: a row whose label the form lacks is looked for again at the next refresh.
    TValueTable(const TValueRow* rows, size_t count, bool lookAgain = false);

    // Each row's label shows text(row); a row whose label form does not hold is skipped. Labels are found by
    // name below form on first use.
    void Refresh(const QWidget* form, const TText& text);
    const TValueRow* Rows() const { return m_rows; }
    size_t Count() const { return m_count; }
    // The label of row i below form; null when the form has none.
    QLabel* Label(const QWidget* form, size_t i) { return m_labels.Get(form, i); }

private:
    const TValueRow* m_rows;
    size_t m_count;
    TLabelLookup m_labels;
};

// A caption of a page's text loading: section, key, English default and the controls (by name) that show it.
struct TCaptionRow {
    const char* section;
    const char* key;
    const char* englishDefault;
    const char16_t* controls[6];
};
// Sets each row's text on its controls found below root: labels, buttons and tab items (whose header is a
// button). A control that root does not hold is passed over.
void LoadCaptions(const QWidget* root, const TCaptionRow* rows, size_t count);

// A cell of a value table: centred text in the tables' font.
QLabel* TableLabel(QWidget* parent, const QString& name, const QString& style, const QRect& place,
                   const QString& text = QString(), bool bold = false);

} // namespace ui
