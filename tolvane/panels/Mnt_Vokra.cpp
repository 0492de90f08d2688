/*
 * Drives a two-branch maintenance panel for one device: an I/O branch with digital inputs, analog
 * inputs, digital outputs and a per-channel configuration editor, and a transfer-switch branch
 * with measures, ranges and operative mode. ShowDevice picks the branch by model, rebuilds the
 * channel names and configuration list, then calls TabControlsChange. TabControlsChange hands the
 * active leaf's panel tags to the gateways as the poll focus and refreshes at once. A one-second
 * timer then calls UpdateTimerTimer, which refreshes only the shown branch from the device's
 * variables. The Updating flag and m_device are shared state that every handler checks first.
 */
#include "tolvane/panels/Mnt_Vokra.h"

#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Messages.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QTimer>

#include <cmath>

namespace tolvane {

namespace {

// Models are compared after model % 1000, so 2100 counts as the full I/O model and 2103 as the
// transfer switch.
constexpr int32_t kFullModel = 100;
constexpr int32_t kTransferSwitchModel = 103;
// Bits of an output's "DO<n> Cfg" word; the three masks do not overlap.
constexpr uint32_t kNormallyClosed = 0x4000;
constexpr uint32_t kBlinking = 0x2000;
// Eleven low bits of on-time, so 0..2047, which matches the spin box range.
constexpr uint32_t kOnTime = 0x7FF;
// Bit of an input's "DI<n> Cfg" word set for active high.
constexpr uint32_t kActiveHigh = 2;
// Height of each row in the configuration list, set through the item's size hint.
constexpr int kConfigRowHeight = 20;

// Tags: the variable groups each panel puts under the poll focus.
constexpr intptr_t kMeasures = 1;
// A panel may carry several tags ORed together, as the digital outputs panel does with kStates |
// kConfiguration.
constexpr intptr_t kStates = 256;
// The digital outputs panel needs this group because RefreshIo reads each output's configuration
// word on models other than the full one.
constexpr intptr_t kConfiguration = 512;

// Analog input rows for RefreshRows; the label names match the value cells that ChannelRows
// creates as "IoAi<n>Label".
const TValueRow kAnalogRows[] = {
    {u"AI1", u"IoAi1Label", u"%"},
    {u"AI2", u"IoAi2Label", u"%"},
    {u"AI3", u"IoAi3Label", u"%"},
    {u"AI4", u"IoAi4Label", u"%"},
};

// The label names follow BuildRilm's naming of base name plus "PriLabel", "SecLabel" or "Label".
// The in-range and out-range times are left out here because RefreshRilm formats them with
// TimeText.
const TValueRow kRilmRows[] = {
    {u"U12 P", u"RilmU12PriLabel", u""},     {u"U23 P", u"RilmU23PriLabel", u""},
    {u"U31 P", u"RilmU31PriLabel", u""},     {u"U12 S", u"RilmU12SecLabel", u""},
    {u"U23 S", u"RilmU23SecLabel", u""},     {u"U31 S", u"RilmU31SecLabel", u""},
    {u"V1 P", u"RilmV1PriLabel", u""},       {u"V2 P", u"RilmV2PriLabel", u""},
    {u"V3 P", u"RilmV3PriLabel", u""},       {u"V1 S", u"RilmV1SecLabel", u""},
    {u"V2 S", u"RilmV2SecLabel", u""},       {u"V3 S", u"RilmV3SecLabel", u""},
    {u"f P", u"RilmFPriLabel", u""},         {u"f S", u"RilmFSecLabel", u""},
    {u"Vbatt", u"RilmBatteryLabel", u""},    {u"min TrTh", u"RilmTripMinLabel", u""},
    {u"max TrTh", u"RilmTripMaxLabel", u""}, {u"min ResTh", u"RilmRestoreMinLabel", u""},
    {u"max ResTh", u"RilmRestoreMaxLabel", u""},
};

// Pairs a variable name with the label that shows it as a duration.
struct TTimeRow {
    const char16_t* variable;
    const char16_t* label;
};
// Each label here is one of the "Others" table cells, for example base "RilmIrT" plus "PriLabel".
const TTimeRow kTimeRows[] = {
    {u"T in P", u"RilmIrTPriLabel"},
    {u"T in S", u"RilmIrTSecLabel"},
    {u"T out P", u"RilmOrTPriLabel"},
    {u"T out S", u"RilmOrTSecLabel"},
};

// Mode texts by the low three bits of "Mode Rd"; the values without a text show "-".
const char* const kModeTexts[] = {"", "RESET", "MAN", "", "AUTO"};

// Turns the UTF-16 literals of the row tables into QString.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// A variable counts as readable only when it exists and its valid flag is set; callers show
// NotAvailableText otherwise.
bool HasValue(const TVariable* variable) { return variable && variable->valid; }

// Every table cell goes through here, so all cells share Arial 14 unless the caller sets another
// font afterwards.
QLabel* Cell(QWidget* parent, const QString& name, const QString& style, const QRect& place, const QString& text,
             Qt::Alignment align = Qt::AlignCenter)
{
    QLabel* label = MakeLabel(parent, name, style, place, align);
    ui::SetFont(label, QStringLiteral("Arial"), 14);
    label->setText(text);
    return label;
}

// The title label's name is the panel name without its last five characters, the "Panel" suffix,
// so "IoDiPanel" gives "IoDiTitleLabel". The tag set here feeds the poll-focus mask. parent may be
// null when the caller hands the panel to a scroll area.
ui::Panel* TablePanel(QWidget* parent, const QString& name, const QRect& place, intptr_t tag, const QString& title)
{
    auto* panel = MakeControl<ui::Panel>(parent, name, QStringLiteral("PanelTableStyle"), place);
    ui::SetTag(panel, tag);
    QLabel* titleLabel = Cell(panel, name.chopped(5) + QStringLiteral("TitleLabel"),
                              QStringLiteral("LabelTableTitle1Style"), {0, 0, place.width(), 26}, title);
    ui::SetFont(titleLabel, QStringLiteral("Arial"), 15, true);
    return panel;
}

// The rows of a channel table: "IN1"/"OUT1", the channel's name and its state, 22 pixels each below the title.
void ChannelRows(QWidget* panel, const QString& prefix, const char* tag, const char* design, const char* value,
                 int rows, int valueWidth)
{
    // Rows are numbered from 1 because the names and texts carry n. ShowDevice and RefreshIo find
    // the cells again by these names.
    for (int n = 1; n <= rows; ++n) {
        // Example: row 3 sits at 26 + 22 * 2 = 70.
        const int y = 26 + 22 * (n - 1);
        const QString row = prefix + QString::number(n);
        // For n = 3 with prefix "IoDi" this makes "IoDi3TagLabel1" showing "IN3".
        Cell(panel, row + QStringLiteral("TagLabel1"), QStringLiteral("LabelTableCellStyle"), {4, y, 56, 22},
             QString::fromLatin1(tag).arg(n));
        // The name cell "…TagLabel2" is 300 - valueWidth wide; ShowDevice later overwrites its
        // text with the device's channel name.
        Cell(panel, row + QStringLiteral("TagLabel2"), QStringLiteral("LabelTableCellNearStyle"),
             {62, y, 300 - valueWidth, 22}, QString::fromLatin1(design).arg(n), Qt::AlignLeft | Qt::AlignVCenter);
        // For outputs, valueWidth 60 moves the value cell to x 304..384, which frees x 384 onward
        // for the command check box.
        Cell(panel, row + QStringLiteral("Label"), QStringLiteral("LabelTableCellStyle"),
             {364 - valueWidth, y, 80, 22}, QString::fromLatin1(value));
    }
}

} // namespace

// The form is a fixed 462 x 562 area. m_analogRows and m_rilmRows wrap the static row arrays with
// their sizes for RefreshRows.
TMaintenanceVokraForm::TMaintenanceVokraForm(TMainForm& mainForm)
    : TPanelForm(mainForm, QStringLiteral("MaintenanceVokraForm"), QStringLiteral("RootViewStyle"), {462, 562}),
      m_analogRows(kAnalogRows, std::size(kAnalogRows)), m_rilmRows(kRilmRows, std::size(kRilmRows))
{
    // The upper two levels of the tree use the hidden tab style, so their switching is done only
    // in code; the user clicks only the third-level tabs.
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    TabControl = MakeControl<ui::TabControl>(MainLayout, QStringLiteral("TabControl"), QString(), {0, 0, 462, 562});
    IoTabItem = TabControl->AddTab(QStringLiteral("IoTabItem"), QString(), QStringLiteral("IoLayout"), hidden);
    RilmTabItem = TabControl->AddTab(QStringLiteral("RilmTabItem"), QString(), QStringLiteral("RilmLayout"), hidden);
    // Each sub-control fills the whole page of the tab item that holds it.
    const auto sub = [](ui::TabItem* item, const char* name) {
        return MakeControl<ui::TabControl>(item->ItemLayout(), QString::fromLatin1(name), QString(), {0, 0, 462, 562});
    };
    IoTabControl = sub(IoTabItem, "IoTabControl");
    IoMainTabItem = IoTabControl->AddTab(QStringLiteral("IoMainTabItem"), QString(), QStringLiteral("IoMainLayout"),
                                         hidden);
    IoMainTabControl = sub(IoMainTabItem, "IoMainTabControl");
    IoDiTabItem = IoMainTabControl->AddTab(QStringLiteral("IoDiTabItem"), QStringLiteral("Digital inputs"),
                                           QStringLiteral("IoDiLayout"));
    IoAiTabItem = IoMainTabControl->AddTab(QStringLiteral("IoAiTabItem"), QStringLiteral("Analog inputs"),
                                           QStringLiteral("IoAiLayout"));
    IoDoTabItem = IoMainTabControl->AddTab(QStringLiteral("IoDoTabItem"), QStringLiteral("Digital outputs"),
                                           QStringLiteral("IoDoLayout"));
    IoConfigTabItem = IoMainTabControl->AddTab(QStringLiteral("IoConfigTabItem"), QStringLiteral("Configuration"),
                                               QStringLiteral("IoConfigLayout"));
    RilmTabControl = sub(RilmTabItem, "RilmTabControl");
    RilmMainTabItem = RilmTabControl->AddTab(QStringLiteral("RilmMainTabItem"), QString(),
                                             QStringLiteral("RilmMainLayout"), hidden);
    RilmMainTabControl = sub(RilmMainTabItem, "RilmMainTabControl");
    RilmMeasureTabItem = RilmMainTabControl->AddTab(QStringLiteral("RilmMeasureTabItem"), QStringLiteral("Measure"),
                                                    QStringLiteral("RilmMeasureLayout"));
    RilmConfigTabItem = RilmMainTabControl->AddTab(QStringLiteral("RilmConfigTabItem"),
                                                   QStringLiteral("Configuration"), QStringLiteral("RilmConfigLayout"));
    // The kit's headers are 94 wide: these captions fit them only in a smaller face.
    for (ui::TabItem* item :
         {IoDiTabItem, IoAiTabItem, IoDoTabItem, IoConfigTabItem, RilmMeasureTabItem, RilmConfigTabItem})
        item->setStyleSheet(QStringLiteral("font-size: 10px;"));
    // The table builders need the leaf layouts, so they run after all tab items exist.
    BuildIo();
    BuildRilm();

    // The timer's timeout passes the timer itself as sender. A non-null sender tells RefreshIo
    // that the refresh comes from the timer.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(1000);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(UpdateTimer); });
    // Only the controls the user or ShowDevice can switch are wired; the configuration sub-control
    // is switched in code by IoConfigListBoxChange.
    for (ui::TabControl* control : {TabControl, IoMainTabControl, RilmMainTabControl})
        connect(control, &ui::TabControl::Changed, this, [this] { TabControlsChange(); });
}

TMaintenanceVokraForm::~TMaintenanceVokraForm() = default;

void TMaintenanceVokraForm::BuildIo()
{
    // The inputs table (26 + 22 * 24 + 4 = 558 high) is taller than this 520-high box. With the
    // horizontal bar off, it scrolls only vertically.
    IoDiScrollBox = MakeControl<QScrollArea>(IoDiTabItem->ItemLayout(), QStringLiteral("IoDiScrollBox"),
                                             QStringLiteral("ScrollBoxStyle"), {0, 8, 462, 520});
    IoDiScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel is built without a parent because setWidget reparents it into the scroll area.
    IoDiPanel = TablePanel(nullptr, QStringLiteral("IoDiPanel"), {0, 0, 444, 26 + 22 * 24 + 4}, kStates,
                           QStringLiteral("Digital inputs"));
    ChannelRows(IoDiPanel, QStringLiteral("IoDi"), "IN%1", "Digital input %1", "0", 24, 0);
    // A scroll area sizes its content from the widget, so the size is fixed here rather than left
    // to the geometry alone.
    IoDiPanel->setFixedSize(444, 26 + 22 * 24 + 4);
    IoDiScrollBox->setWidget(IoDiPanel);

    // Analog table: 26 + 22 * 4 + 4 = 118 high.
    IoAiPanel = TablePanel(IoAiTabItem->ItemLayout(), QStringLiteral("IoAiPanel"), {0, 8, 462, 26 + 22 * 4 + 4},
                           kStates, QStringLiteral("Analog inputs"));
    ChannelRows(IoAiPanel, QStringLiteral("IoAi"), "IN%1", "Analog input %1", "0 %", 4, 0);

    IoDoPanel = TablePanel(IoDoTabItem->ItemLayout(), QStringLiteral("IoDoPanel"), {0, 8, 462, 26 + 22 * 6 + 4},
                           kStates | kConfiguration, QStringLiteral("Digital outputs"));
    ChannelRows(IoDoPanel, QStringLiteral("IoDo"), "OUT%1", "Digital output %1", "0", 6, 60);
    // One command check box per output. It sits in a cell at x 384 of the same row, and its name
    // "IoDo<n>CheckBox" is what IoDoCheckBoxesClick parses back to n.
    for (int n = 1; n <= 6; ++n) {
        const QString row = QStringLiteral("IoDo%1").arg(n);
        QLabel* holder = Cell(IoDoPanel, row + QStringLiteral("CheckBoxLabel"), QStringLiteral("LabelTableCellStyle"),
                              {384, 26 + 22 * (n - 1), 74, 22}, QString());
        auto* box = MakeControl<ui::CommandCheckBox>(holder, row + QStringLiteral("CheckBox"),
                                                     QStringLiteral("CheckBoxOutputStyle"), {25, 1, 24, 20});
        connect(box, &ui::CommandCheckBox::Clicked, this, [this, box] { IoDoCheckBoxesClick(box); });
        // Slot n - 1 holds output n.
        IoDoCheckBoxes[size_t(n - 1)] = box;
    }

    // Left side: the list of channels. Right side: the editor for the selected one.
    QWidget* config = IoConfigTabItem->ItemLayout();
    IoConfigPanel = MakeControl<ui::Panel>(config, QStringLiteral("IoConfigPanel"), QStringLiteral("PanelTableStyle"),
                                           {0, 8, 462, 432});
    ui::SetTag(IoConfigPanel, kConfiguration);
    IoConfigListBox = MakeControl<QListWidget>(IoConfigPanel, QStringLiteral("IoConfigListBox"),
                                               QStringLiteral("ListBoxConfigStyle"), {8, 8, 160, 416});
    IoConfigListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ui::SetFont(IoConfigListBox, QStringLiteral("Arial"), 13);
    // m_lastRow is the row whose configuration is loaded. When the selection becomes empty, the
    // last row is reselected; that reselection re-enters this handler with row == m_lastRow and
    // stops there.
    connect(IoConfigListBox, &QListWidget::itemSelectionChanged, this, [this] {
        // A row stays selected: a click cannot clear the selection.
        if (IoConfigListBox->selectedItems().isEmpty() && m_lastRow >= 0 && m_lastRow < IoConfigListBox->count()) {
            IoConfigListBox->item(m_lastRow)->setSelected(true);
            return;
        }
        // While ShowDevice refills the list, Updating makes the handler skip, and ShowDevice calls
        // IoConfigListBoxChange itself. Reselecting the loaded row does not reload it.
        const int row = IoConfigListBox->currentRow();
        if (Updating || row == m_lastRow)
            return;
        m_lastRow = row;
        IoConfigListBoxChange();
    });
    IoConfigRightPanel = MakeLabel(IoConfigPanel, QStringLiteral("IoConfigRightPanel"), QStringLiteral("LabelStyle"),
                                   {176, 8, 278, 416});
    // The two editor pages are switched only by IoConfigListBoxChange, after the kind of the
    // selected channel.
    IoConfigTabControl = MakeControl<ui::TabControl>(IoConfigRightPanel, QStringLiteral("IoConfigTabControl"),
                                                     QString(), {0, -20, 278, 380});
    IoConfigDiTabItem = IoConfigTabControl->AddTab(QStringLiteral("IoConfigDiTabItem"), QStringLiteral("Input"),
                                                   QStringLiteral("IoConfigDiLayout"),
                                                   QStringLiteral("TabItemHiddenStyle"));
    IoConfigDoTabItem = IoConfigTabControl->AddTab(QStringLiteral("IoConfigDoTabItem"), QStringLiteral("Output"),
                                                   QStringLiteral("IoConfigDoLayout"),
                                                   QStringLiteral("TabItemHiddenStyle"));
    // Hit testing is off, so the editor page cannot be switched away from the channel kind by
    // clicking.
    for (ui::TabItem* item : {IoConfigDiTabItem, IoConfigDoTabItem})
        ui::SetHitTest(item, false);
    const auto caption = [](QWidget* parent, const char* name, const char* text, int y) {
        Cell(parent, QString::fromLatin1(name), QStringLiteral("LabelStyle"), {8, y, 260, 24}, QString::fromLatin1(text),
             Qt::AlignLeft | Qt::AlignVCenter);
    };
    // Buttons are grouped by the group name, which IoConfigListBoxChange passes to ClearGroup. Any
    // change marks the editor dirty by enabling Write.
    const auto radio = [this](QWidget* parent, const char* name, const char* group, const char* text, int x, int y) {
        auto* button = new ui::RadioButton(QString::fromLatin1(group), parent);
        button->setObjectName(QString::fromLatin1(name));
        ui::SetStyleLookup(button, QStringLiteral("RadioButtonStyle"));
        button->setGeometry(x, y, 120, 24);
        button->setText(QString::fromLatin1(text));
        connect(button, &ui::RadioButton::Changed, this, [this] { IoConfigControlsChange(); });
        return button;
    };
    QWidget* di = IoConfigDiTabItem->ItemLayout();
    caption(di, "IoConfigDiActiveStateLabel", "Active state :", 28);
    IoConfigDiActiveLowRadioButton = radio(di, "IoConfigDiActiveLowRadioButton", "ActiveState", "Active low", 16, 58);
    IoConfigDiActiveHighRadioButton = radio(di, "IoConfigDiActiveHighRadioButton", "ActiveState", "Active high", 140, 58);
    QWidget* dout = IoConfigDoTabItem->ItemLayout();
    caption(dout, "IoConfigDoContactsLabel", "Type of contacts :", 28);
    IoConfigDoNoRadioButton = radio(dout, "IoConfigDoNoRadioButton", "TypeOfContacts", "N.O.", 16, 58);
    IoConfigDoNcRadioButton = radio(dout, "IoConfigDoNcRadioButton", "TypeOfContacts", "N.C.", 140, 58);
    caption(dout, "IoConfigDoOutputLabel", "Type of output :", 98);
    IoConfigDoImpulsiveRadioButton = radio(dout, "IoConfigDoImpulsiveRadioButton", "TypeOfOutput", "Impulsive", 16, 128);
    IoConfigDoBlinkingRadioButton = radio(dout, "IoConfigDoBlinkingRadioButton", "TypeOfOutput", "Blinking", 140, 128);
    caption(dout, "IoConfigDoOnTimeLabel", "ON time [s] :", 168);
    IoConfigDoOnTimeSpinBox = MakeControl<ui::SpinBox>(dout, QStringLiteral("IoConfigDoOnTimeSpinBox"),
                                                       QStringLiteral("SpinBoxStyle"), {16, 198, 100, 28});
    // The range equals kOnTime, so the written value never needs clamping beyond the mask.
    IoConfigDoOnTimeSpinBox->setRange(0, 2047);
    connect(IoConfigDoOnTimeSpinBox, &ui::SpinBox::Changed, this, [this] { IoConfigControlsChange(); });
    Cell(dout, QStringLiteral("IoConfigDoOnTimeHintLabel"), QStringLiteral("LabelStyle"), {124, 198, 140, 28},
         QStringLiteral("0 = permanent"), Qt::AlignLeft | Qt::AlignVCenter);
    // Write starts disabled. Only an edit of a radio button or the spin box enables it, and
    // loading or writing disables it again.
    WriteButton = MakeControl<ui::PathButton>(IoConfigRightPanel, QStringLiteral("WriteButton"),
                                              QStringLiteral("ButtonStyle"), {150, 372, 120, 36});
    WriteButton->setText(QStringLiteral("Write"));
    WriteButton->setEnabled(false);
    connect(WriteButton, &QPushButton::clicked, this, [this] { IoConfigWriteButtonClick(); });
}

void TMaintenanceVokraForm::BuildRilm()
{
    // Builds the transfer-switch tables. The label names derive from the row bases and must match
    // kRilmRows and kTimeRows.
    const QString cell = QStringLiteral("LabelTableCellStyle");
    const auto table = [&](QWidget* layout, const char* name, int y, const char* title,
                           std::initializer_list<std::pair<const char*, const char*>> rows, bool twoColumns) {
        // Two-column tables add a 22-pixel header row. Example: three rows give 26 + 22 + 66 + 4 =
        // 118, so the next panel at 138 leaves a 12-pixel gap after 8 + 118.
        const int height = 26 + (twoColumns ? 22 : 0) + 22 * int(rows.size()) + 4;
        ui::Panel* panel = TablePanel(layout, QString::fromLatin1(name), {0, y, 462, height}, kMeasures,
                                      QString::fromLatin1(title));
        int rowY = 26;
        if (twoColumns) {
            // Header cells are named from the panel name without "Panel", for example
            // "RilmP2pVoltagePriTagLabel".
            Cell(panel, QString::fromLatin1(name).chopped(5) + QStringLiteral("PriTagLabel"), cell, {180, rowY, 130, 22},
                 QStringLiteral("Prim."));
            Cell(panel, QString::fromLatin1(name).chopped(5) + QStringLiteral("SecTagLabel"), cell, {320, rowY, 130, 22},
                 QStringLiteral("Sec."));
            rowY += 22;
        }
        // Value cells start at "-" until the first refresh.
        for (const auto& [caption, label] : rows) {
            const QString base = QString::fromLatin1(label);
            Cell(panel, base + QStringLiteral("TagLabel"), QStringLiteral("LabelTableCellNearStyle"), {8, rowY, 170, 22},
                 QString::fromLatin1(caption), Qt::AlignLeft | Qt::AlignVCenter);
            if (twoColumns) {
                Cell(panel, base + QStringLiteral("PriLabel"), cell, {180, rowY, 130, 22}, QStringLiteral("-"));
                Cell(panel, base + QStringLiteral("SecLabel"), cell, {320, rowY, 130, 22}, QStringLiteral("-"));
            } else {
                Cell(panel, base + QStringLiteral("Label"), cell, {180, rowY, 130, 22}, QStringLiteral("-"));
            }
            rowY += 22;
        }
        return panel;
    };
    QWidget* measure = RilmMeasureTabItem->ItemLayout();
    table(measure, "RilmP2pVoltagePanel", 8, "Chained voltage [V]",
          {{"U12", "RilmU12"}, {"U23", "RilmU23"}, {"U31", "RilmU31"}}, true);
    table(measure, "RilmVoltagePanel", 138, "Voltage [V]", {{"V1", "RilmV1"}, {"V2", "RilmV2"}, {"V3", "RilmV3"}},
          true);
    table(measure, "RilmOthersPanel", 268, "Others",
          {{"Frequency [Hz]", "RilmF"}, {"In-range         time", "RilmIrT"}, {"Out-range    time", "RilmOrT"}}, true);
    // The single battery row has an empty caption and one value cell "RilmBatteryLabel"; its
    // height is 26 + 22 + 4 = 52.
    table(measure, "RilmBatteryPanel", 398, "Battery voltage [V]", {{"", "RilmBattery"}}, false);
    QWidget* config = RilmConfigTabItem->ItemLayout();
    // TablePanel tagged these with kMeasures. Retagging to kStates puts the range variables under
    // the poll focus when the configuration leaf is shown.
    ui::SetTag(table(config, "RilmTripRangePanel", 8, "Tripping range [%]", {{"Min", "RilmTripMin"}, {"Max", "RilmTripMax"}},
                     false),
               kStates);
    ui::SetTag(table(config, "RilmRestoreRangePanel", 98, "Restore range [%]",
                     {{"Min", "RilmRestoreMin"}, {"Max", "RilmRestoreMax"}}, false),
               kStates);
    // With both range panels (kStates) and this one (kConfiguration), the configuration leaf's
    // mask is 256 | 512 = 768.
    ui::Panel* mode = TablePanel(config, QStringLiteral("RilmModePanel"), {0, 188, 462, 110}, kConfiguration,
                                 QStringLiteral("Operative mode"));
    RilmModeLabel = Cell(mode, QStringLiteral("RilmModeLabel"), cell, {8, 30, 446, 26}, QStringLiteral("-"));
    QLabel* change = Cell(mode, QStringLiteral("RilmModeChangeLabel"), QStringLiteral("LabelStyle"), {8, 60, 446, 44},
                          QString());
    // Buttons are 120 wide at x 20, 163 and 306, that is, 143 apart.
    const auto button = [&](const char* name, const char* text, intptr_t tag, int x) {
        auto* b = MakeControl<ui::PathButton>(change, QString::fromLatin1(name), QStringLiteral("ButtonStyle"),
                                              {x, 4, 120, 36});
        b->setText(QString::fromLatin1(text));
        // The Tag is the mode value; the panels-only focus rule keeps it out of the poll focus.
        ui::SetTag(b, tag);
        connect(b, &QPushButton::clicked, this, [this, b] { RilmModeButtonsClick(b); });
        return b;
    };
    RilmModeManButton = button("RilmModeManButton", "MAN", 1, 20);
    RilmModeAutoButton = button("RilmModeAutoButton", "AUTO", 2, 163);
    RilmModeResetButton = button("RilmModeResetButton", "RESET", 0, 306);
}

// Puts each of the six tab controls on its first item, so an Io device starts on "Digital inputs"
// and a transfer switch on "Measure".
void TMaintenanceVokraForm::FormCreate()
{
    for (ui::TabControl* control :
         {TabControl, IoTabControl, IoMainTabControl, IoConfigTabControl, RilmTabControl, RilmMainTabControl})
        control->SetItemIndex(0);
}

// The message's wParam carries the device pointer. Its result is ShowDevice's return, so senders
// learn whether the panel took the device.
void TMaintenanceVokraForm::HandleMessage(TAppMessage& message)
{
    if (message.type() == kShowDeviceMessage)
        message.result = ShowDevice(reinterpret_cast<TSensor*>(message.wParam));
}

// Null device: polling stops and 0 is returned. TabControlsChange and UpdateTimerTimer then do
// nothing because m_device is null. Any other device returns 1.
intptr_t TMaintenanceVokraForm::ShowDevice(TSensor* device)
{
    m_device = device;
    if (!device) {
        UpdateTimer->stop();
        return 0;
    }
    // Updating suppresses TabControlsChange and the list's selection handler while tabs and the
    // list are switched below. They run once, explicitly, at the end.
    Updating = true;
    const int32_t model = device->model % 1000;
    if (model == kTransferSwitchModel) {
        TabControl->SetActiveItem(RilmTabItem);
    } else {
        TabControl->SetActiveItem(IoTabItem);
        // The current leaf is kept across devices when possible. Models other than the full one
        // hide the input tabs, so a leaf on those moves to "Digital outputs".
        ui::TabItem* leaf = ui::ActiveLeafTab(TabControl);
        const bool full = model == kFullModel;
        if (!full && (leaf == IoDiTabItem || leaf == IoAiTabItem))
            leaf = IoDoTabItem;
        ui::SelectLeafTab(leaf);

        // The row index is kept, not the channel. For example, row 3 on a full device (DI4)
        // becomes DO4 on a device that lists only outputs.
        const int selected = IoConfigListBox->currentRow();
        IoConfigListBox->clear();
        // Walks "<prefix><n>TagLabel2" labels from n = 1 until one is missing: 24 inputs, 6
        // outputs or 4 analog inputs. Each label gets the name stored under "<key n>" in auxData,
        // and an empty name when the key is absent.
        const auto channels = [&](const char* prefix, const char* key, int object, bool row) {
            for (int n = 1;; ++n) {
                auto* label = MainLayout->findChild<QLabel*>(QStringLiteral("%1%2TagLabel2").arg(QLatin1String(prefix)).arg(n));
                if (!label)
                    break;
                const auto found = device->auxData.find(QString::fromLatin1(key).arg(n));
                const QString name = found == device->auxData.end() ? QString() : found->second;
                ui::ShowFittedText(label, name);
                if (row) {
                    auto* item = new QListWidgetItem(name, IoConfigListBox);
                    // List rows store n for input n and 100 + n for output n; ConfigVariable and
                    // the editor rely on this split at 100.
                    item->setData(Qt::UserRole, object + n);
                    item->setSizeHint(QSize(0, kConfigRowHeight));
                }
            }
        };
        if (full)
            channels("IoDi", "DI%1 tag", 0, true);
        channels("IoDo", "DO%1 tag", 100, true);
        if (full)
            channels("IoAi", "AI%1 tag", 0, false);
        // A kept row beyond the new list, or none, falls back to row 0.
        m_lastRow = selected >= 0 && selected < IoConfigListBox->count() ? selected : 0;
        IoConfigListBox->setCurrentRow(m_lastRow);
        if (QListWidgetItem* kept = IoConfigListBox->currentItem())
            IoConfigListBox->scrollToItem(kept);
        // Called directly because Updating kept the selection handler from loading the row.
        IoConfigListBoxChange();
        IoDiTabItem->SetItemVisible(full);
        IoAiTabItem->SetItemVisible(full);
    }
    Updating = false;
    // Sets the poll focus for the new device and fills the panel right away, before the first
    // tick.
    TabControlsChange();
    UpdateTimer->start();
    return 1;
}

// Reacts to tab switches. It skips when no device is shown or while ShowDevice is switching tabs.
void TMaintenanceVokraForm::TabControlsChange()
{
    if (!m_device || Updating)
        return;
    ui::TabItem* leaf = ui::ActiveLeafTab(TabControl);
    uint32_t mask = 0;
    // The mask is the OR of the tags of the panels in the active leaf; buttons' tags are excluded
    // by the rule. Example: "Digital outputs" gives 256 | 512.
    if (leaf)
        ui::CollectFocusMask(leaf->ItemLayout(), mask, ui::FocusMaskRule::PlainPanelsOnly);
    MainForm().App().Gateways.SetFocusedSensor(m_device, mask);
    // Null sender: RefreshIo treats this as a non-timer refresh and resets every output check box.
    UpdateTimerTimer(nullptr);
}

QString TMaintenanceVokraForm::TimeText(double seconds)
{
    const auto total = int64_t(std::floor(seconds));
    const int64_t days = total / 86400;
    const int64_t rest = total % 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                              .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(rest % 60, 2, 10, QLatin1Char('0'));
    if (days == 1)
        return QStringLiteral("1 day ") + clock;
    if (days > 1)
        return QStringLiteral("%1 days ").arg(days) + clock;
    return clock;
}

// Only the branch shown at the root is refreshed, so the other branch's labels keep their last
// texts.
void TMaintenanceVokraForm::UpdateTimerTimer(QObject* sender)
{
    if (!m_device)
        return;
    if (TabControl->ActiveItem() == RilmTabItem)
        RefreshRilm();
    else
        RefreshIo(sender != nullptr);
}

void TMaintenanceVokraForm::RefreshIo(bool fromTimer)
{
    const TSensor& device = *m_device;
    const bool full = device.model % 1000 == kFullModel;
    // On the full model, DIG1 gives inputs 1..16 and DIG2, shifted by 16, gives 17..24. Input n is
    // bit n - 1, so IN18 is bit 1 of DIG2. If either group is unreadable, all 24 inputs show
    // NotAvailableText.
    if (full) {
        const TVariable* g1 = device.GetVariable(QStringLiteral("DIG1"));
        const TVariable* g2 = device.GetVariable(QStringLiteral("DIG2"));
        const bool available = HasValue(g1) && HasValue(g2);
        const uint32_t bits = available ? g1->GetUInt() | (g2->GetUInt() << 16) : 0;
        for (int n = 1; n <= 24; ++n)
            if (auto* label = MainLayout->findChild<QLabel*>(QStringLiteral("IoDi%1Label").arg(n)))
                label->setText(available ? QString::number((bits >> (n - 1)) & 1) : NotAvailableText());
    }
    // Output n is bit n - 1 of DOG1. The read time is taken even from an invalid variable, as long
    // as it exists.
    const TVariable* outputs = device.GetVariable(QStringLiteral("DOG1"));
    const uint32_t bits = HasValue(outputs) ? outputs->GetUInt() : 0;
    const double readTime = outputs ? outputs->readTime.load() : 0.0;
    for (int n = 1; n <= 6; ++n) {
        bool state = (bits >> (n - 1)) & 1;
        bool available = HasValue(outputs);
        // On models other than the full one, a normally closed output's bit is inverted before
        // display. Without a readable configuration word, the output counts as unavailable.
        if (!full) {
            const TVariable* config = device.GetVariable(QStringLiteral("DO%1 Cfg").arg(n));
            if (HasValue(config))
                state ^= (config->GetUInt() & kNormallyClosed) != 0;
            else
                available = false;
        }
        if (auto* label = MainLayout->findChild<QLabel*>(QStringLiteral("IoDo%1Label").arg(n)))
            label->setText(available ? QString::number(int(state)) : NotAvailableText());
        // After a successful command, a timer tick leaves the box alone until DOG1 has been read
        // after that write, so an older value cannot undo the toggle. WriteTimes is indexed by n,
        // as in IoDoCheckBoxesClick.
        if (!fromTimer || readTime > WriteTimes[size_t(n)]) {
            ui::CommandCheckBox* box = IoDoCheckBoxes[size_t(n - 1)];
            box->setEnabled(available);
            box->setChecked(available && state);
        }
    }
    // The editor reloads from the device only while Write is disabled, so pending edits are not
    // overwritten.
    if (ui::ActiveLeafTab(TabControl) == IoConfigTabItem && !WriteButton->isEnabled())
        IoConfigListBoxChange();
    if (full)
        RefreshRows(m_analogRows, MainLayout, device);
}

void TMaintenanceVokraForm::RefreshRilm()
{
    const TSensor& device = *m_device;
    for (const TTimeRow& row : kTimeRows) {
        const TVariable* variable = device.GetVariable(S(row.variable));
        if (auto* label = MainLayout->findChild<QLabel*>(S(row.label)))
            label->setText(HasValue(variable) ? TimeText(variable->GetFloat()) : NotAvailableText());
    }
    // GetInt(7) keeps the low three bits, per the mode table. Example: 4 shows "AUTO", while 0, 3,
    // 5, 6 or 7 give an empty text and so NotAvailableText.
    const TVariable* mode = device.GetVariable(QStringLiteral("Mode Rd"));
    const int32_t value = HasValue(mode) ? mode->GetInt(7) : -1;
    const QString text = value >= 0 && value <= 4 ? QString::fromLatin1(kModeTexts[value]) : QString();
    RilmModeLabel->setText(text.isEmpty() ? NotAvailableText() : text);
    RefreshRows(m_rilmRows, MainLayout, device);
}

// n is the single character after "IoDo" in the object name, which works for the outputs 1..6.
void TMaintenanceVokraForm::IoDoCheckBoxesClick(QObject* box)
{
    const QString name = box->objectName();
    const int n = name.size() > 4 ? name.mid(4, 1).toInt() : 0;
    if (n < 1 || n > 6 || !m_device)
        return;
    auto* check = static_cast<ui::CommandCheckBox*>(box);
    // The wait cursor lasts until return, covering the lookups and the write.
    ui::WaitCursor wait;
    const TVariable* config = m_device->GetVariable(QStringLiteral("DO%1 Cfg").arg(n));
    TVariable* output = m_device->GetVariable(QStringLiteral("DO%1").arg(n));
    if (!HasValue(config) || !output)
        return;
    // Example: a normally open output whose box is unchecked writes true. A normally closed one in
    // the same state writes false.
    const bool closed = (config->GetUInt() & kNormallyClosed) != 0;
    const bool value = closed ? check->isChecked() : !check->isChecked();
    // Only a successful write flips the box and stamps the write time, which RefreshIo compares
    // with the next read.
    if (output->WriteBool(value)) {
        check->setChecked(!check->isChecked());
        WriteTimes[size_t(n)] = UtcNow();
    }
}

// 0 means no channel, either because there is no current item or because the current item is not
// selected.
int TMaintenanceVokraForm::SelectedChannel() const
{
    const QListWidgetItem* item = IoConfigListBox->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
}

// Example: k = 5 gives "DI5 Cfg", and k = 103 gives "DO3 Cfg".
TVariable* TMaintenanceVokraForm::ConfigVariable(int k) const
{
    if (!m_device || k <= 0)
        return nullptr;
    return m_device->GetVariable(k < 100 ? QStringLiteral("DI%1 Cfg").arg(k) : QStringLiteral("DO%1 Cfg").arg(k - 100));
}

// Loads the selected channel's configuration word into the editor. When no channel is selected,
// the editor and Write are left as they are.
void TMaintenanceVokraForm::IoConfigListBoxChange()
{
    const int k = SelectedChannel();
    if (k <= 0)
        return;
    const TVariable* config = ConfigVariable(k);
    const bool available = HasValue(config);
    const uint32_t c = available ? config->GetUInt() : 0;
    // With an unreadable word, every control is disabled and, after ClearGroup, none is checked.
    const auto setRadio = [&](ui::RadioButton* button, bool on) {
        button->setEnabled(available);
        if (on)
            button->setChecked(true);
    };
    if (k < 100) {
        IoConfigTabControl->SetActiveItem(IoConfigDiTabItem);
        ui::RadioButton::ClearGroup(MainLayout, QStringLiteral("ActiveState"));
        setRadio(IoConfigDiActiveLowRadioButton, available && !(c & kActiveHigh));
        setRadio(IoConfigDiActiveHighRadioButton, available && (c & kActiveHigh));
    } else {
        IoConfigTabControl->SetActiveItem(IoConfigDoTabItem);
        ui::RadioButton::ClearGroup(MainLayout, QStringLiteral("TypeOfContacts"));
        ui::RadioButton::ClearGroup(MainLayout, QStringLiteral("TypeOfOutput"));
        setRadio(IoConfigDoNoRadioButton, available && !(c & kNormallyClosed));
        setRadio(IoConfigDoNcRadioButton, available && (c & kNormallyClosed));
        // Example: c = 0x600A checks N.C. and Blinking and sets the on-time to 10.
        setRadio(IoConfigDoImpulsiveRadioButton, available && !(c & kBlinking));
        setRadio(IoConfigDoBlinkingRadioButton, available && (c & kBlinking));
        IoConfigDoOnTimeSpinBox->setEnabled(available);
        IoConfigDoOnTimeSpinBox->SetValue(available ? int(c & kOnTime) : 0);
    }
    // Loading checks radio buttons and sets the spin box, which may fire their Changed handlers.
    // Disabling Write last undoes that, so loaded values do not count as edits.
    WriteButton->setEnabled(false);
}

void TMaintenanceVokraForm::IoConfigControlsChange() { WriteButton->setEnabled(true); }

// Without a channel or a configuration variable, the button is disabled and nothing is written.
void TMaintenanceVokraForm::IoConfigWriteButtonClick()
{
    const int k = SelectedChannel();
    TVariable* config = ConfigVariable(k);
    if (!config) {
        WriteButton->setEnabled(false);
        return;
    }
    int32_t value = 0;
    int32_t mask = 0;
    // Only the bits this editor shows go in the mask: 2 for an input and 0x67FF for an output.
    // Example: N.C., impulsive, 10 s gives value 0x400A.
    if (k < 100) {
        value = IoConfigDiActiveHighRadioButton->isChecked() ? int32_t(kActiveHigh) : 0;
        mask = int32_t(kActiveHigh);
    } else {
        value = (IoConfigDoNcRadioButton->isChecked() ? int32_t(kNormallyClosed) : 0)
                | (IoConfigDoBlinkingRadioButton->isChecked() ? int32_t(kBlinking) : 0)
                | (IoConfigDoOnTimeSpinBox->value() & int32_t(kOnTime));
        mask = int32_t(kNormallyClosed | kBlinking | kOnTime);
    }
    bool written = false;
    {
        // The wait cursor covers only the write, not the reload that may follow.
        ui::WaitCursor wait;
        written = config->WriteInt(value, mask);
    }
    // After a failed write, the editor is reloaded from the device, so it again shows the stored
    // configuration.
    if (!written)
        IoConfigListBoxChange();
    WriteButton->setEnabled(false);
}

// Writes the clicked button's Tag (MAN 1, AUTO 2, RESET 0) to "Mode Wr" with mask -1. The mode
// label changes only when a later refresh reads "Mode Rd".
void TMaintenanceVokraForm::RilmModeButtonsClick(QObject* button)
{
    if (!m_device)
        return;
    if (TVariable* mode = m_device->GetVariable(QStringLiteral("Mode Wr"))) {
        ui::WaitCursor wait;
        mode->WriteInt(int32_t(ui::Tag(button)), -1);
    }
}

} // namespace tolvane
