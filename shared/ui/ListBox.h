#pragma once

#include "shared/ui/Controls.h"

#include <QList>
#include <QScrollArea>
#include <QSize>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace ui {

// The named parts of a style: list items show model objects through them ("bindings"), styled panels expose them
// to the page. A program declares its styles once in a table; a control built in a style gets one child per part.
enum class PartKind {
    Text,     // a label: text, visibility
    Icon,     // a panel drawn by a style of its own that the page names ("IconCommunicationOk")
    Path,     // a glyph copied from a path object
    Group,    // a container of further parts
    Button,   // a push button (text, glyph): a click raises the list's PartClicked
    CheckBox, // a check box: a click raises the list's PartClicked while the mark is still the old one, then
              // the mark toggles
};

// A part's width or height of kFill reaches to the host's far edge less the margin it keeps at the near one, and
// follows the host when it is resized (a tile's background at any tile size).
inline constexpr int kFill = -1;

struct StylePart {
    const char16_t* name;
    PartKind kind;
    const char16_t* parent; // empty: the control itself; else the Group part that holds it
    int x, y, width, height;
    int fontPixels = 0;     // Text: 0 keeps the control's font
    bool bold = false;
    int alignment = 0;      // Text: Qt::Alignment, 0 for left and vertically centred
    const char16_t* style = u""; // the part's own style at first
    bool visible = true;
    // A click on a part of another kind raises PartClicked too (a tile's "background"); the press still selects
    // the entry, as a press on the entry's own surface does.
    bool clickable = false;
    QPainterPath (*glyph)() = nullptr; // Path and Button: the glyph shown from creation
};

struct StyleDecl {
    const char16_t* style;
    const StylePart* parts;
    size_t count;
};

// Adds a table of styles; a later declaration of a name replaces the earlier one. Main thread only.
void DeclareStyles(const StyleDecl* decls, size_t count);
bool IsStyleDeclared(const QString& style);

// Builds the parts of style into host, replacing the parts it had.
void ApplyStyleParts(QWidget* host, const QString& style);
// A part of host's style by name (case-insensitive); null when the style lacks it.
QWidget* FindStylePart(const QWidget* host, const QString& name);
// The binding operations; each does nothing for a part the style lacks.
void SetPartText(QWidget* host, const QString& name, const QString& text);
void SetPartVisible(QWidget* host, const QString& name, bool visible);
// Returns whether the style changed (an unchanged style is not applied again).
bool SetPartStyle(QWidget* host, const QString& name, const QString& style);
void SetPartPath(QWidget* host, const QString& name, const QPainterPath& path);
QString PartText(const QWidget* host, const QString& name);
bool PartVisible(const QWidget* host, const QString& name);
QString PartStyle(const QWidget* host, const QString& name);

// A panel in a style with named parts (gauges, LED cells).
class StyledPanel : public Panel {
    Q_OBJECT
public:
    explicit StyledPanel(QWidget* parent = nullptr);
    // Builds the parts of the panel's current style when they are not built yet.
    void ApplyStyle();
    QWidget* FindStylePart(const QString& name) const { return ui::FindStylePart(this, name); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_applied;
};

class ListBox;

// An entry of a list box: text, Tag, selected and checked state, and the bindings of its style. The list shows
// only the entries in or next to its view (the rest are hidden until scrolled near), so isVisible() of an entry
// far out of view is false.
class ListBoxItem : public QFrame {
    Q_OBJECT
public:
    // Appended to list when one is given.
    explicit ListBoxItem(ListBox* list = nullptr);
    ~ListBoxItem() override;

    ListBox* List() const { return m_list; }
    int Index() const;
    // Moves the entry to index within its list (clamped).
    void SetIndex(int index);

    QString Text() const { return m_text; }
    void SetText(const QString& text);
    QString StyleName() const { return StyleLookup(this); }
    void SetStyleName(const QString& style);

    // The parts of an entry far from its list's view are built when it comes near or a part is asked for; until
    // then its texts, visibility and styles wait in the entry (a list of thousands builds only what comes near).
    QWidget* FindBinding(const QString& name) const { return FindStylePart(this, name); }
    bool HasBinding(const QString& name) const { return FindStylePart(this, name) != nullptr; }
    void SetBinding(const QString& name, const QString& text);
    // A text binding cut with "\u2026" to its width when it is wider (a name of any length); the entry's hint
    // then holds the whole texts of its cut bindings. An entry whose parts wait cuts it as they are built (Binding
    // gives the whole text until then).
    void SetFittedBinding(const QString& name, const QString& text);
    void SetBindingVisible(const QString& name, bool visible);
    // Sets the binding's style when it differs; on a selected entry the binding then takes the selected look.
    bool SetBindingStyle(const QString& name, const QString& style);
    void SetBindingPath(const QString& name, const QPainterPath& path) { SetPartPath(this, name, path); }
    bool BindingChecked(const QString& name) const;
    void SetBindingChecked(const QString& name, bool checked);
    // Plays a trigger of the binding's look: the property trigger ("IsSelected") is true on the binding for a
    // short while, then false again; the page style draws the highlight.
    void PlayTrigger(const QString& name, const char* trigger);
    QString Binding(const QString& name) const;
    bool BindingVisible(const QString& name) const;
    QString BindingStyle(const QString& name) const;

    // The index of the style's parts (kept by the kit), built first when it waits.
    QObject* StyleParts() const;
    // Whether the parts are built (an entry without a style has none to build).
    bool PartsBuilt() const { return m_deferredStyle.isEmpty(); }

    bool IsSelected() const { return m_selected; }
    bool IsChecked() const;
    void SetChecked(bool checked);

    // What the page asks; the entry shows while it also stands in or near its list's view.
    void setVisible(bool visible) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // What a press on the entry's surface (or on a clickable part) does: the list selects the entry.
    void Press();
    // What a click on the part does: the list raises PartClicked.
    void ClickPart(const QString& name);

private:
    friend class ListBox;
    void SetSelected(bool selected);
    void ShowCheckBox(bool shown);
    // The list hides an entry far from its view: an entry is styled when first shown, which a list of thousands
    // cannot afford for all.
    void Park(bool parked);

    // A binding set before the parts are built; each value unset keeps the part's own.
    struct PendingPart {
        StylePart part;        // as the style declares it
        std::optional<QString> text;
        std::optional<QString> style;
        std::optional<bool> visible;
        bool fitted = false;   // text is shown as SetFittedBinding shows it
    };
    // The declared part of that name of the waiting style, and its pending values; null when the style lacks it.
    PendingPart* Pending(const QString& name) const;
    // Builds the waiting style's parts and gives them the pending values.
    void BuildParts();

    friend void ApplyStyleParts(QWidget*, const QString&);
    friend void SetTag(QObject*, intptr_t);
    friend intptr_t Tag(const QObject*);
    intptr_t m_tag = 0;
    ListBox* m_list = nullptr;
    QObject* m_parts = nullptr; // the index of the style's parts
    QString m_text;
    bool m_selected = false;
    QString m_deferredStyle;  // the style whose parts are not built yet; empty when built
    mutable std::vector<PendingPart> m_pending;
    bool m_wanted = true;   // shown as far as the page is concerned
    bool m_parked = true;   // hidden by the list until it stands near the view
    unsigned m_band = 0;    // the list's pass that last found it near the view
    class CheckBox* m_check = nullptr;
};

// A list box of styled entries of one size, in one column or in a grid of tiles filled row by row. Changed is raised
// when the selected index changes, by the page or the user; not when the index is set to the one selected, nor
// when a removal or Clear drops the selection. CheckChanged is raised for every change of an entry's check box
// (page or user); PartClicked for a click on a Button, CheckBox or clickable part of an entry's style.
class ListBox : public QScrollArea {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    // -1 when a is before b, 0 when equal, 1 when after.
    using Compare = std::function<int(const ListBoxItem* a, const ListBoxItem* b)>;

    int Count() const { return int(m_items.size()); }
    ListBoxItem* ItemAt(int index) const { return m_items.value(index); }
    int IndexOf(const ListBoxItem* item) const { return m_items.indexOf(const_cast<ListBoxItem*>(item)); }
    int ItemIndex() const { return m_index; }
    void SetItemIndex(int index);
    ListBoxItem* Selected() const { return ItemAt(m_index); }
    void SetSelected(ListBoxItem* item) { SetItemIndex(IndexOf(item)); }
    // Frees every entry; the selection is dropped without Changed.
    void Clear();

    // Between BeginUpdate and EndUpdate the entries are not placed on screen.
    void BeginUpdate() { ++m_updating; }
    void EndUpdate();

    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);
    // Columns of a grid (1: a list whose entries take the list's width). Entries of a grid are tiles of
    // ItemSize; the arrow keys move by one tile and by one row.
    int Columns() const { return m_columns; }
    void SetColumns(int columns);
    // A width of 0 is the list's width shared by the columns.
    QSize ItemSize() const;
    void SetItemSize(const QSize& size);
    bool ShowCheckboxes() const { return m_checkboxes; }
    void SetShowCheckboxes(bool shown);
    // A sorted list places every entry by the comparison when it is added, and on Sort.
    void SetSorted(bool sorted, Compare compare = {});
    void Sort();

    int VScrollPos() const;
    void SetVScrollPos(int position);

Q_SIGNALS:
    void Changed();
    void CheckChanged(ListBoxItem* item);
    void PartClicked(ListBoxItem* item, const QString& part);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ListBoxItem;
    void Attach(ListBoxItem* item);
    void Detach(ListBoxItem* item);
    void Move(ListBoxItem* item, int index);
    void Arrange();
    // Shows the entries in and next to the view, hides those that left it.
    void ShowBand();
    void ShowSelection();

    QWidget* m_content;
    QList<ListBoxItem*> m_items;
    int m_index = -1;
    int m_itemHeight = 78;
    int m_itemWidth = 0;
    int m_columns = 1;
    int m_updating = 0;
    bool m_checkboxes = false;
    bool m_sorted = false;
    Compare m_compare;
    QList<ListBoxItem*> m_shown;  // the entries ShowBand showed last
    unsigned m_band = 0;          // ShowBand's pass
};

// Moves item to its place in a list kept in order: before the first other entry that item is not after
// (compare <= 0), so an entry equal to item stays after it; the last place when there is none.
void PlaceInOrder(ListBoxItem* item, const ListBox::Compare& compare);
// The "commstatus" icon of an entry for a communication state: hidden for 0 (not known yet), "IconCommunicationOk"
// for 1, "IconCommunicationKo" for any other. A style that did not change is not set again.
void ShowCommStatus(ListBoxItem* item, int status);
// After the entry at index was removed: selects the same index while it exists, else the last entry (none when
// the list is empty).
void SelectAfterRemoval(ListBox* list, int index);

} // namespace ui
