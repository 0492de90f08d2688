/*
 * Shows the module sets that have state, command, pulse counter or measure functions as tiles in a
 * grid, and opens a callout beside the selected tile with its live states and measures in up to
 * two columns of lines, plus its command cells. Selecting a tile asks ModuleSets to poll that set,
 * places and lays out the callout and fills it at once. A one-second timer then refreshes every
 * tile's icons and the selected set's lines for as long as the grid holds tiles. ColumnsOf splits
 * the two callout columns between states and measures, and TLineWriter puts lines into the label
 * matrix the constructor builds. Commands go out through SendSetCommand; the list view button and
 * Back clear the polled set without stopping the variables loop, while Home stops it.
 */
#include "dravik/app/ViewGrid.h"

#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "dravik/app/View.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/Format.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"

#include <QLabel>
#include <QPainterPathStroker>
#include <QPen>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace dravik {

namespace {

// Section of the text resources used by every UiFormat call below.
const QString kSection = QStringLiteral("View");

// Turns a UTF-16 literal from the tables and calls below into a QString.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// The grid's pulse units: the live view's up to "kcal".
constexpr int kGridPulseUnits = 20;

// Measure lines of the callout: variable (also the name shown) and unit; the sixth opens the second column.
struct TMeasureLine {
    const char16_t* name;
    const char16_t* unit;
};
// Seven lines: the first five (Ea+ to I3) fill one column and Er+ and Q go to the next when the
// measures get two columns.
constexpr TMeasureLine kMeasureLines[] = {
    {u"Ea+", u"kWh"}, {u"P", u"kW"}, {u"I1", u"A"}, {u"I2", u"A"}, {u"I3", u"A"}, {u"Er+", u"kvarh"}, {u"Q", u"kvar"},
};
// Index of "Er+" in kMeasureLines, where UpdateMeasureColumns moves to the next column.
constexpr int kSecondMeasureColumnFrom = 5;
// Height of the command strip at the bottom of the callout; the line scroll box gets the rest of
// the callout's height.
constexpr int kCommandHeight = 56;

} // namespace

// Writes lines down a column of the callout and on into the next; a line past the last row of a column is dropped.
class TViewGridForm::TLineWriter {
public:
    // Starts at row 1 of firstColumn; columns and rows count from 1, matching the matrix's indices
    // plus one.
    TLineWriter(TViewGridForm& page, int firstColumn) : m_page(page), m_column(firstColumn) {}

    // The row advances even when the line is dropped, so every later line of that column is
    // dropped too; a column outside 1 to 2 takes no lines at all.
    void Write(const QString& text)
    {
        if (m_row <= kLinesPerColumn && m_column >= 1 && m_column <= 2) {
            QLabel* label = m_page.StateMeasureLabels[m_column - 1][m_row - 1];
            label->setText(text);
            label->show();
        }
        ++m_row;
    }
    // Later lines start at the top of the next column; from column 2 this reaches column 3, where
    // every Write is dropped.
    void NextColumn()
    {
        ++m_column;
        m_row = 1;
    }

private:
    TViewGridForm& m_page;
    int m_column;
    int m_row = 1;
};

// Builds the header button, the tile grid and the hidden details callout with its line matrix and
// command cells, then wires the signals; the update timer is only configured here, not started.
TViewGridForm::TViewGridForm(TMainForm& mainForm)
    : TPage(mainForm, kViewGridFormName, QStringLiteral("RootDefaultStyle"))
{
    ListViewButton = MakeButton(vgScene, QStringLiteral("ListViewButton"), QStringLiteral("ButtonHeaderStyle"),
                                {780, 5, 83, 34});

    GridBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("GridBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 62, 4 * kTileWidth + 18, 4 * kTileHeight + 4});
    GridBox->SetColumns(kColumns);
    GridBox->SetItemSize({kTileWidth, kTileHeight});

    DetailsCalloutPanel = MakeControl<ui::CalloutPanel>(vgScene, QStringLiteral("DetailsCalloutPanel"),
                                                        QStringLiteral("CalloutPanelGridViewTopStyle"),
                                                        {0, 0, kCalloutWidth, kCalloutHeight});
    DetailsCalloutPanel->SetCallout(20, 10, 0);
    DetailsCalloutPanel->hide();
    CalloutCaptionLabel = MakeLabel(DetailsCalloutPanel, QStringLiteral("caption"),
                                    QStringLiteral("LabelCalloutGridViewStyle"), {12, 0, kCalloutWidth - 48, 30});
    ui::SetFont(CalloutCaptionLabel, QStringLiteral("Arial"), 15, true);
    CalloutCaptionLabel->setTextFormat(Qt::PlainText);
    // It names the selected set: nothing to show before.
    CalloutCaptionLabel->hide();
    auto* close = MakeControl<ui::PathButton>(DetailsCalloutPanel, QStringLiteral("closebutton"),
                                              QStringLiteral("ButtonCalloutCloseStyle"), {kCalloutWidth - 34, 0, 28, 28});
    // The close glyph is a cross over the unit square, stroked with a pen 0.18 wide in that same
    // unit scale.
    QPainterPath cross;
    cross.moveTo(0, 0);
    cross.lineTo(1, 1);
    cross.moveTo(1, 0);
    cross.lineTo(0, 1);
    close->SetGlyph(QPainterPathStroker(QPen(Qt::black, 0.18)).createStroke(cross));
    close->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
    CalloutCloseButton = close;
    CalloutCloseButton->setFocusPolicy(Qt::NoFocus);

    CalloutLayout = MakeControl<ui::Layout>(DetailsCalloutPanel, QStringLiteral("CalloutLayout"), QString(), {});
    StateMeasureScrollBox = MakeControl<QScrollArea>(CalloutLayout, QStringLiteral("StateMeasureScrollBox"),
                                                     QStringLiteral("ScrollBoxTransparentStyle"), {});
    StateMeasureScrollBox->setFrameShape(QFrame::NoFrame);
    StateMeasureScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll content holds a 2 by kLinesPerColumn matrix of labels in slots of 174 by 17
    // pixels, each label 4 pixels narrower than its slot; every label starts hidden and shows only
    // once TLineWriter writes it.
    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("StateMeasureContent"));
    constexpr int lineWidth = 174, lineHeight = 17;
    lines->resize(2 * lineWidth, kLinesPerColumn * lineHeight);
    for (int column = 1; column <= 2; ++column)
        for (int row = 1; row <= kLinesPerColumn; ++row) {
            QLabel* label = MakeLabel(lines, QStringLiteral("StateMeasure%1%2Label").arg(column).arg(row),
                                      QStringLiteral("LabelCalloutGridViewStyle"),
                                      {(column - 1) * lineWidth, (row - 1) * lineHeight, lineWidth - 4, lineHeight});
            ui::SetFont(label, QStringLiteral("Arial"), 12);
            label->hide();
            StateMeasureLabels[column - 1][row - 1] = label;
        }
    StateMeasureScrollBox->setWidget(lines);
    StateMeasureScrollBox->viewport()->setAutoFillBackground(false);

    CommandLayout = MakeControl<ui::Layout>(CalloutLayout, QStringLiteral("CommandLayout"), QString(), {});
    CommandSeparatorPanel = MakeControl<ui::Panel>(CommandLayout, QStringLiteral("CommandSeparatorPanel"),
                                                   QStringLiteral("PanelSeparatorStyle"), {});
    CommandGridLayout = MakeControl<ui::Layout>(CommandLayout, QStringLiteral("CommandGridLayout"), QString(), {});
    // Makes one command cell: a layout in the command grid holding a centred caption label, which
    // it returns; ArrangeCommandCells later sizes the cell and its parts.
    const auto cell = [this](const char16_t* layoutName, const char16_t* labelName, QLabel*& label) {
        auto* layout = MakeControl<ui::Layout>(CommandGridLayout, S(layoutName), QString(), {});
        label = MakeLabel(layout, S(labelName), QStringLiteral("LabelCalloutGridViewStyle"), {}, Qt::AlignCenter);
        ui::SetFont(label, QStringLiteral("Arial"), 11);
        return layout;
    };
    CommandBreakerLayout = cell(u"CommandBreakerLayout", u"CommandBreakerLabel", CommandBreakerLabel);
    CommandBreakerButton = MakeButton(CommandBreakerLayout, QStringLiteral("CommandBreakerButton"), QString(), {});
    CommandContactorLayout = cell(u"CommandContactorLayout", u"CommandContactorLabel", CommandContactorLabel);
    CommandGeneric1Layout = cell(u"CommandGeneric1Layout", u"CommandGeneric1Label", CommandGeneric1Label);
    CommandGeneric2Layout = cell(u"CommandGeneric2Layout", u"CommandGeneric2Label", CommandGeneric2Label);
    // The contactor and both generic cells get a command check box; the breaker cell gets a push
    // button instead.
    const auto box = [](ui::Layout* layout, const char16_t* name) {
        return MakeControl<ui::CommandCheckBox>(layout, S(name), QStringLiteral("CheckBoxPhysicalButtonStyle"), {});
    };
    CommandContactorCheckBox = box(CommandContactorLayout, u"CommandContactorCheckBox");
    CommandGeneric1CheckBox = box(CommandGeneric1Layout, u"CommandGeneric1CheckBox");
    CommandGeneric2CheckBox = box(CommandGeneric2Layout, u"CommandGeneric2CheckBox");

    // Refreshes once a second; GridBoxChange starts it only while the grid has tiles, and FormHide
    // stops it.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(1000);

    connect(ListViewButton, &QPushButton::clicked, this, [this] { ListViewButtonClick(); });
    connect(GridBox, &ui::ListBox::Changed, this, [this] { GridBoxChange(GridBox); });
    // Only a click on the tile's "background" part (any letter case) reopens the callout; clicks
    // on other parts do nothing here.
    connect(GridBox, &ui::ListBox::PartClicked, this, [this](ui::ListBoxItem* item, const QString& part) {
        if (part.compare(u"background", Qt::CaseInsensitive) == 0)
            TileBackgroundClick(item);
    });
    connect(CalloutCloseButton, &QPushButton::clicked, this, [this] { CalloutCloseClick(); });
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
    connect(CommandBreakerButton, &QPushButton::clicked, this, [this] { CommandBreakerButtonClick(); });
    for (ui::CommandCheckBox* b : {CommandContactorCheckBox, CommandGeneric1CheckBox, CommandGeneric2CheckBox})
        connect(b, &ui::CommandCheckBox::Clicked, this, [this, b] { CommandCheckBoxesClick(b); });
}

TViewGridForm::~TViewGridForm() = default;

void TViewGridForm::LoadTexts()
{
    TPage::LoadTexts();
    // Kept for every line that has no valid value.
    m_notAvailable = NotAvailableText();
    ListViewButton->setText(UiText(QStringLiteral("Common"), QStringLiteral("ListViewButton"),
                                   QStringLiteral("list view")));
    HeaderTitleLabel->setText(ViewText(u"HeaderTitle", u"Devices"));
    CommandBreakerLabel->setText(ViewText(u"GridCommandBreaker", u"Breaker"));
    CommandContactorLabel->setText(ViewText(u"GridCommandContactor", u"Contactor"));
    CommandGeneric1Label->setText(ViewText(u"GridCommandGeneric1", u"Generic 1"));
    CommandGeneric2Label->setText(ViewText(u"GridCommandGeneric2", u"Generic 2"));
    // The breaker button's text follows its tag, which UpdateStateColumns sets: 0 offers Open, 1
    // offers Close.
    CommandBreakerButton->setText(ui::Tag(CommandBreakerButton) == 0
                                      ? ViewText(u"GridCommandBreakerOpen", u"Open")
                                      : ViewText(u"GridCommandBreakerClose", u"Close"));
}

TModuleSet* TViewGridForm::SelectedSet() const
{
    // The tile's tag object is its set, as bound by AddSetEntry.
    const ui::ListBoxItem* item = GridBox->Selected();
    return item ? ui::TagObject<TModuleSet>(item) : nullptr;
}

void TViewGridForm::FormShow()
{
    {
        // The read lock is held while walking ModuleSets.Sets; the mask 0xF takes sets with a
        // function in capability words 0 to 3 (states, commands, pulse counters, measures), so
        // protection-only sets get no tile.
        platform::ReadLockGuard guard(ModuleSets.Lock);
        GridBox->BeginUpdate();
        GridBox->Clear();
        for (TModuleSet* set : ModuleSets.Sets)
            if (HasAnyFunction(set, 0xF))
                AddSetItem(set);
        GridBox->EndUpdate();
    }
    // Run with no sender once the grid is rebuilt, so the callout, the polled set and the timer
    // follow the fresh grid's selection and tile count.
    GridBoxChange(nullptr);
}

void TViewGridForm::FormHide()
{
    UpdateTimer->stop();
    // The tiles are rebuilt by the next FormShow.
    GridBox->Clear();
}

void TViewGridForm::AddSetItem(TModuleSet* set)
{
    // Grid tiles take no delete or edit buttons; their icons are set at once rather than waiting
    // for the first timer tick.
    ui::ListBoxItem* tile = AddSetEntry(GridBox, set, kSetGridItemStyle);
    tile->SetBindingVisible(QStringLiteral("deletebutton"), false);
    tile->SetBindingVisible(QStringLiteral("editbutton"), false);
    UpdateSetItem(tile);
}

void TViewGridForm::UpdateSetItem(ui::ListBoxItem* item)
{
    UpdateSetEntryIcons(item, ui::TagObject<TModuleSet>(item));
}

// States alone take both columns, measures or pulse counters alone take both, and a set with both
// gets one each: states and measures give state 1, measure 2 - 1 = 1; measures only gives state 0,
// measure 2.
TViewGridForm::TColumns TViewGridForm::ColumnsOf(const TModuleSet* set)
{
    TColumns columns;
    columns.state = set->HasFunction(0, kAnyFunction) ? 2 : 0;
    if (set->HasFunction(3, kAnyFunction) || set->HasFunction(2, kAnyFunction)) {
        if (columns.state == 2)
            columns.state = 1;
        columns.measure = 2 - columns.state;
    }
    return columns;
}

void TViewGridForm::GridBoxChange(QObject* sender)
{
    Q_UNUSED(sender);
    const ui::ListBoxItem* tile = GridBox->Selected();
    if (TModuleSet* set = tile ? ui::TagObject<TModuleSet>(tile) : nullptr) {
        // States, measures and energies: what the callout shows.
        ModuleSets.SetPolling(set, 7);
        PlaceCallout(tile);
        ui::ShowFittedText(CalloutCaptionLabel, set->Name);
        CalloutCaptionLabel->show();
        // Lines of the previous set would otherwise remain: all are hidden and only those the new
        // set writes show again.
        for (auto& column : StateMeasureLabels)
            for (QLabel* label : column)
                label->hide();
        // The bar stays off, with the view at the top, until UpdateTimerTimer below resizes the
        // content to the lines just written.
        StateMeasureScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        StateMeasureScrollBox->verticalScrollBar()->setValue(0);
        ArrangeCommandCells(set);
        DetailsCalloutPanel->show();
        DetailsCalloutPanel->raise();
        UpdateTimerTimer();
    } else {
        DetailsCalloutPanel->hide();
        ModuleSets.SetPolling(nullptr, 0);
    }
    // The timer runs while there are tiles, selected or not, since it also refreshes every tile's
    // icons.
    if (GridBox->Count() > 0)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
}

void TViewGridForm::PlaceCallout(const ui::ListBoxItem* tile)
{
    // Worked case: with the grid scrolled by two tile heights, firstInView is 2, and a tile in the
    // third grid row counts as row 0 and opens its callout below; rows above the view count
    // negative and open below too.
    const int index = GridBox->IndexOf(tile);
    const int column = index % kColumns;
    // Rows count from the first one in view: the two top rows open the callout below the tile, the others above.
    const int firstInView = GridBox->VScrollPos() / kTileHeight;
    const int row = index / kColumns - firstInView;
    const bool below = row <= 1;
    // On the outer columns the callout's pointer is shifted 10 pixels inward, towards the tile.
    const int offset = column == 0 ? 10 : column == kColumns - 1 ? -10 : 0;
    DetailsCalloutPanel->SetCalloutPosition(below ? ui::CalloutPosition::Top : ui::CalloutPosition::Bottom);
    DetailsCalloutPanel->SetCallout(20, 10, offset);
    ui::SetStyleLookup(DetailsCalloutPanel, below ? QStringLiteral("CalloutPanelGridViewTopStyle")
                                                  : QStringLiteral("CalloutPanelGridViewBottomStyle"));
    // Opening below leaves 40 pixels at the top for the pointer and caption; opening above leaves
    // 30 at the top and 10 at the bottom for the pointer, and the caption and close button move
    // with that margin.
    const int top = below ? 40 : 30;
    const int bottom = below ? 0 : 10;
    CalloutCaptionLabel->move(CalloutCaptionLabel->x(), top - 30);
    CalloutCloseButton->move(CalloutCloseButton->x(), top - 28);
    CalloutLayout->setGeometry(10, top, kCalloutWidth - 20, kCalloutHeight - top - bottom);
    CommandLayout->setGeometry(0, CalloutLayout->height() - kCommandHeight, CalloutLayout->width(), kCommandHeight);
    CommandSeparatorPanel->setGeometry(0, 2, CommandLayout->width(), 1);
    CommandGridLayout->setGeometry(0, 6, CommandLayout->width(), kCommandHeight - 8);

    // The tile's corner in scene coordinates places the callout: left-aligned on the first column,
    // its right edge 20 pixels short of the tile's right edge on the last, centred otherwise; it
    // overlaps the tile by 10 pixels vertically either way.
    const QPoint corner = tile->mapTo(vgScene, QPoint(0, 0));
    const int spare = kCalloutWidth - tile->width();
    const int x = column == 0 ? corner.x() : column == kColumns - 1 ? corner.x() - spare - 20 : corner.x() - spare / 2;
    const int y = below ? corner.y() + tile->height() - 10 : corner.y() - kCalloutHeight + 10;
    DetailsCalloutPanel->move(x, y);
}

void TViewGridForm::ArrangeCommandCells(const TModuleSet* set)
{
    // Cells follow the command word's bits: 1 breaker, 2 contactor, 4 both generic outputs
    // together.
    CommandBreakerLayout->setVisible(set->HasFunction(1, 1));
    CommandContactorLayout->setVisible(set->HasFunction(1, 2));
    CommandGeneric1Layout->setVisible(set->HasFunction(1, 4));
    // isHidden reads each cell's own flag; isVisible would be false for every cell while the
    // callout itself is still hidden, as it is when GridBoxChange runs this.
    CommandGeneric2Layout->setVisible(!CommandGeneric1Layout->isHidden());
    ui::Layout* const cells[] = {CommandBreakerLayout, CommandContactorLayout, CommandGeneric1Layout,
                                 CommandGeneric2Layout};
    int shown = 0;
    for (ui::Layout* c : cells)
        shown += c->isHidden() ? 0 : 1;
    CommandLayout->setVisible(shown > 0);
    // The lines take what the commands leave.
    StateMeasureScrollBox->setGeometry(0, 0, CalloutLayout->width(),
                                       CalloutLayout->height() - (shown > 0 ? kCommandHeight : 0));
    if (shown == 0)
        return;
    // Visible cells share the grid width equally by integer division: three cells each get a
    // third, and any pixels left over stay empty at the right.
    const int width = CommandGridLayout->width() / shown;
    const int height = CommandGridLayout->height();
    int position = 0;
    for (ui::Layout* c : cells) {
        if (c->isHidden())
            continue;
        c->setGeometry(position++ * width, 0, width, height);
        // Only direct children are placed: the caption label across the top, a 72 by 26 button or
        // a 44 by 22 check box centred below it.
        const QList<QWidget*> parts = c->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* part : parts) {
            if (qobject_cast<QLabel*>(part))
                part->setGeometry(0, 0, width, 16);
            else if (qobject_cast<QPushButton*>(part))
                part->setGeometry((width - 72) / 2, 19, 72, 26);
            else
                part->setGeometry((width - 44) / 2, 21, 44, 22);
        }
    }
}

void TViewGridForm::UpdateTimerTimer()
{
    // Every tile's icons are refreshed on each tick, and the callout's lines only when a tile is
    // selected.
    for (int i = 0; i < GridBox->Count(); ++i)
        UpdateSetItem(GridBox->ItemAt(i));
    TModuleSet* set = SelectedSet();
    if (!set)
        return;
    const TColumns columns = ColumnsOf(set);
    // States start in column 1 and measures in the column after the states', so the two never
    // overlap.
    if (columns.state > 0)
        UpdateStateColumns(set, 1, columns.state);
    if (columns.measure > 0)
        UpdateMeasureColumns(set, columns.state + 1, columns.measure);
    // The lines reach as far down as the longer column: a scroll bar only when they do not fit.
    int rows = 0;
    // Worked case: 4 lines shown in the first column and 6 in the second give rows 6 and a content
    // height of 6 × 17 = 102 pixels; the second column is only searched below the first column's
    // lowest line.
    for (const auto& column : StateMeasureLabels)
        for (int row = kLinesPerColumn; row > rows; --row)
            if (!column[row - 1]->isHidden()) {
                rows = row;
                break;
            }
    QWidget* content = StateMeasureScrollBox->widget();
    content->resize(content->width(), rows * StateMeasureLabels[0][0]->height());
    StateMeasureScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TViewGridForm::UpdateStateColumns(TModuleSet* set, int firstColumn, int columns)
{
    // Lines go down from firstColumn; anything past kLinesPerColumn rows in a column is dropped by
    // the writer.
    TLineWriter lines(*this, firstColumn);
    if (set->HasFunction(0, 1))
        lines.Write(UiFormat(kSection, QStringLiteral("GridBreakerState"), QStringLiteral("Circuit state : %s"),
                             LastTrueText(set, {u"Opened", u"Closed", u"Tripped"},
                                       {{u"GridBreakerOpen", u"OPEN"},
                                        {u"GridBreakerClosed", u"CLOSED"},
                                        {u"GridBreakerTripped", u"TRIPPED"}},
                                       m_notAvailable)));
    if (!CommandBreakerLayout->isHidden()) {
        // An undetermined or closed breaker offers Open (tag 0); an open or tripped one offers
        // Close (tag 1), and CommandBreakerButtonClick reads the tag back.
        const TBreakerState state = BreakerStateOf(set);
        const bool offerOpen = state == TBreakerState::Closed || state == TBreakerState::Undetermined;
        ui::SetTag(CommandBreakerButton, offerOpen ? 0 : 1);
        CommandBreakerButton->setText(offerOpen ? ViewText(u"GridCommandBreakerOpen", u"Open")
                                                : ViewText(u"GridCommandBreakerClose", u"Close"));
    }
    if (set->HasFunction(0, 8)) {
        // ContactCount returns at least 1, so a contactor set always shows one line even with no
        // valid "Contacts".
        const int count = ContactCount(set);
        for (int n = 1; n <= count; ++n)
            lines.Write(UiFormat(kSection, QStringLiteral("GridContactorState"),
                                 QStringLiteral("Contactor state %d : %s"), n,
                                 OnOffText(set, QStringLiteral("Contact %1").arg(n), u"GridContactorOn",
                                       u"GridContactorOff", m_notAvailable)));
    }
    if (!CommandContactorLayout->isHidden())
        FollowCommandVariable(CommandContactorCheckBox, set, QStringLiteral("Energize"));
    // With two state columns, generic inputs, breaker position and spring state start the second
    // column; with one, they continue in the first.
    if (columns == 2)
        lines.NextColumn();
    if (set->HasFunction(0, 16))
        for (int n = 1; n <= 3; ++n)
            lines.Write(UiFormat(kSection, QStringLiteral("GridGenericState"), QStringLiteral("Input state %d : %s"),
                                 n,
                                 OnOffText(set, QStringLiteral("Input %1").arg(n), u"GridGenericOn", u"GridGenericOff",
                                       m_notAvailable)));
    // The Generic 2 cell is shown only together with Generic 1, so both outputs follow their
    // variables here.
    if (!CommandGeneric1Layout->isHidden()) {
        FollowCommandVariable(CommandGeneric1CheckBox, set, QStringLiteral("Output 1"));
        FollowCommandVariable(CommandGeneric2CheckBox, set, QStringLiteral("Output 2"));
    }
    if (set->HasFunction(0, 2))
        lines.Write(UiFormat(kSection, QStringLiteral("GridPositionBreaker"), QStringLiteral("Breaker position : %s"),
                             LastTrueText(set, {u"Draw-out", u"Inserted", u"Test"},
                                       {{u"GridPositionBreakerDrawOut", u"DRAW OUT"},
                                        {u"GridPositionBreakerInserted", u"INSERTED"},
                                        {u"GridPositionBreakerTest", u"TEST"}},
                                       m_notAvailable)));
    if (set->HasFunction(0, 4))
        lines.Write(UiFormat(kSection, QStringLiteral("GridPositionSpringState"), QStringLiteral("Spring state : %s"),
                             LastTrueText(set, {u"Discharged", u"Charged", u"Ready to close"},
                                       {{u"GridPositionSpringDischarged", u"DISCHARGED"},
                                        {u"GridPositionSpringCharged", u"CHARGED"},
                                        {u"GridPositionSpringReadyToClose", u"READY TO CLOSE"}},
                                       m_notAvailable)));
}

void TViewGridForm::UpdateMeasureColumns(TModuleSet* set, int firstColumn, int columns)
{
    TLineWriter lines(*this, firstColumn);
    // Measures take precedence: a set with measures never shows its pulse energies here.
    if (set->HasFunction(3, kAnyFunction)) {
        for (int i = 0; i < int(std::size(kMeasureLines)); ++i) {
            if (i == kSecondMeasureColumnFrom && columns == 2)
                lines.NextColumn();
            const QString name = S(kMeasureLines[i].name);
            // FindVariable rather than AvailableVariable: a variable that exists but is not valid
            // is left to FormatValue, which gets the not-available text as its fallback.
            const TVariable* variable = set->FindVariable(name);
            lines.Write(name + QStringLiteral(" : ") +
                        (variable ? variable->FormatValue(S(kMeasureLines[i].unit), m_notAvailable) : m_notAvailable));
        }
        return;
    }
    if (!set->HasFunction(2, kAnyFunction))
        return;
    for (int n = 1; n <= 3; ++n) {
        const TVariable* unit = AvailableVariable(set, QStringLiteral("Unit %1").arg(n));
        const TVariable* weight = AvailableVariable(set, QStringLiteral("Weight %1").arg(n));
        const TVariable* counter = AvailableVariable(set, QStringLiteral("Counter %1").arg(n));
        QString energy = m_notAvailable;
        // Worked case: weight 0.5 and counter 120 give "60.00" followed by the unit text; a unit
        // index of 20 or more, a missing or invalid variable, or a failed format leave the
        // not-available text.
        if (unit && weight && counter && unit->GetUInt() < uint32_t(kGridPulseUnits))
            energy = platform::formatPrintf(QStringLiteral("%.2lf %s"), weight->GetFloat() * counter->GetUInt(),
                                            S(kPulseUnits[unit->GetUInt()]))
                         .value_or(m_notAvailable);
        lines.Write(UiFormat(kSection, QStringLiteral("GridPulseEnergy"), QStringLiteral("Energy Input %d : %s"), n,
                             energy));
    }
}

void TViewGridForm::CommandBreakerButtonClick()
{
    // The tag picks the "Open" or "Close" command; with no selected set SendSetCommand returns
    // false.
    SendSetCommand(SelectedSet(), ui::Tag(CommandBreakerButton) == 0 ? QStringLiteral("Open") : QStringLiteral("Close"),
                   true);
}

void TViewGridForm::CommandCheckBoxesClick(ui::CommandCheckBox* sender)
{
    // Any sender other than the contactor and Generic 1 boxes writes "Output 2".
    const QString name = sender == CommandContactorCheckBox  ? QStringLiteral("Energize")
                         : sender == CommandGeneric1CheckBox ? QStringLiteral("Output 1")
                                                             : QStringLiteral("Output 2");
    SendSetCommand(SelectedSet(), name, false);
}

// Deselects before selecting the tile so that a click on the already selected tile still changes
// the selection.
void TViewGridForm::TileBackgroundClick(ui::ListBoxItem* tile)
{
    // Through none, so a click on the selected tile opens its callout again.
    GridBox->SetItemIndex(-1);
    GridBox->SetSelected(tile);
}

void TViewGridForm::CalloutCloseClick()
{
    DetailsCalloutPanel->hide();
    // The selection is cleared too, so SelectedSet returns null and the timer no longer refreshes
    // callout lines.
    GridBox->SetItemIndex(-1);
}

void TViewGridForm::ListViewButtonClick()
{
    // Polling of the selected set stops, but the variables loop keeps running for the list view.
    ModuleSets.SetPolling(nullptr, 0);
    if (auto* view = qobject_cast<ui::PageFrame*>(FindForm(kViewFormName)))
        MainForm().ShowPage(view->vgScene);
}

void TViewGridForm::BackButtonClick() { ListViewButtonClick(); }

void TViewGridForm::HomeButtonClick()
{
    // Stops the variables loop before leaving the live pages.
    ModuleSets.VariablesLoop(false, 0, 0, QString());
    TPage::HomeButtonClick();
}

} // namespace dravik
