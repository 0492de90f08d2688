/*
 * Builds the table frames, scroll boxes and titles that the live views share, and drives their
 * refresh. AddTable turns row specs into a frame whose height follows its row count, and Below
 * stacks frames 10 apart; the views keep the frames and titles that come back. TMeterViewForm
 * holds one TTabRefresh per tab. At each 16 ms tick or tab change it runs only the one whose item
 * is selected: plain value rows first, then tariff marks, then the tab's own step. LoadTexts
 * renews the not-available text, the fixed captions and each prefixed title's format, which later
 * refreshes use.
 */
#include "pelorn/app/ViewTables.h"

#include "pelorn/field/Device.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/MeasureTables.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorn {

namespace {

constexpr int kRow = 27;
constexpr int kTitle = 28;
// Half of what the table width leaves after the 74 px caption column: (244 - 74) / 2 = 85, so
// Positive spans x 72 to 157 and Negative spans x 157 to 242.
constexpr int kValue = (kTableWidth - 74) / 2; // a Positive or Negative column

QString S(const char16_t* text) { return QString::fromUtf16(text); }

} // namespace

ui::Panel* AddTable(QWidget* layout, const char16_t* panel, const char16_t* title, int x, int y,
                    const std::vector<TRowSpec>& rows, const char16_t* positive, const char16_t* negative)
{
    // Only a positive column name turns on the signed layout, which adds a row of column captions.
    // A positive name without a negative one still gets a third column, with an empty caption, as
    // the apparent energy table has.
    const bool signedColumns = positive != nullptr;
    ui::TTableLayout table{panel, title, signedColumns, {}, {}, kTableWidth};
    if (signedColumns)
        table.columns = {{2, 70, u""},
                         {72, kValue, u"Positive", positive},
                         {72 + kValue, kValue, negative ? u"Negative" : u"", negative}};
    else
        table.columns = {{2, 96, u""}, {98, kTableWidth - 100, u""}};
    int r = 0;
    // Each spec takes one row r: its caption goes in column 0 and gets the on style when tagged,
    // its value goes in column 1, and a named negative label goes in column 2 with the fixed text
    // when one is given.
    for (const TRowSpec& row : rows) {
        table.cells.push_back({nullptr, row.caption, 0, r, 1, row.tag,
                               row.tag ? u"LabelTableCellOnStyle" : u"LabelTableCellStyle"});
        if (row.value)
            table.cells.push_back({row.value, nullptr, 1, r, 1});
        if (row.negative)
            table.cells.push_back({row.negative, row.fixedNegative, 2, r, 1});
        ++r;
    }
    // Title, the column-caption row if signed, the rows, then 2 px: six unsigned rows give 28 + 6
    // x 27 + 2 = 192, and nine signed rows give 28 + 27 + 243 + 2 = 300.
    const int height = kTitle + (signedColumns ? kRow : 0) + r * kRow + 2;
    auto* frame = ui::MakeControl<ui::Panel>(layout, S(panel), QStringLiteral("PanelTableStyle"),
                                         {x, y, kTableWidth, height});
    ui::BuildTable(frame, table);
    // Once the table holds them, each tagged caption is found by its tag name and gets the parts
    // of the on style applied.
    for (const TRowSpec& row : rows)
        if (row.tag)
            ui::ApplyStyleParts(frame->findChild<QLabel*>(S(row.tag)), QStringLiteral("LabelTableCellOnStyle"));
    return frame;
}

// geometry().bottom() is y + height - 1, so the + 1 reaches the frame's lower edge and the + 10
// adds the gap: a voltage table at y 10 and 192 high puts the next at 212.
int Below(const QWidget* frame) { return frame->geometry().bottom() + 1 + 10; }

ui::Panel* AddPfSignPanel(ui::Panel* table, const QString& name, int row)
{
    // The panel sits 26 px in from the table's right edge, and its 7 px drop centres the 14 px
    // square in a 27 px row. Row counts from the first row under the title, since unsigned tables
    // have no column-caption row.
    auto* sign = ui::MakeControl<ui::Panel>(table, name, QStringLiteral("PanelInductivePfStyle"),
                                        {kTableWidth - 26, kTitle + row * kRow + 7, 14, 14});
    sign->hide();
    return sign;
}

QWidget* AddScrollBox(ui::TabItem* item, const QString& name, int contentHeight)
{
    QWidget* layout = item->ItemLayout();
    auto* box = new QScrollArea(layout);
    box->setObjectName(name);
    ui::SetStyleLookup(box, QStringLiteral("ScrollBoxTransparentStyle"));
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box follows its tab's layout, which the tab control sizes.
    auto* fill = new QVBoxLayout(layout);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(box);
    // With autofill off on the viewport and the content, neither paints a background of its own
    // under the transparent scroll box style.
    box->viewport()->setAutoFillBackground(false);
    auto* content = new ui::Layout;
    // The content is as wide as both table columns, 250 + 244 = 494, and as high as the caller
    // needs; with the horizontal bar off, only height scrolls.
    content->resize(kRightColumn + kTableWidth, contentHeight);
    box->setWidget(content);
    content->setAutoFillBackground(false);
    return content;
}

std::tuple<ui::Panel*, ui::Panel*, ui::Panel*> AddVifTables(QWidget* layout)
{
    // Voltage at y 10, current at 212 below its 192 px, frequency at 333 below current's 111 px.
    ui::Panel* voltage = AddTable(layout, u"VoltageTablePanel", u"VoltageTableTitleLabel", 0, 10,
                                  {{u"U1", nullptr, u"V1Label"},
                                   {u"U2", nullptr, u"V2Label"},
                                   {u"U3", nullptr, u"V3Label"},
                                   {u"U12", nullptr, u"U12Label"},
                                   {u"U23", nullptr, u"U23Label"},
                                   {u"U31", nullptr, u"U31Label"}});
    ui::Panel* current = AddTable(layout, u"CurrentTablePanel", u"CurrentTableTitleLabel", 0, Below(voltage),
                                  {{u"I1", nullptr, u"I1Label"}, {u"I2", nullptr, u"I2Label"}, {u"I3", nullptr, u"I3Label"}});
    ui::Panel* frequency = AddTable(layout, u"FrequencyTablePanel", u"FrequencyTableTitleLabel", 0, Below(current),
                                    {{u"f", nullptr, u"FLabel"}});
    return {voltage, current, frequency};
}

std::vector<TRowSpec> PhaseShiftRows(bool lineToLine)
{
    std::vector<TRowSpec> rows = {{u"\u03D5 (U1-U2)", nullptr, u"PhiV1V2Label"},
                                  {u"\u03D5 (U2-U3)", nullptr, u"PhiV2V3Label"},
                                  {u"\u03D5 (U3-U1)", nullptr, u"PhiV3V1Label"}};
    // Nine rows without the line-to-line shifts, twelve with them; they go between the voltage and
    // current shifts.
    if (lineToLine)
        rows.insert(rows.end(), {{u"\u03D5 (U12-U23)", nullptr, u"PhiU12U23Label"},
                                 {u"\u03D5 (U23-U31)", nullptr, u"PhiU23U31Label"},
                                 {u"\u03D5 (U31-U12)", nullptr, u"PhiU31U12Label"}});
    rows.insert(rows.end(), {{u"\u03D5 (I1-I2)", nullptr, u"PhiI1I2Label"},
                             {u"\u03D5 (I2-I3)", nullptr, u"PhiI2I3Label"},
                             {u"\u03D5 (I3-I1)", nullptr, u"PhiI3I1Label"},
                             {u"\u03D5 (U1-I1)", nullptr, u"PhiV1I1Label"},
                             {u"\u03D5 (U2-I2)", nullptr, u"PhiV2I2Label"},
                             {u"\u03D5 (U3-I3)", nullptr, u"PhiV3I3Label"}});
    return rows;
}

std::tuple<ui::Panel*, ui::Panel*, ui::Panel*> AddPhasePowerTables(QWidget* layout)
{
    // Four rows make each table 138 high, so apparent starts below active at 10 + 138 + 10 = 158,
    // and reactive sits beside active at y 10.
    ui::Panel* active = AddTable(layout, u"ActivePowerTablePanel", u"ActivePowerTableTitleLabel", 0, 10,
                                 {{u"P", nullptr, u"PLabel"},
                                  {u"P1", nullptr, u"P1Label"},
                                  {u"P2", nullptr, u"P2Label"},
                                  {u"P3", nullptr, u"P3Label"}});
    ui::Panel* reactive = AddTable(layout, u"ReactivePowerTablePanel", u"ReactivePowerTableTitleLabel", kRightColumn,
                                   10,
                                   {{u"Q", nullptr, u"QLabel"},
                                    {u"Q1", nullptr, u"Q1Label"},
                                    {u"Q2", nullptr, u"Q2Label"},
                                    {u"Q3", nullptr, u"Q3Label"}});
    ui::Panel* apparent = AddTable(layout, u"ApparentPowerTablePanel", u"ApparentPowerTableTitleLabel", 0,
                                   Below(active),
                                   {{u"S", nullptr, u"SLabel"},
                                    {u"S1", nullptr, u"S1Label"},
                                    {u"S2", nullptr, u"S2Label"},
                                    {u"S3", nullptr, u"S3Label"}});
    return {active, reactive, apparent};
}

TPrefixTitle TableTitle(const ui::Panel* table, const char16_t* key, const char16_t* englishDefault)
{
    // chopped(5) drops the "Panel" ending of the frame's name, so the label is found only when
    // AddTable's title name follows this pattern; the lookup searches the frame's children by
    // name.
    return {table->findChild<QLabel*>(table->objectName().chopped(5) + QStringLiteral("TitleLabel")), key,
            englishDefault};
}

void TTabRefresh::Run(const QWidget* form, const TDevice* device, int activeTariff, const QString& notAvailable)
{
    // Each value row reads its own variable once, from one state copy, and shows it as a plain
    // cell.
    Values.Refresh(form, [&](const ui::TValueRow& row) {
        return PlainCellText(ReadMeasure(device, QString::fromUtf16(row.variable)), notAvailable);
    });
    // The marks use the tariff the form computed for this refresh, after the values and before the
    // tab's step.
    Marks.Show(form, activeTariff);
    if (Step)
        Step();
}

ui::THarmonicValue HarmonicValue(const TDevice* device, const QString& series, int order)
{
    const TMeasure measure = ReadMeasure(device, ui::HarmonicVariableName(series, order));
    ui::THarmonicValue rate;
    rate.present = measure.Present();
    rate.valid = measure.Valid();
    // A read status of 1 counts as a good read. The value is taken even when invalid, but the text
    // only when valid, with "%" as unit and an empty not-available text.
    rate.readGood = measure.State.ReadStatus == 1;
    rate.value = measure.Float();
    if (rate.valid)
        rate.text = measure.Format(QStringLiteral("%"), QString());
    return rate;
}

TMeterViewForm::TMeterViewForm(TMainForm& mainForm, const QString& formName,
                               std::span<const ui::TCaptionRow> captions)
    : TFamilyViewForm(mainForm, formName), m_captions(captions)
{
    // This base constructor runs before a derived constructor's body, so the on style exists
    // before any tab's captions are built.
    DeclareViewStyles();
    // As often as a screen shows it: a refresh per frame, not a thousand a second.
    UpdateTimer->setInterval(16);
    connect(TabControl, &ui::TabControl::Changed, this, [this] { TabControlChange(); });
}

TMeterViewForm::~TMeterViewForm() = default;

void TMeterViewForm::LoadTexts()
{
    TFamilyViewForm::LoadTexts();
    m_notAvailable = MeasureNotAvailableText();
    ui::LoadCaptions(MainLayout, m_captions.data(), m_captions.size());
    // The titles only fetch their formats here; the energy and power steps fill in the prefix at
    // every refresh.
    for (TPrefixTitle& title : m_energyTitles)
        title.LoadText();
    for (TPrefixTitle& title : m_powerTitles)
        title.LoadText();
}

void TMeterViewForm::TabControlChange() { Refresh(); }

void TMeterViewForm::UpdateTimerTimer() { Refresh(); }

void TMeterViewForm::Refresh()
{
    if (!Device)
        return;
    // Tabs are matched by item, so a tab without a TTabRefresh, or no selected tab, refreshes
    // nothing; the active tariff is computed anew at each refresh.
    const ui::TabItem* selected = TabControl->ActiveItem();
    for (TTabRefresh& tab : m_tabs)
        if (tab.Item == selected)
            tab.Run(MainLayout, Device, ActiveTariff(), m_notAvailable);
}

} // namespace pelorn
