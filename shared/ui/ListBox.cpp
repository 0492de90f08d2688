/*
 * Builds and tracks the named child widgets ("parts") of styled controls, and implements a
 * scrolling list box whose entries use them. Styles are declared once into a process-wide table
 * keyed by lower-case name. ApplyStyleParts turns a style's parts into child widgets and records
 * them in a PartIndex owned by the host, which every part getter and setter looks up. A
 * ListBoxItem may hold off building its parts: bindings set meanwhile wait in m_pending, and
 * BuildParts replays them when the entry is shown, unparked or its parts are asked for. ListBox
 * lays entries out in rows and columns on a content widget, and ShowBand unparks only the rows in
 * and around the view.
 */
#include "shared/ui/ListBox.h"

#include "shared/ui/FmtHint.h"

#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Dynamic property names. kPartName holds a part's declared name for click reports. kPartIndex
// holds the host's PartIndex pointer as a quintptr for hosts that are not list entries.
// kSelectedLook flags the parts of a selected entry.
const char* const kPartName = "stylePart";
const char* const kPartIndex = "stylePartIndex";
const char* const kSelectedLook = "selectedLook";

// A function-local static, so the table exists before any DeclareStyles call whatever the order of
// static initialisation.
std::map<QString, std::vector<StylePart>>& Declared()
{
    static std::map<QString, std::vector<StylePart>> styles;
    return styles;
}

// How long a played trigger keeps its look.
constexpr int kTriggerMilliseconds = 600;

// A part of kFill width or height, with its declared place: fitted again whenever its host is resized.
struct FillPart {
    QWidget* widget;
    QRect declared;
};

// The parts of one control by lower-case name, so a binding is found without walking the children. It also
// watches the clickable parts that are no buttons: a press selects the entry, a release over the part clicks it.
class PartIndex : public QObject {
public:
    using QObject::QObject;
    // Keyed by lower-case name; when a style declares one name twice, the later part replaces the
    // earlier one here.
    QHash<QString, QWidget*> parts;
    QHash<const QWidget*, QString> styles; // each part's style, read without a property lookup
    std::vector<FillPart> fills;           // in declaration order, so a group is fitted before its parts

    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Raises a part click before the mark changes, as the pages' handlers expect of a check box.
class PartCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    std::function<void()> clicked;

protected:
    // Reached only through a click on the box: setChecked from code does not call it, so
    // SetBindingChecked raises no PartClicked.
    void nextCheckState() override
    {
        if (clicked)
            clicked();
        QCheckBox::nextCheckState();
    }
};

// For a list entry, StyleParts() first builds any waiting parts, so every lookup through here
// builds them. For other hosts the pointer is read back from the kPartIndex property; a host never
// styled has no such property and yields null.
PartIndex* IndexOf(const QWidget* host)
{
    // List entries keep theirs at hand: the icon pass looks up two bindings of every entry every second.
    if (const auto* item = qobject_cast<const ListBoxItem*>(host))
        return static_cast<PartIndex*>(item->StyleParts());
    return reinterpret_cast<PartIndex*>(host->property(kPartIndex).value<quintptr>());
}

// Creates one part under parent, which is either the host or a group part. Clicks on buttons and
// check boxes are wired to ClickPart only when host is a ListBoxItem. Buttons and check boxes are
// always hit-tested; other kinds are hit-tested only when declared clickable.
QWidget* MakePart(const StylePart& part, QWidget* host, QWidget* parent)
{
    const QString name = QString::fromUtf16(part.name);
    auto* item = qobject_cast<ListBoxItem*>(host);
    bool hitTest = part.clickable;
    QWidget* widget = nullptr;
    switch (part.kind) {
    case PartKind::Text: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        // An alignment of 0 falls back to left and vertically centred.
        label->setAlignment(part.alignment ? Qt::Alignment(part.alignment) : Qt::AlignLeft | Qt::AlignVCenter);
        // A fontPixels of 0 leaves the label with the font it inherits from its parent.
        if (part.fontPixels > 0) {
            QFont font = parent->font();
            font.setFamily(QStringLiteral("Arial"));
            font.setPixelSize(part.fontPixels);
            font.setBold(part.bold);
            label->setFont(font);
        }
        widget = label;
        break;
    }
    case PartKind::Icon:
        widget = new Panel(parent);
        break;
    case PartKind::Path:
        widget = new PathIcon(parent);
        break;
    case PartKind::Group:
        widget = new Layout(parent);
        // A group can carry a look of its own, a played trigger's highlight among them.
        widget->setAttribute(Qt::WA_StyledBackground);
        break;
    case PartKind::Button: {
        auto* button = new PathButton(parent);
        button->setFocusPolicy(Qt::NoFocus);
        if (item)
            QObject::connect(button, &QPushButton::clicked, item, [item, name] { item->ClickPart(name); });
        widget = button;
        hitTest = true;
        break;
    }
    case PartKind::CheckBox: {
        auto* check = new PartCheckBox(parent);
        check->setFocusPolicy(Qt::NoFocus);
        if (item)
            check->clicked = [item, name] { item->ClickPart(name); };
        widget = check;
        hitTest = true;
        break;
    }
    }
    // A glyph is used only by PathIcon and PathButton parts; it is ignored for every other kind.
    if (part.glyph) {
        if (auto* icon = qobject_cast<PathIcon*>(widget))
            icon->SetPath(part.glyph());
        else if (auto* button = qobject_cast<PathButton*>(widget)) {
            button->SetGlyph(part.glyph());
            button->SetGlyphSide(PathButton::GlyphSide::Centre);
        }
    }
    // The property is what PartIndex::eventFilter reads to name the part in a click report.
    widget->setProperty(kPartName, name);
    widget->setObjectName(name);
    // A kFill size (-1) is set here as declared; FitStyleParts replaces it once every part exists.
    widget->setGeometry(part.x, part.y, part.width, part.height);
    // A style string whose first character is zero leaves the part with no style of its own.
    if (*part.style)
        SetStyleLookup(widget, QString::fromUtf16(part.style));
    SetHitTest(widget, hitTest);
    widget->setVisible(part.visible);
    return widget;
}

// Example: a part declared at (4, 2, kFill, 20) in a 200×78 parent gets a width of 200 − 2·4 =
// 192, so the 4-pixel margin is kept at both edges, and its height stays 20. The result is clamped
// at 0 when the parent is narrower than two margins.
QRect FittedPlace(const QRect& declared, const QSize& parent)
{
    QRect place = declared;
    if (declared.width() == kFill)
        place.setWidth(std::max(0, parent.width() - 2 * declared.x()));
    if (declared.height() == kFill)
        place.setHeight(std::max(0, parent.height() - 2 * declared.y()));
    return place;
}

// Fills are walked in declaration order, so a group is resized before its children read its new
// size as their parent size. An entry whose parts wait returns early; ApplyStyleParts calls this
// again once it has built them.
void FitStyleParts(const QWidget* host)
{
    // Parts still waiting are fitted as they are built.
    if (const auto* item = qobject_cast<const ListBoxItem*>(host); item && !item->PartsBuilt())
        return;
    if (const PartIndex* index = IndexOf(host))
        for (const FillPart& fill : index->fills)
            fill.widget->setGeometry(FittedPlace(fill.declared, fill.widget->parentWidget()->size()));
}

// Installed only on clickable parts that are neither Button nor CheckBox. A left press or double
// click on an enabled part selects the entry. A left release still inside the part reports a
// click. Every press and release is consumed, so it does not go on to the part.
bool PartIndex::eventFilter(QObject* watched, QEvent* event)
{
    auto* item = qobject_cast<ListBoxItem*>(parent());
    auto* part = qobject_cast<QWidget*>(watched);
    if (!item || !part)
        return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && part->isEnabled())
            item->Press();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && part->rect().contains(mouse->position().toPoint()) &&
            part->isEnabled())
            item->ClickPart(part->property(kPartName).toString());
        return true;
    }
    return false;
}

} // namespace

// The parts are copied into the table, but their name, parent and style strings remain pointers
// into the caller's data.
void DeclareStyles(const StyleDecl* decls, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Declared()[QString::fromUtf16(decls[i].style).toLower()].assign(decls[i].parts,
                                                                         decls[i].parts + decls[i].count);
}

bool IsStyleDeclared(const QString& style) { return Declared().count(style.toLower()) != 0; }

void ApplyStyleParts(QWidget* host, const QString& style)
{
    if (auto* item = qobject_cast<ListBoxItem*>(host)) {
        // Parts that wait are replaced as built ones are, with what waited for them.
        item->m_deferredStyle.clear();
        item->m_pending.clear();
    }
    // Parts held by groups are deleted along with their group, as Qt children of it.
    if (PartIndex* old = IndexOf(host)) {
        // The parts on the host first: a group takes its own parts with it, so they must not be looked at after.
        QList<QWidget*> onHost;
        for (QWidget* part : old->parts)
            if (part->parentWidget() == host)
                onHost.append(part);
        qDeleteAll(onHost);
        delete old;
    }
    // The index is a QObject child of host, so it is deleted with the host. An undeclared style
    // still leaves an empty index here, so the host ends up with no parts but a valid index.
    auto* index = new PartIndex(host);
    host->setProperty(kPartIndex, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(index)));
    if (auto* item = qobject_cast<ListBoxItem*>(host))
        item->m_parts = index;
    const auto found = Declared().find(style.toLower());
    if (found == Declared().end())
        return;
    // Parts are made in declaration order, so a group must be declared before the parts it holds.
    // A parent name not yet in the index falls back to the host.
    for (const StylePart& part : found->second) {
        QWidget* parent = host;
        if (*part.parent)
            parent = index->parts.value(QString::fromUtf16(part.parent).toLower(), host);
        QWidget* widget = MakePart(part, host, parent);
        index->parts.insert(QString::fromUtf16(part.name).toLower(), widget);
        index->styles.insert(widget, QString::fromUtf16(part.style));
        if (part.width == kFill || part.height == kFill)
            index->fills.push_back({widget, QRect(part.x, part.y, part.width, part.height)});
        // Buttons and check boxes report clicks through their own signals; only the other
        // clickable kinds need the filter.
        if (part.clickable && part.kind != PartKind::Button && part.kind != PartKind::CheckBox)
            widget->installEventFilter(index);
    }
    FitStyleParts(host);
}

// The name is case-folded only when the exact lookup misses.
QWidget* FindStylePart(const QWidget* host, const QString& name)
{
    const PartIndex* index = IndexOf(host);
    if (!index)
        return nullptr;
    // Callers mostly give the lower-case names already: look those up without a copy.
    if (QWidget* part = index->parts.value(name))
        return part;
    return index->parts.value(name.toLower());
}

// Labels and buttons, check boxes included, take the text; any other kind and any unknown name are
// ignored.
void SetPartText(QWidget* host, const QString& name, const QString& text)
{
    QWidget* part = FindStylePart(host, name);
    if (auto* label = qobject_cast<QLabel*>(part))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(part))
        button->setText(text);
}

void SetPartVisible(QWidget* host, const QString& name, bool visible)
{
    if (QWidget* part = FindStylePart(host, name))
        part->setVisible(visible);
}

// The current style is read from the index's styles rather than from the part. A missing part or
// an unchanged style returns false and restyles nothing. IndexOf(host) cannot be null here,
// because the part was found through it.
bool SetPartStyle(QWidget* host, const QString& name, const QString& style)
{
    QWidget* part = FindStylePart(host, name);
    if (!part)
        return false;
    QString& current = IndexOf(host)->styles[part];
    if (current == style)
        return false;
    current = style;
    SetStyleLookup(part, style);
    return true;
}

void SetPartPath(QWidget* host, const QString& name, const QPainterPath& path)
{
    if (auto* icon = qobject_cast<PathIcon*>(FindStylePart(host, name)))
        icon->SetPath(path);
}

// Before the parts are built, only a Text part records the text, marked as fitted, so that
// BuildParts later measures it. Once built, the entry's hint is reassembled from the non-empty
// tool tips of all its labels, one per line.
void ListBoxItem::SetFittedBinding(const QString& name, const QString& text)
{
    if (!PartsBuilt()) {
        // Measuring needs the part: building every entry of a list of thousands for it would undo the waiting.
        if (PendingPart* pending = Pending(name); pending && pending->part.kind == PartKind::Text) {
            pending->text = text;
            pending->fitted = true;
        }
        return;
    }
    auto* label = qobject_cast<QLabel*>(FindBinding(name));
    if (!label)
        return;
    ShowFittedText(label, text);
    // A text part lets the pointer through to the entry, so the entry shows the hint.
    QStringList whole;
    for (const QLabel* part : findChildren<QLabel*>())
        if (!part->toolTip().isEmpty())
            whole << part->toolTip();
    TFormattedHintWindow::SetPlainHint(this, whole.join(u'\n'));
}

// Empty for an unknown name and for part kinds other than labels and buttons.
QString PartText(const QWidget* host, const QString& name)
{
    const QWidget* part = FindStylePart(host, name);
    if (const auto* label = qobject_cast<const QLabel*>(part))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(part))
        return button->text();
    return QString();
}

// isHidden rather than isVisible, so a part counts as visible even while its entry is parked or
// not yet shown.
bool PartVisible(const QWidget* host, const QString& name)
{
    const QWidget* part = FindStylePart(host, name);
    return part && !part->isHidden();
}

QString PartStyle(const QWidget* host, const QString& name)
{
    const QWidget* part = FindStylePart(host, name);
    // The style recorded by ApplyStyleParts or SetPartStyle, not one read back from the widget.
    return part ? IndexOf(host)->styles.value(part) : QString();
}

StyledPanel::StyledPanel(QWidget* parent) : Panel(parent) {}

void StyledPanel::resizeEvent(QResizeEvent* event)
{
    Panel::resizeEvent(event);
    FitStyleParts(this);
}

// Rebuilds only when the style differs from the last one applied, or when no index exists yet. The
// first call therefore always builds, even for the same style.
void StyledPanel::ApplyStyle()
{
    const QString style = StyleLookup(this);
    if (style == m_applied && IndexOf(this))
        return;
    m_applied = style;
    ApplyStyleParts(this, style);
}

// Created without a parent; Attach reparents the entry onto the list's content widget.
ListBoxItem::ListBoxItem(ListBox* list) : QFrame(nullptr)
{
    if (list)
        list->Attach(this);
}

// Clear and ~ListBox null m_list first, so their entries skip Detach.
ListBoxItem::~ListBoxItem()
{
    if (m_list)
        m_list->Detach(this);
}

int ListBoxItem::Index() const { return m_list ? m_list->IndexOf(this) : -1; }

void ListBoxItem::SetIndex(int index)
{
    if (m_list)
        m_list->Move(this, index);
}

void ListBoxItem::SetText(const QString& text)
{
    m_text = text;
    update();
}

// A parked entry that has never built parts and is given a declared style only records it, and its
// parts wait. Every other case builds at once; an undeclared style yields an empty index.
void ListBoxItem::SetStyleName(const QString& style)
{
    SetStyleLookup(this, style);
    if (!m_parts && m_parked && IsStyleDeclared(style)) {
        m_deferredStyle = style;
        m_pending.clear();
        return;
    }
    ApplyStyleParts(this, style);
}

// Const to callers but builds waiting parts, so even a read through FindStylePart can create
// widgets.
QObject* ListBoxItem::StyleParts() const
{
    const_cast<ListBoxItem*>(this)->BuildParts();
    return m_parts;
}

// Looks first among values already recorded. Failing that, it adds a record for the deferred
// style's declared part, so even the const getters below grow m_pending.
ListBoxItem::PendingPart* ListBoxItem::Pending(const QString& name) const
{
    for (PendingPart& pending : m_pending)
        if (QStringView(pending.part.name).compare(name, Qt::CaseInsensitive) == 0)
            return &pending;
    const auto found = Declared().find(m_deferredStyle.toLower());
    if (found == Declared().end())
        return nullptr;
    // The last part of the name, as the built index keeps it.
    const StylePart* declared = nullptr;
    // No break: the last part of the name wins, matching the hash in PartIndex.
    for (const StylePart& part : found->second)
        if (QStringView(part.name).compare(name, Qt::CaseInsensitive) == 0)
            declared = &part;
    if (!declared)
        return nullptr;
    m_pending.push_back({*declared, {}, {}, {}});
    return &m_pending.back();
}

// The style and pending values are taken before ApplyStyleParts, because it clears both on an
// entry. After it runs, m_deferredStyle is empty, so the Set calls below reach the built parts
// directly. Order within a part: text, then style, then visibility.
void ListBoxItem::BuildParts()
{
    if (PartsBuilt())
        return;
    const QString style = m_deferredStyle;
    const std::vector<PendingPart> pending = std::exchange(m_pending, {});
    ApplyStyleParts(this, style);
    for (const PendingPart& p : pending) {
        const QString name = QString::fromUtf16(p.part.name);
        if (p.text && p.fitted)
            SetFittedBinding(name, *p.text);
        else if (p.text)
            SetPartText(this, name, *p.text);
        if (p.style)
            SetPartStyle(this, name, *p.style);
        if (p.visible)
            SetPartVisible(this, name, *p.visible);
    }
}

namespace {

// Icon, Path and Group parts have no text, matching PartText, which reads only labels and buttons.
bool TakesText(PartKind kind)
{
    return kind == PartKind::Text || kind == PartKind::Button || kind == PartKind::CheckBox;
}

} // namespace

// A name the waiting style lacks gets no record, so its text is dropped.
void ListBoxItem::SetBinding(const QString& name, const QString& text)
{
    if (PartsBuilt()) {
        SetPartText(this, name, text);
    } else if (PendingPart* pending = Pending(name)) {
        pending->text = text;
        pending->fitted = false;
    }
}

void ListBoxItem::SetBindingVisible(const QString& name, bool visible)
{
    if (PartsBuilt())
        SetPartVisible(this, name, visible);
    else if (PendingPart* pending = Pending(name))
        pending->visible = visible;
}

// A fitted text waiting for its part is returned whole, uncut.
QString ListBoxItem::Binding(const QString& name) const
{
    if (PartsBuilt())
        return PartText(this, name);
    const PendingPart* pending = Pending(name);
    return pending && TakesText(pending->part.kind) ? pending->text.value_or(QString()) : QString();
}

bool ListBoxItem::BindingVisible(const QString& name) const
{
    if (PartsBuilt())
        return PartVisible(this, name);
    const PendingPart* pending = Pending(name);
    // With no pending visibility, the declared visibility answers.
    return pending && pending->visible.value_or(pending->part.visible);
}

QString ListBoxItem::BindingStyle(const QString& name) const
{
    if (PartsBuilt())
        return PartStyle(this, name);
    const PendingPart* pending = Pending(name);
    return pending ? pending->style.value_or(QString::fromUtf16(pending->part.style)) : QString();
}

// Before building, the comparison uses the pending style, or else the declared one. It returns
// true only when the recorded style actually changes.
bool ListBoxItem::SetBindingStyle(const QString& name, const QString& style)
{
    if (!PartsBuilt()) {
        PendingPart* pending = Pending(name);
        if (!pending || pending->style.value_or(QString::fromUtf16(pending->part.style)) == style)
            return false;
        pending->style = style;
        return true;
    }
    if (!SetPartStyle(this, name, style))
        return false;
    if (m_selected) {
        // The binding was drawn unselected in its new style: give it the selected look.
        QWidget* part = FindStylePart(this, name);
        part->setProperty(kSelectedLook, true);
        Repolish(part);
    }
    return true;
}

// Only a CheckBox part answers; reading it builds waiting parts.
bool ListBoxItem::BindingChecked(const QString& name) const
{
    const auto* check = qobject_cast<const QCheckBox*>(FindStylePart(this, name));
    return check && check->isChecked();
}

void ListBoxItem::SetBindingChecked(const QString& name, bool checked)
{
    if (auto* check = qobject_cast<QCheckBox*>(FindStylePart(this, name)))
        check->setChecked(checked);
}

// The property name is copied into a QByteArray held by the lambda, so the caller's string need
// not outlive the call. The timer uses part as its context, so it is dropped if the part is
// deleted within the 600 ms.
void ListBoxItem::PlayTrigger(const QString& name, const char* trigger)
{
    QWidget* part = FindStylePart(this, name);
    if (!part)
        return;
    const QByteArray property(trigger);
    part->setProperty(property.constData(), true);
    Repolish(part);
    QTimer::singleShot(kTriggerMilliseconds, part, [part, property] {
        part->setProperty(property.constData(), false);
        Repolish(part);
    });
}

bool ListBoxItem::IsChecked() const { return m_check && m_check->isChecked(); }

void ListBoxItem::SetChecked(bool checked)
{
    if (m_check)
        m_check->setChecked(checked);
}

void ListBoxItem::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    // A press on the entry's own surface selects it; presses on clickable parts reach Press
    // through the event filter instead.
    Press();
}

void ListBoxItem::Press()
{
    // A disabled list ignores presses.
    if (m_list && m_list->isEnabled())
        m_list->SetSelected(this);
}

void ListBoxItem::ClickPart(const QString& name)
{
    if (m_list)
        Q_EMIT m_list->PartClicked(this, name);
}

void ListBoxItem::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FitStyleParts(this);
}

void ListBoxItem::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Builds waiting parts the first time the entry is shown.
    BuildParts();
}

void ListBoxItem::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Plain text is drawn only when the style has neither a "text" nor a "name" binding.
    // HasBinding builds waiting parts.
    if (m_text.isEmpty() || HasBinding(QStringLiteral("text")) || HasBinding(QStringLiteral("name")))
        return;
    QPainter painter(this);
    // A left margin of 30 clears the check box placed at x = 6 with a width of 20.
    const int left = m_check ? 30 : 8;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(left, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// Sets "selected" on the entry and kSelectedLook on every built part, each followed by Repolish.
void ListBoxItem::SetSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setProperty("selected", selected);
    Repolish(this);
    if (const PartIndex* index = IndexOf(this)) {
        for (QWidget* part : index->parts) {
            part->setProperty(kSelectedLook, selected);
            Repolish(part);
        }
    }
}

// QWidget::show and hide call this virtual too, so every page request is recorded in m_wanted. The
// widget is actually shown only when the entry is also unparked.
void ListBoxItem::setVisible(bool visible)
{
    m_wanted = visible;
    QFrame::setVisible(visible && !m_parked);
}

// Unparking builds the parts before the entry becomes visible. QFrame::setVisible is called
// directly so that m_wanted keeps the page's request.
void ListBoxItem::Park(bool parked)
{
    if (m_parked == parked)
        return;
    m_parked = parked;
    if (!parked)
        BuildParts();
    QFrame::setVisible(m_wanted && !parked);
}

// The box is placed once, centred on the height at creation: for a height of 78, its y is (78 −
// 20) / 2 = 29.
void ListBoxItem::ShowCheckBox(bool shown)
{
    if (shown && !m_check) {
        m_check = new CheckBox(this);
        m_check->setObjectName(QStringLiteral("checkbox"));
        m_check->setGeometry(6, (height() - 20) / 2, 20, 20);
        m_check->setFocusPolicy(Qt::NoFocus);
        connect(m_check, &CheckBox::Changed, this, [this] {
            if (m_list)
                Q_EMIT m_list->CheckChanged(this);
        });
        m_check->show();
    } else if (!shown && m_check) {
        delete m_check;
        m_check = nullptr;
    }
}

ListBox::ListBox(QWidget* parent) : QScrollArea(parent)
{
    // The content widget is sized by Arrange, hence setWidgetResizable(false). Every scroll then
    // re-runs ShowBand.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("ListBoxContent"));
    setWidget(m_content);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ShowBand(); });
}

ListBox::~ListBox()
{
    // The entries go with the content widget; they must not report back to a list being destroyed.
    for (ListBoxItem* item : m_items)
        item->m_list = nullptr;
}

// An out-of-range index becomes -1; for example, 5 in a list of 3 deselects. The old entry is
// unselected before m_index changes, because Selected() reads m_index.
void ListBox::SetItemIndex(int index)
{
    if (index < -1 || index >= Count())
        index = -1;
    if (index == m_index)
        return;
    if (ListBoxItem* old = Selected())
        old->SetSelected(false);
    m_index = index;
    ShowSelection();
    Q_EMIT Changed();
}

// During an update the selection is marked but not scrolled into view.
void ListBox::ShowSelection()
{
    if (ListBoxItem* item = Selected()) {
        item->SetSelected(true);
        if (!m_updating)
            ensureWidgetVisible(item, 0, 0);
    }
}

// The list is emptied before any entry is deleted, and each entry's m_list is nulled, so no
// destructor calls Detach. BeginUpdate holds Arrange off until the single EndUpdate.
void ListBox::Clear()
{
    BeginUpdate();
    const QList<ListBoxItem*> items = m_items;
    m_items.clear();
    m_shown.clear();
    m_index = -1;
    for (ListBoxItem* item : items) {
        item->m_list = nullptr;
        delete item;
    }
    EndUpdate();
}

// Only the outermost EndUpdate of nested pairs arranges; an unmatched EndUpdate is ignored.
void ListBox::EndUpdate()
{
    if (m_updating > 0 && --m_updating == 0)
        Arrange();
}

void ListBox::SetItemHeight(int height)
{
    m_itemHeight = height;
    Arrange();
}

void ListBox::SetColumns(int columns)
{
    // Clamped to at least 1, so the divisions by m_columns in ItemSize, Arrange and ShowBand never
    // divide by zero.
    m_columns = std::max(1, columns);
    Arrange();
}

// With no fixed width, the viewport is shared: a width of 600 over 3 columns gives tiles 200 wide.
QSize ListBox::ItemSize() const
{
    return {m_itemWidth > 0 ? m_itemWidth : viewport()->width() / m_columns, m_itemHeight};
}

void ListBox::SetItemSize(const QSize& size)
{
    m_itemWidth = size.width();
    m_itemHeight = size.height();
    Arrange();
}

void ListBox::SetShowCheckboxes(bool shown)
{
    m_checkboxes = shown;
    for (ListBoxItem* item : m_items)
        item->ShowCheckBox(shown);
}

// An empty compare keeps the previous one.
void ListBox::SetSorted(bool sorted, Compare compare)
{
    m_sorted = sorted;
    if (compare)
        m_compare = std::move(compare);
    if (m_sorted)
        Sort();
}

// A stable sort keeps equal entries in their order. The selection follows its entry by pointer,
// and Changed is not raised.
void ListBox::Sort()
{
    if (!m_compare)
        return;
    ListBoxItem* selected = Selected();
    std::stable_sort(m_items.begin(), m_items.end(),
                     [this](const ListBoxItem* a, const ListBoxItem* b) { return m_compare(a, b) < 0; });
    m_index = IndexOf(selected);
    Arrange();
}

int ListBox::VScrollPos() const { return verticalScrollBar()->value(); }

void ListBox::SetVScrollPos(int position) { verticalScrollBar()->setValue(position); }

void ListBox::Attach(ListBoxItem* item)
{
    item->m_list = this;
    item->setParent(m_content);
    item->resize(ItemSize());
    // A sorted list inserts after the last entry that is not after item, so equal entries keep
    // their order of addition.
    int at = Count();
    if (m_sorted && m_compare) {
        at = 0;
        while (at < Count() && m_compare(m_items[at], item) <= 0)
            ++at;
    }
    m_items.insert(at, item);
    if (m_index >= at)
        ++m_index;
    item->ShowCheckBox(m_checkboxes);
    // Hidden until it stands near the view (the page's own show or hide is kept apart).
    item->m_parked = false;
    item->Park(true);
    Arrange();
}

void ListBox::Detach(ListBoxItem* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    m_items.removeAt(index);
    m_shown.removeOne(item);
    // The selection goes with a removed entry, and follows the others: no Changed either way.
    if (index == m_index)
        m_index = -1;
    else if (index < m_index)
        --m_index;
    item->m_list = nullptr;
    Arrange();
}

// The selected entry keeps its selection, whatever index it moves to.
void ListBox::Move(ListBoxItem* item, int index)
{
    const int from = IndexOf(item);
    if (from < 0)
        return;
    index = std::clamp(index, 0, Count() - 1);
    if (index == from)
        return;
    ListBoxItem* selected = Selected();
    m_items.move(from, index);
    m_index = IndexOf(selected);
    Arrange();
}

// Example: with 2 columns of 200×78 tiles, entry 5 goes to column 1, row 2, at (200, 156). Five
// entries need (5 + 1) / 2 = 3 rows. The content is at least the viewport wide and at least 1
// pixel high.
void ListBox::Arrange()
{
    if (m_updating)
        return;
    const QSize size = ItemSize();
    for (int i = 0; i < Count(); ++i)
        m_items[i]->setGeometry((i % m_columns) * size.width(), (i / m_columns) * size.height(), size.width(),
                                size.height());
    const int rows = (Count() + m_columns - 1) / m_columns;
    m_content->resize(std::max(viewport()->width(), m_columns * size.width()), std::max(1, rows * size.height()));
    ShowBand();
}

// Example: with a height of 78, a scroll offset of 390, a list 300 high and 1 column, from = (5 −
// 1)·1 = 4 and to = (690/78 + 2)·1 = 10, so entries 4 to 9 are shown. An item height of 0 shows
// every entry.
void ListBox::ShowBand()
{
    if (m_updating)
        return;
    // The rows in view and one more on either side, so a step of the arrow keys or the wheel finds them styled.
    int from = 0;
    int to = Count();
    const int height = m_itemHeight;
    if (height > 0) {
        // The list's own height: a list never shown has not laid out its viewport yet.
        const int top = -m_content->y();
        from = std::clamp((top / height - 1) * m_columns, 0, Count());
        to = std::clamp(((top + this->height()) / height + 2) * m_columns, from, Count());
    }
    // Each pass stamps its entries with a new m_band; the entries of the last band that lack this
    // stamp have left it and are parked.
    ++m_band;
    QList<ListBoxItem*> shown;
    shown.reserve(to - from);
    for (int i = from; i < to; ++i) {
        ListBoxItem* item = m_items[i];
        item->m_band = m_band;
        item->Park(false);
        shown.append(item);
    }
    for (ListBoxItem* item : std::as_const(m_shown))
        if (item->m_band != m_band)
            item->Park(true);
    m_shown = std::move(shown);
}

// Up and Down move by a row (m_columns). Left and Right move by one tile only in a grid; in a
// single column they go to QScrollArea.
void ListBox::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Down: step = m_columns; break;
    case Qt::Key_Up: step = -m_columns; break;
    case Qt::Key_Right: step = m_columns > 1 ? 1 : 0; break;
    case Qt::Key_Left: step = m_columns > 1 ? -1 : 0; break;
    default: break;
    }
    if (step == 0) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    // Without a selection, forward steps begin at the first entry.
    const int index = m_index < 0 ? (step > 0 ? 0 : -1) : m_index + step;
    if (index >= 0 && index < Count())
        SetItemIndex(index);
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    Arrange();
}

void PlaceInOrder(ListBoxItem* item, const ListBox::Compare& compare)
{
    ListBox* list = item->List();
    if (!list)
        return;
    // The list is kept in order by this placement, so the first other entry that item is not after is found by
    // halving; it stands where the walk from the first entry would stop. Counted without item itself, its index is
    // the walk's stop index less the one place that item's own place closes up when item stood before it.
    const int self = list->IndexOf(item);
    // Example: for the list [X=5, a=1, b=5, c=9] with item X at 0, the search probes b (0, so high
    // = 1), then a (1, so low = 1). X moves to index 1, giving [a, X, b, c], before the equal b.
    const auto other = [&](int i) { return list->ItemAt(i < self ? i : i + 1); };
    int low = 0;
    int high = list->Count() - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (compare(item, other(middle)) <= 0)
            high = middle;
        else
            low = middle + 1;
    }
    item->SetIndex(low);
}

void SelectAfterRemoval(ListBox* list, int index)
{
    // Example: with 3 entries left after removing index 3, entry 2 is selected; on an empty list,
    // -1 clears the selection.
    list->SetItemIndex(index < list->Count() ? index : list->Count() - 1);
}

void ShowCommStatus(ListBoxItem* item, int status)
{
    const QString commStatus = QStringLiteral("commstatus");
    // The style before the showing: a part is styled as it is first shown, and only then.
    if (status != 0)
        item->SetBindingStyle(commStatus, status == 1 ? QStringLiteral("IconCommunicationOk")
                                                      : QStringLiteral("IconCommunicationKo"));
    item->SetBindingVisible(commStatus, status != 0);
}

} // namespace ui
