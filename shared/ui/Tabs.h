#pragma once

#include "shared/ui/Controls.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

class QStackedWidget;

namespace ui {

class TabControl;

// The layout of a tab item: its contents, shown while the item is the active one.
class TabLayout : public Layout {
    Q_OBJECT
public:
    explicit TabLayout(QWidget* parent = nullptr) : Layout(parent) {}
    class TabItem* Item() const { return m_item; }

private:
    friend class TabControl;
    class TabItem* m_item = nullptr;
};

// One item of a tab control: its header (this button), its layout, and its own visible and enabled flags. An
// item of style "TabItemHiddenStyle" shows no header and takes no click; a hidden item shows no header either.
class TabItem : public QPushButton {
    Q_OBJECT
public:
    ui::TabControl* Control() const { return m_control; }
    TabLayout* ItemLayout() const { return m_layout; }
    int Index() const;
    bool IsItemVisible() const { return m_visible; }
    void SetItemVisible(bool visible);
    bool IsHeaderHidden() const;

private:
    friend class TabControl;
    TabItem(ui::TabControl* control, TabLayout* layout);
    void UpdateHeader();

    ui::TabControl* m_control;
    TabLayout* m_layout;
    bool m_visible = true;
};

// A tab control: headers of 94 x 28 in a row above the layout of the active item, narrowed to what their texts
// need when the row is wider than the control. The page and the user's click on a header change the index; Changed
// is raised for every change of the index. Hiding an item never moves the selection. Items may hold tab controls of
// their own, at any depth.
class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    static constexpr int kHeaderWidth = 94;
    static constexpr int kHeaderHeight = 28;

    // A new item with its object name, header text, layout name and style; its layout fills the control below the
    // headers until the page places it.
    TabItem* AddTab(const QString& itemName, const QString& text, const QString& layoutName,
                    const QString& style = QStringLiteral("TabItemStyle"));
    // An item without header around an existing page widget.
    int AddItem(QWidget* page, const QString& text = QString());

    int Count() const { return int(m_items.size()); }
    TabItem* Item(int index) const { return m_items.value(index); }
    int IndexOf(const TabItem* item) const { return m_items.indexOf(const_cast<TabItem*>(item)); }
    // The active item; null when the index is -1.
    TabItem* ActiveItem() const { return Item(m_index); }
    int ItemIndex() const { return m_index; }
    void SetItemIndex(int index);
    void SetActiveItem(TabItem* item) { SetItemIndex(IndexOf(item)); }

    // Names kept from the first pages of the shell.
    QString ItemText(int index) const;
    void SetItemText(int index, const QString& text);
    int TabIndex() const { return m_index; }
    void SetTabIndex(int index) { SetItemIndex(index); }

Q_SIGNALS:
    void Changed(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TabItem;
    void ArrangeHeaders();

    QList<TabItem*> m_items;
    QStackedWidget* m_stack;
    QWidget* m_empty;
    int m_index = -1;
};

// How CollectFocusMask picks the Tags it adds.
enum class FocusMaskRule {
    PanelsAndLayoutChildren, // a child that is a panel of any kind, or any child of a layout
    PlainPanelsOnly,         // a child that is exactly a Panel, no kind derived from it
    DirectPanelsAndLayouts,  // a direct child that is a panel of any kind or a layout; nothing deeper
};

// The innermost active item below control: a control without an active item gets index 0 unless its index is 0
// already, in which case there is none.
TabItem* ActiveLeafTab(TabControl* control);
// The item whose layout holds the tab control that holds item; null for a top-level item.
TabItem* ParentTabItem(TabItem* item);
// Whether item is visible and so is every item above it: hiding an item hides what lies in its layout with it.
bool IsTabItemShown(TabItem* item);
// The first item of control that is visible; null when none is.
TabItem* FirstVisibleTabItem(TabControl* control);
// The tab control that is the first child of item's layout; null when there is none.
TabControl* SubTabControl(TabItem* item);
// Makes item active, and every item above it in the enclosing tab controls.
void SelectLeafTab(TabItem* item);
// ORs the Tags of the widgets below control into mask, by rule (at any depth unless the rule says otherwise).
void CollectFocusMask(QWidget* control, uint32_t& mask, FocusMaskRule rule = FocusMaskRule::PanelsAndLayoutChildren);

} // namespace ui
