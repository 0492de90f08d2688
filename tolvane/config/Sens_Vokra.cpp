/*
 * Shows and edits the channel names of an I/O device, kept as aux texts with one key per channel.
 * The constructor builds a hidden tab holding a scroll box with three titled groups. FormCreate
 * adds the numbered rows and links each box to the devices page, so typing enables that page's
 * Save; it must run before any load or save, which go through the stored boxes. The devices page's
 * load and save messages reach LoadDevice and SaveDevice through HandleMessage, and both walk the
 * three groups by their key formats.
 */
#include "tolvane/config/Sens_Vokra.h"

#include "tolvane/config/Sensors.h"

#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Sensor.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The full I/O model, whose inputs exist; the other models of the panel have the outputs only.
constexpr int32_t kFullModel = 100;

// Only the model's last three decimal digits decide: 2100 % 1000 gives 100, so that model has
// inputs, while 2101 does not.
bool HasInputs(const TSensor& device) { return device.model % 1000 == kFullModel; }

// One group of channels: its text boxes, the format of their aux keys, and whether they are inputs.
struct TGroup {
    ui::TextBox* const* boxes;
    int rows;
    // A format whose %1 takes the 1-based channel number, so "DI%1 tag" gives "DI3 tag" for the
    // third box.
    const char* key;
    // Input groups are skipped on save for devices without inputs.
    bool inputs;
};

// Takes the row count from the array's size at compile time, so a group can never claim more rows
// than its array holds.
template <size_t N>
TGroup GroupOf(const std::array<ui::TextBox*, N>& boxes, const char* key, bool inputs)
{
    return {boxes.data(), int(N), key, inputs};
}

} // namespace

TSensorsVokraForm::TSensorsVokraForm(TMainForm& mainForm)
    : TPanelForm(mainForm, QStringLiteral("SensorsVokraForm"), QStringLiteral("RootDefaultStyle"), {478, 326})
{
    TabControl = MakeControl<ui::TabControl>(MainLayout, QStringLiteral("TabControl"), QString(), {0, 0, 478, 326});
    IoTabItem = TabControl->AddTab(QStringLiteral("IoTabItem"), QString(), QStringLiteral("IoLayout"),
                                   QStringLiteral("TabItemHiddenStyle"));
    IoTabItem->setEnabled(false);
    IoLayout = IoTabItem->ItemLayout();
    TabControl->SetItemIndex(0);
    // The item's layout fills the control, whose top 20 rows FormCreate moves out of sight: the contents start
    // below them, as they would below the hidden item's empty header row.
    IoScrollBox = MakeControl<QScrollArea>(IoLayout, QStringLiteral("IoScrollBox"), QStringLiteral("ScrollBoxStyle"),
                                           {8, 28, 462, 290});
    // Lets the content take the scroll area's width, while the fixed-height groups make it taller
    // than the box, which then scrolls.
    IoScrollBox->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("IoScrollContent"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 12, 0);
    stack->setSpacing(0);
    // Makes one group's layout with its 30-pixel title row, hands the label back through the
    // reference argument and appends the layout to the stack; FormCreate adds the rows and sets
    // the height later.
    const auto group = [&](const char16_t* name, const char16_t* titleName, const char* title, QLabel*& titleLabel) {
        auto* layout = new ui::Layout;
        layout->setObjectName(QString::fromUtf16(name));
        layout->setFixedWidth(450);
        titleLabel = MakeLabel(layout, QString::fromUtf16(titleName), QStringLiteral("LabelStyle"), {0, 0, 450, 30});
        ui::SetFont(titleLabel, QStringLiteral("Arial"), 15, true);
        titleLabel->setText(QString::fromLatin1(title));
        stack->addWidget(layout);
        return layout;
    };
    IoDiLayout = group(u"IoDiLayout", u"IoDiTitleLabel", "Digital inputs description", IoDiTitleLabel);
    IoAiLayout = group(u"IoAiLayout", u"IoAiTitleLabel", "Analog inputs description", IoAiTitleLabel);
    IoDoLayout = group(u"IoDoLayout", u"IoDoLabel", "Digital outputs description", IoDoLabel);
    stack->addStretch(1);
    IoScrollBox->setWidget(content);
    // The scroll box would paint its content's background over the host page's.
    content->setAutoFillBackground(false);
    // Groups are 450 pixels wide plus the 12-pixel right margin, the box's 462-pixel width, so
    // only vertical scrolling is used.
    IoScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TSensorsVokraForm::FormCreate()
{
    // Null when no form of that name and type exists; the boxes are then built without change
    // tracking.
    auto* devices = qobject_cast<TSensorsForm*>(FindForm(QStringLiteral("SensorsForm")));
    // Adds one row per box, numbered from 1 and spaced 38 pixels apart below the title: three
    // boxes sit at y 38, 76 and 114.
    const auto build = [&](ui::Layout* layout, auto& boxes, const char* caption, const char* prefix) {
        const int rows = int(boxes.size());
        for (int n = 1; n <= rows; ++n) {
            QLabel* label = MakeLabel(layout, QStringLiteral("%1%2Label").arg(QLatin1String(prefix)).arg(n),
                                      QStringLiteral("LabelStyle"), {0, 38 * n, 58, 30},
                                      Qt::AlignRight | Qt::AlignVCenter);
            ui::SetFont(label, QStringLiteral("Arial"), 14);
            label->setText(QString::fromLatin1(caption).arg(n));
            auto* box = MakeControl<ui::TextBox>(layout, QStringLiteral("%1%2TextBox").arg(QLatin1String(prefix)).arg(n),
                                                 QStringLiteral("TextBoxStyle"), {66, 38 * n, 360, 30});
            ui::SetFont(box, QStringLiteral("Arial"), 16);
            // Typing here edits the device shown by the devices page: its Save stores the names.
            if (devices)
                connect(box, &ui::TextBox::ChangeTracking, devices, &TSensorsForm::EditControlsChange);
            // The arrays hold null until this runs, and LoadDevice and SaveDevice reach the boxes
            // only through them.
            boxes[size_t(n - 1)] = box;
        }
        // Covers the rows plus the title and a margin: 24 inputs give 38 × 24 + 46 = 958 pixels.
        layout->setFixedHeight(38 * rows + 46);
    };
    build(IoDiLayout, DiTextBoxes, "IN%1 :", "Di");
    build(IoAiLayout, AiTextBoxes, "IN%1 :", "Ai");
    build(IoDoLayout, DoTextBoxes, "OUT%1 :", "Do");
    TabControl->move(0, -20);
}

void TSensorsVokraForm::HandleMessage(TAppMessage& message)
{
    // wParam carries the device pointer for each handled message and may be null, which the load
    // and save paths check.
    auto* device = reinterpret_cast<TSensor*>(message.wParam);
    switch (int(message.type())) {
    case WM_SHOW_DEVICE:
        // The answer goes back to the sender through message.result; ShowDevice always gives 0.
        message.result = ShowDevice(device);
        break;
    case WM_LOAD_DEVICE:
        LoadDevice(device);
        break;
    case WM_SAVE_DEVICE:
        SaveDevice(device);
        break;
    default:
        break;
    }
}

intptr_t TSensorsVokraForm::ShowDevice(const TSensor* device)
{
    Q_UNUSED(device);
    return 0;
}

void TSensorsVokraForm::LoadDevice(const TSensor* device)
{
    if (!device)
        return;
    const bool full = HasInputs(*device);
    // Input groups are hidden for any model but the full one; outputs always show.
    IoDiLayout->setVisible(full);
    IoAiLayout->setVisible(full);
    IoDoLayout->setVisible(true);
    // Every group is loaded, hidden ones included, and a missing key gives an empty box, so no
    // name from a previously shown device stays.
    const TGroup groups[] = {GroupOf(DiTextBoxes, "DI%1 tag", true), GroupOf(AiTextBoxes, "AI%1 tag", true),
                             GroupOf(DoTextBoxes, "DO%1 tag", false)};
    for (const TGroup& group : groups) {
        for (int n = 1; n <= group.rows; ++n) {
            const auto found = device->auxData.find(QString::fromLatin1(group.key).arg(n));
            group.boxes[n - 1]->setText(found == device->auxData.end() ? QString() : found->second);
        }
    }
}

void TSensorsVokraForm::SaveDevice(TSensor* device)
{
    if (!device)
        return;
    const bool full = HasInputs(*device);
    const TGroup groups[] = {GroupOf(DiTextBoxes, "DI%1 tag", true), GroupOf(AiTextBoxes, "AI%1 tag", true),
                             GroupOf(DoTextBoxes, "DO%1 tag", false)};
    for (const TGroup& group : groups) {
        // For a model without inputs the input keys are neither written nor erased, so tags
        // already in the device's aux data stay as they were.
        if (group.inputs && !full)
            continue;
        for (int n = 1; n <= group.rows; ++n)
            device->SetAuxData(QString::fromLatin1(group.key).arg(n), group.boxes[n - 1]->text());
    }
}

} // namespace tolvane
