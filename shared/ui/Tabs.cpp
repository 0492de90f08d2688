/*
 * Builds tab controls from push-button headers set in a row above a stacked widget that holds one
 * layout per item, plus free functions that walk nested tab controls. Only TabControl creates
 * items and keeps them in order in m_items. Each item keeps its control and its layout, and each
 * layout points back at its item, so helpers can climb from an item to the item enclosing its
 * control, or descend through SubTabControl. SetItemIndex switches the stack page, refreshes every
 * header and emits Changed. ArrangeHeaders recomputes header geometry and where the stack sits.
 */
#include "shared/ui/Tabs.h"

#include <QStackedWidget>

#include <algorithm>
#include <numeric>

namespace ui {

namespace {
// Compared case-insensitively by IsHeaderHidden. AddItem gives this style to every page item, so
// those items have no header and ignore clicks.
const QString kHiddenStyle = QStringLiteral("TabItemHiddenStyle");
}

TabItem::TabItem(ui::TabControl* control, TabLayout* layout)
    : QPushButton(control), m_control(control), m_layout(layout)
{
    setFocusPolicy(Qt::NoFocus);
    // A click selects the item only while its header is shown and enabled.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!IsHeaderHidden() && isEnabled())
            m_control->SetItemIndex(Index());
    });
}

int TabItem::Index() const { return m_control->IndexOf(this); }

bool TabItem::IsHeaderHidden() const
{
    return StyleLookup(this).compare(kHiddenStyle, Qt::CaseInsensitive) == 0;
}

void TabItem::SetItemVisible(bool visible)
{
    // Only the flag changes, not the index, so a hidden item can stay active and its layout stays
    // on screen.
    m_visible = visible;
    m_control->ArrangeHeaders();
}

void TabItem::UpdateHeader()
{
    const bool shown = m_visible && !IsHeaderHidden();
    setVisible(shown);
    // Set on every item at each call, so after a change of index only the active item carries
    // true.
    setProperty("active", m_control->ActiveItem() == this);
    Repolish(this);
}

TabControl::TabControl(QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedWidget(this);
    // The placeholder is added first, so the stack shows it until an index is set, and
    // SetItemIndex(-1) returns to it.
    m_empty = new QWidget(m_stack);
    m_stack->addWidget(m_empty);
}

TabItem* TabControl::AddTab(const QString& itemName, const QString& text, const QString& layoutName,
                            const QString& style)
{
    // Unlike AddItem, this leaves the index as it is: a control built only with AddTab shows the
    // empty page until an index is set.
    auto* layout = new TabLayout(m_stack);
    layout->setObjectName(layoutName);
    m_stack->addWidget(layout);
    auto* item = new TabItem(this, layout);
    layout->m_item = item;
    item->setObjectName(itemName);
    item->setText(text);
    SetStyleLookup(item, style);
    m_items.append(item);
    ArrangeHeaders();
    return item;
}

int TabControl::AddItem(QWidget* page, const QString& text)
{
    auto* layout = new TabLayout(m_stack);
    layout->setObjectName(page->objectName() + QStringLiteral("Holder"));
    // The page becomes a child of its holder layout, so it comes and goes with its item's stack
    // page.
    page->setParent(layout);
    page->move(0, 0);
    m_stack->addWidget(layout);
    auto* item = new TabItem(this, layout);
    layout->m_item = item;
    item->setObjectName(page->objectName() + QStringLiteral("TabItem"));
    item->setText(text);
    SetStyleLookup(item, kHiddenStyle);
    m_items.append(item);
    ArrangeHeaders();
    // The first item added becomes active; later ones wait for SetItemIndex.
    if (m_index < 0)
        SetItemIndex(0);
    return int(m_items.size()) - 1;
}

QString TabControl::ItemText(int index) const
{
    const TabItem* item = Item(index);
    return item ? item->text() : QString();
}

void TabControl::SetItemText(int index, const QString& text)
{
    if (TabItem* item = Item(index))
        item->setText(text);
}

void TabControl::SetItemIndex(int index)
{
    // -1 is accepted and shows the empty page. An index out of range, or the current one, returns
    // without emitting Changed.
    if (index < -1 || index >= Count() || index == m_index)
        return;
    m_index = index;
    m_stack->setCurrentWidget(index >= 0 ? static_cast<QWidget*>(m_items[index]->m_layout) : m_empty);
    for (TabItem* item : m_items)
        item->UpdateHeader();
    Q_EMIT Changed(index);
}

void TabControl::ArrangeHeaders()
{
    QList<TabItem*> shown;
    for (TabItem* item : m_items) {
        item->UpdateHeader();
        // Only headers that UpdateHeader left visible take a place in the row.
        if (item->isVisibleTo(this))
            shown.append(item);
    }
    const int count = int(shown.size());
    // A row of headers too wide for the control shares out its width, in equal parts while each text fits in one,
    // else by what each text needs: no header is cut off at the right edge.
    QList<int> widths(count, kHeaderWidth);
    if (width() > 0 && count * kHeaderWidth > width()) {
        for (int i = 0; i < count; ++i)
            widths[i] = shown[i]->sizeHint().width();
        const int share = width() / count;
        if (std::all_of(widths.begin(), widths.end(), [share](int need) { return need <= share; }))
            widths.fill(0);
        // Example: at width 300 with four headers (376 > 300), share is 75. Needs of 80, 60, 70
        // and 70 sum to 280, leaving 20 spare; the cumulative split hands out 5 each, giving 85,
        // 65, 75 and 75, which fill 300. Had every need been 75 or less, all would be zeroed and
        // each would get 75. A negative spare shrinks widths, but never below 0.
        const int spare = width() - std::accumulate(widths.begin(), widths.end(), 0);
        for (int i = 0; i < count; ++i)
            widths[i] = std::max(0, widths[i] + spare * (i + 1) / count - spare * i / count);
    }
    int x = 0;
    for (int i = 0; i < count; ++i) {
        shown[i]->setGeometry(x, 0, widths[i], kHeaderHeight);
        x += widths[i];
    }
    // With no header shown, the stack fills the whole control.
    const int top = count > 0 ? kHeaderHeight : 0;
    m_stack->setGeometry(0, top, width(), height() - top);
}

void TabControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The widths depend on the control's width, so they are shared out again on every resize.
    ArrangeHeaders();
}

TabItem* ActiveLeafTab(TabControl* control)
{
    // Descends one nested control per active item and returns the last active item reached. A
    // control at index -1 is set to 0 here, which emits its Changed.
    TabItem* leaf = nullptr;
    while (control) {
        TabItem* item = control->ActiveItem();
        if (!item) {
            if (control->ItemIndex() == 0 || control->Count() == 0)
                return nullptr;
            control->SetItemIndex(0);
            item = control->ActiveItem();
            if (!item)
                return nullptr;
        }
        leaf = item;
        control = SubTabControl(item);
    }
    return leaf;
}

TabItem* ParentTabItem(TabItem* item)
{
    if (!item)
        return nullptr;
    // A control lies directly in a TabLayout only when it is nested, and that layout's item is the
    // parent.
    auto* layout = qobject_cast<TabLayout*>(item->Control()->parentWidget());
    return layout ? layout->Item() : nullptr;
}

bool IsTabItemShown(TabItem* item)
{
    // Climbs to the top level; any hidden ancestor makes the item unshown, and a null item gives
    // false.
    for (TabItem* up = item; up; up = ParentTabItem(up))
        if (!up->IsItemVisible())
            return false;
    return item != nullptr;
}

TabItem* FirstVisibleTabItem(TabControl* control)
{
    if (!control)
        return nullptr;
    // Tests the item's own visible flag, not its header style, so a page item without header still
    // counts.
    for (int i = 0; i < control->Count(); ++i)
        if (control->Item(i)->IsItemVisible())
            return control->Item(i);
    return nullptr;
}

TabControl* SubTabControl(TabItem* item)
{
    if (!item)
        return nullptr;
    // Only the first direct child widget of the layout is checked.
    const QList<QWidget*> children = item->ItemLayout()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : qobject_cast<TabControl*>(children.first());
}

void SelectLeafTab(TabItem* item)
{
    // Activates each level from the innermost control outward; every level whose index changes
    // emits Changed.
    while (item) {
        item->Control()->SetActiveItem(item);
        item = ParentTabItem(item);
    }
}

void CollectFocusMask(QWidget* control, uint32_t& mask, FocusMaskRule rule)
{
    // Under the first rule, every direct child of a Layout counts, whatever its type.
    const bool inLayout = qobject_cast<Layout*>(control) != nullptr;
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        bool counts = false;
        switch (rule) {
        case FocusMaskRule::PanelsAndLayoutChildren: counts = qobject_cast<Panel*>(child) || inLayout; break;
        // An exact meta-object match, so classes derived from Panel are left out.
        case FocusMaskRule::PlainPanelsOnly: counts = child->metaObject() == &Panel::staticMetaObject; break;
        case FocusMaskRule::DirectPanelsAndLayouts:
            counts = qobject_cast<Panel*>(child) || qobject_cast<Layout*>(child);
            break;
        }
        if (counts)
            mask |= uint32_t(Tag(child));
        // The last rule looks at direct children only; the others recurse through the whole
        // subtree into the same mask.
        if (rule != FocusMaskRule::DirectPanelsAndLayouts)
            CollectFocusMask(child, mask, rule);
    }
}

} // namespace ui
