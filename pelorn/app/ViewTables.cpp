#include "pelorn/app/ViewTables.h"

#include "pelorn/field/Device.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/MeasureTables.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorn {

namespace {

constexpr int kRow = 27;
constexpr int kTitle = 28;
constexpr int kValue = (kTableWidth - 74) / 2; // a Positive or Negative column

QString S(const char16_t* text) { return QString::fromUtf16(text); }

} // namespace

ui::Panel* AddTable(QWidget* layout, const char16_t* panel, const char16_t* title, int x, int y,
                    const std::vector<TRowSpec>& rows, const char16_t* positive, const char16_t* negative)
{
    const bool signedColumns = positive != nullptr;
    ui::TTableLayout table{panel, title, signedColumns, {}, {}, kTableWidth};
    if (signedColumns)
        table.columns = {{2, 70, u""},
                         {72, kValue, u"Positive", positive},
                         {72 + kValue, kValue, negative ? u"Negative" : u"", negative}};
    else
        table.columns = {{2, 96, u""}, {98, kTableWidth - 100, u""}};
    int r = 0;
    for (const TRowSpec& row : rows) {
        table.cells.push_back({nullptr, row.caption, 0, r, 1, row.tag,
                               row.tag ? u"LabelTableCellOnStyle" : u"LabelTableCellStyle"});
        if (row.value)
            table.cells.push_back({row.value, nullptr, 1, r, 1});
        if (row.negative)
            table.cells.push_back({row.negative, row.fixedNegative, 2, r, 1});
        ++r;
    }
    const int height = kTitle + (signedColumns ? kRow : 0) + r * kRow + 2;
    auto* frame = ui::MakeControl<ui::Panel>(layout, S(panel), QStringLiteral("PanelTableStyle"),
                                         {x, y, kTableWidth, height});
    ui::BuildTable(frame, table);
    for (const TRowSpec& row : rows)
        if (row.tag)
            ui::ApplyStyleParts(frame->findChild<QLabel*>(S(row.tag)), QStringLiteral("LabelTableCellOnStyle"));
    return frame;
}

int Below(const QWidget* frame) { return frame->geometry().bottom() + 1 + 10; }

ui::Panel* AddPfSignPanel(ui::Panel* table, const QString& name, int row)
{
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
    box->viewport()->setAutoFillBackground(false);
    auto* content = new ui::Layout;
    content->resize(kRightColumn + kTableWidth, contentHeight);
    box->setWidget(content);
    content->setAutoFillBackground(false);
    return content;
}

void TTabRefresh::Run(const QWidget* form, const TDevice* device, int activeTariff, const QString& notAvailable)
{
    Values.Refresh(form, [&](const ui::TValueRow& row) {
        return PlainCellText(ReadMeasure(device, QString::fromUtf16(row.variable)), notAvailable);
    });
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
    rate.readGood = measure.State.ReadStatus == 1;
    rate.value = measure.Float();
    if (rate.valid)
        rate.text = measure.Format(QStringLiteral("%"), QString());
    return rate;
}

} // namespace pelorn
