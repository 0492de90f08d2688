/*
 * Runs the device search page. It builds the channel and device controls and keeps their
 * visibility and enable rules. It loads them from the global search preferences, stores them back
 * on Search and turns them into TSearchParams for the search dialog, which fills m_result.
 * ShowResults then draws one row of labels per device, copying hidden template cells, with
 * firmware check boxes where an upgrade is offered; the row boxes and the Firmware title box keep
 * each other in step. Continue builds the device set from the result and opens the configuration
 * page.
 */
#include "pelorn/app/SrchList.h"

#include "pelorn/app/CfgDevs.h"
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/SrchDevs.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "shared/MiscRout.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainterPathStroker>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <iterator>

namespace pelorn {

namespace {

// Section of most texts; the two action buttons and the status texts read from the "Search list"
// section instead.
const QString kSection = QStringLiteral("Search List");
// Every row cell's style starts with this prefix, which is how ShowResults finds the last table's
// cells to delete.
const QString kCellPrefix = QStringLiteral("LabelTableCell");
// Status cells of rows with status 0 to 2; other rows keep their template's error style.
const QString kOkCellStyle = QStringLiteral("LabelTableCellOkStyle");
const QString kFirmwareCheckStyle = QStringLiteral("CheckBoxTableFirmwareStyle");

// ---- glyphs and the named parts of the table's styles

QPainterPath RefreshGlyph()
{
    // A 280-degree arc from 60 degrees, stroked 2.5 wide with round caps, united with a triangular
    // arrowhead into one filled outline.
    QPainterPath arc;
    arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
    arc.arcTo(QRectF(5, 5, 14, 14), 60, 280);
    QPainterPathStroker stroker;
    stroker.setWidth(2.5);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath glyph = stroker.createStroke(arc);
    QPainterPath head;
    head.addPolygon(QPolygonF({{13, 2}, {19.5, 5.5}, {13.5, 10}, {13, 2}}));
    return glyph.united(head).simplified();
}

QPainterPath CheckmarkGlyph()
{
    // Every row of a table takes one: build the outline once.
    static const QPainterPath glyph = [] {
        // A two-stroke tick through (4,12), (10,18) and (20,6), stroked 3.5 wide with round caps
        // and joins.
        QPainterPath tick;
        tick.moveTo(4, 12);
        tick.lineTo(10, 18);
        tick.lineTo(20, 6);
        QPainterPathStroker stroker;
        stroker.setWidth(3.5);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(tick).simplified();
    }();
    return glyph;
}

QPainterPath LockGlyph()
{
    // Every row of a table takes one: build the outline once.
    static const QPainterPath glyph = [] {
        // A rounded body plus a stroked shackle that rises from the body and arcs across its top.
        QPainterPath body;
        body.addRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10);
        shackle.lineTo(8, 7);
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 10);
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        return body.united(stroker.createStroke(shackle)).simplified();
    }();
    return glyph;
}

using ui::PartKind;
using ui::StylePart;

// The firmware cells: "locked" at the right end, shown for a model that takes no upgrade.
constexpr StylePart kFirmwareCellParts[] = {
    {u"locked", PartKind::Path, u"", 128, 8, 18, 18, 0, false, 0, u"PathLockedStyle", false, false, LockGlyph},
};
// The firmware check boxes: the style draws the empty box, "checkmark" the tick over it.
constexpr StylePart kFirmwareCheckParts[] = {
    {u"checkmark", PartKind::Path, u"", 1, 3, 16, 16, 0, false, 0, u"PathCheckmarkStyle", false, false,
     CheckmarkGlyph},
};
// The plain, Ok and Ko firmware cell styles share the lock part; ShowResults picks one by a suffix
// on the name.
const ui::StyleDecl kStyles[] = {
    {u"LabelTableCellFirmwareStyle", kFirmwareCellParts, std::size(kFirmwareCellParts)},
    {u"LabelTableCellFirmwareOkStyle", kFirmwareCellParts, std::size(kFirmwareCellParts)},
    {u"LabelTableCellFirmwareKoStyle", kFirmwareCellParts, std::size(kFirmwareCellParts)},
    {u"CheckBoxTableFirmwareStyle", kFirmwareCheckParts, std::size(kFirmwareCheckParts)},
};

// A firmware check box: its tick is a part that follows the mark, so a partial choice can dim it.
void MakeFirmwareCheckBox(ui::CheckBox* box)
{
    // Declared once, on the first check box made; a function-local static is initialised a single
    // time.
    static const bool declared = [] {
        ui::DeclareStyles(kStyles, std::size(kStyles));
        return true;
    }();
    (void)declared;
    // The style lookup is set before its parts are applied, which creates the named "checkmark"
    // part found below.
    ui::SetStyleLookup(box, kFirmwareCheckStyle);
    ui::ApplyStyleParts(box, kFirmwareCheckStyle);
    QWidget* mark = ui::FindStylePart(box, QStringLiteral("checkmark"));
    // Clicks pass through the tick to the box beneath it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This opacity effect is the one that SetCheckmarkOpacity and CheckmarkOpacity work on.
    mark->setGraphicsEffect(new QGraphicsOpacityEffect(mark));
    // The tick is visible only while the box is checked.
    QObject::connect(box, &QCheckBox::toggled, mark, &QWidget::setVisible);
}

void SetCheckmarkOpacity(QWidget* box, double opacity)
{
    // Boxes without a tick part are left alone; the cast relies on MakeFirmwareCheckBox having
    // installed the effect.
    if (QWidget* mark = ui::FindStylePart(box, QStringLiteral("checkmark")))
        static_cast<QGraphicsOpacityEffect*>(mark->graphicsEffect())->setOpacity(opacity);
}

// Shows a version text in its firmware cell, cut with "\u2026" and then whole in the hint where it is too wide.
void ShowFirmwareText(QLabel* cell, const QString& text)
{
    // The room runs from the inner left edge to 4 px before the leftmost visible child (check box
    // or lock).
    const int margin = cell->margin();
    const QRect inner = cell->contentsRect().marginsRemoved({margin, margin, margin, margin});
    // Exclusive right edge; with no visible child the whole inner width is available.
    int right = inner.right() + 1;
    for (const QWidget* control : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!control->isHidden())
            right = std::min(right, control->x() - 4);
    // Centred, the text reaches as far right of the middle as left of it: the box or lock keeps its room and a gap.
    ui::ShowFittedText(cell, text, 2 * (right - inner.left()) - inner.width());
}

// Selects the item of that text, or none.
void SelectText(ui::StringComboBox* box, const QString& text) { box->SetItemIndex(box->findText(text)); }

// The run time's integer conversion of a list's text; nullopt for an empty or other text.
std::optional<uint16_t> BaudOf(const ui::StringComboBox* box)
{
    bool ok = false;
    const uint value = box->currentText().toUInt(&ok);
    // No selection, text that is not a number, or a value above 65535 all count as no rate.
    if (!ok || box->currentIndex() < 0 || value > 0xFFFF)
        return std::nullopt;
    return uint16_t(value);
}

} // namespace

// The result set is owned here and lent to the search dialog on each search.
TSearchListForm::TSearchListForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("SearchListForm"), QStringLiteral("RootDefaultStyle")),
      m_result(std::make_unique<TFieldStructure>())
{
    QWidget* scene = vgScene;
    const QString labelStyle = QStringLiteral("LabelFieldStyle");
    const QString groupStyle = QStringLiteral("LabelGroupTitleStyle");
    const QString comboStyle = QStringLiteral("ComboBoxStyle");
    const auto label = [&](QWidget* parent, const char16_t* name, const QRect& place,
                           const QString& style = QString()) {
        // An empty style argument means the plain field label style.
        return ui::MakeLabel(parent, QString::fromUtf16(name), style.isEmpty() ? labelStyle : style, place);
    };
    const auto combo = [&](QWidget* parent, const char16_t* name, const QRect& place,
                           std::initializer_list<const char16_t*> items) {
        auto* box = ui::MakeControl<ui::StringComboBox>(parent, QString::fromUtf16(name), comboStyle, place);
        for (const char16_t* item : items)
            box->AddItem(QString::fromUtf16(item));
        // Lists start with no selection; InitControls chooses from the preferences.
        box->setCurrentIndex(-1);
        return box;
    };
    const auto spin = [&](QWidget* parent, const char16_t* name, const QRect& place, int low, int high, int step) {
        auto* box = ui::MakeControl<ui::SpinBox>(parent, QString::fromUtf16(name), QStringLiteral("SpinBoxStyle"),
                                                 place);
        box->setRange(low, high);
        box->setSingleStep(step);
        return box;
    };
    const auto check = [&](QWidget* parent, const char16_t* name, const QRect& place) {
        return ui::MakeControl<ui::CheckBox>(parent, QString::fromUtf16(name), QStringLiteral("CheckBoxStyle"),
                                             place);
    };
    const auto refresh = [&](QWidget* parent, const char16_t* name, const QRect& place) {
        auto* button = ui::MakeControl<ui::PathButton>(parent, QString::fromUtf16(name),
                                                       QStringLiteral("ButtonGlyphStyle"), place);
        button->SetGlyph(RefreshGlyph());
        button->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
        // Either refresh button refills both port lists.
        connect(button, &QPushButton::clicked, this, [this] { RefreshComPortsButtonClick(); });
        return button;
    };

    // ---- channel settings, left
    ChannelGroupTitleLabel = label(scene, u"ChannelGroupTitleLabel", {30, 62, 400, 26}, groupStyle);
    ProtocolLabel = label(scene, u"ProtocolLabel", {30, 98, 170, 28});
    ProtocolComboBox = combo(scene, u"ProtocolComboBox", {205, 98, 200, 28}, {u"Modbus RTU", u"Modbus TCP", u"M-Bus"});
    // The tabs use a hidden-tab style: ProtocolComboBoxChange switches them, not tab headers.
    ProtocolTabControl = ui::MakeControl<ui::TabControl>(scene, QStringLiteral("ProtocolTabControl"), QString(),
                                                         {30, 134, 400, 80});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    ModbusRtuLayout = ProtocolTabControl->AddTab(QStringLiteral("ModbusRtuTabItem"), QString(),
                                                 QStringLiteral("ModbusRtuLayout"), hidden)->ItemLayout();
    ModbusTcpLayout = ProtocolTabControl->AddTab(QStringLiteral("ModbusTcpTabItem"), QString(),
                                                 QStringLiteral("ModbusTcpLayout"), hidden)->ItemLayout();
    MBusLayout = ProtocolTabControl->AddTab(QStringLiteral("MBusTabItem"), QString(), QStringLiteral("MBusLayout"),
                                            hidden)->ItemLayout();
    // Each protocol layout fills the whole tab control.
    for (ui::TabLayout* layout : {ModbusRtuLayout, ModbusTcpLayout, MBusLayout})
        layout->setGeometry(0, 0, 400, 80);

    RtuComPortLabel = label(ModbusRtuLayout, u"RtuComPortLabel", {0, 0, 170, 28});
    RtuComPortComboBox = combo(ModbusRtuLayout, u"RtuComPortComboBox", {175, 0, 180, 28}, {});
    RtuRefreshComPortsButton = refresh(ModbusRtuLayout, u"RtuRefreshComPortsButton", {362, 0, 28, 28});
    RtuTimeoutLabel = label(ModbusRtuLayout, u"RtuTimeoutLabel", {0, 38, 170, 28});
    // RTU timeout 10 to 5000 ms in steps of 100; the TCP read timeout below goes to 20000.
    RtuTimeoutSpinBox = spin(ModbusRtuLayout, u"RtuTimeoutSpinBox", {175, 38, 100, 28}, 10, 5000, 100);
    RtuTimeoutUnitLabel = label(ModbusRtuLayout, u"RtuTimeoutUnitLabel", {282, 38, 40, 28});

    IpAddressLabel = label(ModbusTcpLayout, u"IpAddressLabel", {0, 0, 170, 28});
    IpAddressTextBox = ui::MakeControl<ui::TextBox>(ModbusTcpLayout, QStringLiteral("IpAddressTextBox"),
                                                    QStringLiteral("TextBoxStyle"), {175, 0, 215, 28});
    TcpTimeoutLabel = label(ModbusTcpLayout, u"TcpTimeoutLabel", {0, 38, 170, 28});
    TcpTimeoutSpinBox = spin(ModbusTcpLayout, u"TcpTimeoutSpinBox", {175, 38, 100, 28}, 10, 20000, 100);
    TcpTimeoutUnitLabel = label(ModbusTcpLayout, u"TcpTimeoutUnitLabel", {282, 38, 40, 28});

    MBusComPortLabel = label(MBusLayout, u"MBusComPortLabel", {0, 0, 170, 28});
    MBusComPortComboBox = combo(MBusLayout, u"MBusComPortComboBox", {175, 0, 180, 28}, {});
    MBusRefreshComPortsButton = refresh(MBusLayout, u"MBusRefreshComPortsButton", {362, 0, 28, 28});
    SecondaryAddressingLabel = label(MBusLayout, u"SecondaryAddressingLabel", {0, 38, 170, 28});
    SecondaryAddressingCheckBox = check(MBusLayout, u"SecondaryAddressingCheckBox", {175, 38, 28, 28});

    // ---- devices settings, right
    DevicesGroupTitleLabel = label(scene, u"DevicesGroupTitleLabel", {460, 62, 400, 26}, groupStyle);
    BaudRateLabel = label(scene, u"BaudRateLabel", {460, 98, 170, 28});
    // The RTU and M-Bus lists for rate and parity share one spot; ProtocolComboBoxChange shows one
    // of each pair.
    RtuBaudRateComboBox = combo(scene, u"RtuBaudRateComboBox", {635, 98, 120, 28},
                                {u"4800", u"9600", u"19200", u"38400"});
    MBusBaudRateComboBox = combo(scene, u"MBusBaudRateComboBox", {635, 98, 120, 28},
                                 {u"300", u"600", u"1200", u"2400", u"4800", u"9600"});
    ParityLabel = label(scene, u"ParityLabel", {460, 132, 170, 28});
    RtuParityComboBox = combo(scene, u"RtuParityComboBox", {635, 132, 120, 28}, {u"none", u"odd", u"even"});
    // M-Bus offers even parity alone, which is also the parity SearchButtonClick fixes for M-Bus.
    MBusParityComboBox = combo(scene, u"MBusParityComboBox", {635, 132, 120, 28}, {u"even"});
    StopBitsLabel = label(scene, u"StopBitsLabel", {460, 166, 170, 28});
    StopBitsComboBox = combo(scene, u"StopBitsComboBox", {635, 166, 120, 28}, {u"1"});
    AllCombinationsCheckBox = check(scene, u"AllCombinationsCheckBox", {635, 200, 230, 28});
    AddressIntervalLabel = label(scene, u"AddressIntervalLabel", {460, 232, 400, 28});
    AddressFromLabel = label(scene, u"AddressFromLabel", {460, 264, 50, 28});
    // Modbus addresses run 1 to 255 and M-Bus addresses 1 to 250, the same bounds as the stored
    // preferences; the spin box pairs overlap like the lists.
    ModbusAddressFromSpinBox = spin(scene, u"ModbusAddressFromSpinBox", {512, 264, 64, 28}, 1, 255, 1);
    MBusAddressFromSpinBox = spin(scene, u"MBusAddressFromSpinBox", {512, 264, 64, 28}, 1, 250, 1);
    AddressToLabel = label(scene, u"AddressToLabel", {584, 264, 40, 28});
    ModbusAddressToSpinBox = spin(scene, u"ModbusAddressToSpinBox", {626, 264, 64, 28}, 1, 255, 1);
    MBusAddressToSpinBox = spin(scene, u"MBusAddressToSpinBox", {626, 264, 64, 28}, 1, 250, 1);
    ModbusAllAddressesCheckBox = check(scene, u"ModbusAllAddressesCheckBox", {702, 264, 160, 28});
    MBusAllAddressesCheckBox = check(scene, u"MBusAllAddressesCheckBox", {702, 264, 160, 28});
    for (QWidget* centred : {static_cast<QWidget*>(AddressFromLabel), static_cast<QWidget*>(AddressToLabel)})
        static_cast<QLabel*>(centred)->setAlignment(Qt::AlignCenter);

    SearchButton = ui::MakeButton(scene, QStringLiteral("SearchButton"), QStringLiteral("ButtonSearchStyle"),
                                  {30, 236, 160, 40});
    ResultLabel = label(scene, u"ResultLabel", {205, 236, 230, 40}, QStringLiteral("LabelResultStyle"));

    // ---- results
    ScrollBox = new QScrollArea(scene);
    ui::PlaceControl(ScrollBox, QStringLiteral("ScrollBox"), QStringLiteral("ScrollBoxStyle"), {30, 300, 830, 272});
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox->setWidgetResizable(false);
    TablePanel = new ui::Panel;
    ui::PlaceControl(TablePanel, QStringLiteral("TablePanel"), QStringLiteral("PanelTableStyle"), {0, 0, 830, 56});
    ScrollBox->setWidget(TablePanel);
    const QString titleStyle = QStringLiteral("LabelTableTitleStyle");
    const QString cellStyle = QStringLiteral("LabelTableCellStyle");
    TableTitleLabel = label(TablePanel, u"TableTitleLabel", {0, 0, 830, 28}, QStringLiteral("LabelTableCaptionStyle"));
    TableTitleLabel->setAlignment(Qt::AlignCenter);
    // Each column has a title at y 28 and a hidden template cell at y 56 with the same x and
    // width; NewCell copies the template for every row.
    const auto column = [&](const char16_t* title, const char16_t* cell, int x, int width, const QString& style) {
        QLabel* t = label(TablePanel, title, {x, 28, width, 28}, titleStyle);
        t->setAlignment(Qt::AlignCenter);
        QLabel* c = label(TablePanel, cell, {x, 56, width, 34}, style);
        c->setAlignment(Qt::AlignCenter);
        c->hide();
        return std::pair{t, c};
    };
    std::tie(TableTitleAddressLabel, TableAddressLabel) =
        column(u"TableTitleAddressLabel", u"TableAddressLabel", 0, 70, cellStyle);
    std::tie(TableTitleModelLabel, TableModelIdLabel) =
        column(u"TableTitleModelLabel", u"TableModelIdLabel", 70, 330, cellStyle);
    // The Model column is split: 80 px for the model id, then the name cell from x 150 for the
    // remaining 250.
    TableModelIdLabel->setGeometry(70, 56, 80, 34);
    // Model descriptions are long: two lines in a row.
    TableModelNameLabel = label(TablePanel, u"TableModelNameLabel", {150, 56, 250, 34},
                                QStringLiteral("LabelTableCellNameStyle"));
    TableModelNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TableModelNameLabel->setWordWrap(true);
    TableModelNameLabel->setIndent(4);
    TableModelNameLabel->hide();
    std::tie(TableTitleIdCodeLabel, TableIdCodeLabel) =
        column(u"TableTitleIdCodeLabel", u"TableIdCodeLabel", 400, 100, cellStyle);
    std::tie(TableTitleResultLabel, TableResultLabel) =
        column(u"TableTitleResultLabel", u"TableResultLabel", 500, 180, QStringLiteral("LabelTableCellErrorStyle"));
    TableResultLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    std::tie(TableTitleFirmwareLabel, TableFirmwareLabel) =
        column(u"TableTitleFirmwareLabel", u"TableFirmwareLabel", 680, 150, QStringLiteral("LabelTableCellFirmwareStyle"));
    // The row template box sits at y 7, which is (34 - 20) / 2 in a 34-high row; ShowResults
    // recomputes that offset for each row height.
    AllFirmwareCheckBox = check(TableTitleFirmwareLabel, u"AllFirmwareCheckBox", {126, 4, 20, 20});
    MakeFirmwareCheckBox(AllFirmwareCheckBox);
    TableFirmwareCheckBox = check(TableFirmwareLabel, u"TableFirmwareCheckBox", {126, 7, 20, 20});
    MakeFirmwareCheckBox(TableFirmwareCheckBox);
    // Templates show "-" as well, though they stay hidden.
    for (QLabel* cell : {TableAddressLabel, TableModelIdLabel, TableModelNameLabel, TableIdCodeLabel, TableResultLabel,
                         TableFirmwareLabel})
        cell->setText(QStringLiteral("-"));

    FirmwareButton = ui::MakeButton(scene, QStringLiteral("FirmwareButton"), QStringLiteral("ButtonActionStyle"),
                                    {540, 584, 150, 40});
    ContinueButton = ui::MakeButton(scene, QStringLiteral("ContinueButton"), QStringLiteral("ButtonActionStyle"),
                                    {710, 584, 150, 40});
    // Result controls stay hidden until the first search has run.
    ResultLabel->hide();
    TablePanel->hide();
    FirmwareButton->hide();
    ContinueButton->hide();

    // ---- handlers
    connect(ProtocolComboBox, &ui::StringComboBox::Changed, this, [this] { ProtocolComboBoxChange(); });
    connect(SecondaryAddressingCheckBox, &ui::CheckBox::Changed, this, [this] { SecondaryAddressingCheckBoxChange(); });
    connect(AllCombinationsCheckBox, &ui::CheckBox::Changed, this, [this] { AllCombinationsCheckBoxChange(); });
    // Each spin box passes itself, so the handler can tell which pair changed and which end moved.
    for (ui::SpinBox* box : {ModbusAddressFromSpinBox, ModbusAddressToSpinBox, MBusAddressFromSpinBox,
                             MBusAddressToSpinBox})
        connect(box, &ui::SpinBox::Changed, this, [this, box] { AddressSpinBoxesChange(box); });
    for (ui::CheckBox* box : {ModbusAllAddressesCheckBox, MBusAllAddressesCheckBox})
        connect(box, &ui::CheckBox::Changed, this, [this] { AllAddressesCheckBoxesChange(); });
    connect(SearchButton, &QPushButton::clicked, this, [this] { SearchButtonClick(); });
    connect(AllFirmwareCheckBox, &ui::CheckBox::Changed, this, [this] { AllFirmwareCheckBoxChange(); });
    connect(FirmwareButton, &QPushButton::clicked, this, [this] { FirmwareButtonClick(); });
    connect(ContinueButton, &QPushButton::clicked, this, [this] { ContinueButtonClick(); });
}

TSearchListForm::~TSearchListForm() = default;

void TSearchListForm::LoadTexts()
{
    TPage::LoadTexts();
    const auto text = [](const char16_t* key, const char16_t* english, const QString& section = kSection) {
        return UiText(section, QString::fromUtf16(key), QString::fromUtf16(english));
    };
    ChannelGroupTitleLabel->setText(text(u"ChannelGroup", u"Channel settings"));
    ProtocolLabel->setText(text(u"Protocol", u"Protocol :"));
    ProtocolComboBox->SetItemText(0, text(u"ModbusRtu", u"Modbus RTU"));
    ProtocolComboBox->SetItemText(1, text(u"ModbusTcp", u"Modbus TCP"));
    ProtocolComboBox->SetItemText(2, text(u"MBus", u"M-Bus"));
    RtuComPortLabel->setText(text(u"ComPort", u"COM port :"));
    // Shared texts are copied from the already translated RTU controls rather than read twice.
    MBusComPortLabel->setText(RtuComPortLabel->text());
    RtuTimeoutLabel->setText(text(u"Timeout", u"Timeout :"));
    TcpTimeoutLabel->setText(RtuTimeoutLabel->text());
    RtuTimeoutUnitLabel->setText(QStringLiteral("ms"));
    TcpTimeoutUnitLabel->setText(QStringLiteral("ms"));
    IpAddressLabel->setText(text(u"IpAddress", u"IP Address :"));
    SecondaryAddressingLabel->setText(text(u"SecondaryAddressing", u"Secondary addressing :"));
    DevicesGroupTitleLabel->setText(text(u"DevicesGroup", u"Devices settings"));
    BaudRateLabel->setText(text(u"BaudRate", u"Baud rate :"));
    ParityLabel->setText(text(u"Parity", u"Parity :"));
    RtuParityComboBox->SetItemText(0, text(u"ParityNone", u"none"));
    RtuParityComboBox->SetItemText(1, text(u"ParityOdd", u"odd"));
    RtuParityComboBox->SetItemText(2, text(u"ParityEven", u"even"));
    // The single M-Bus item takes the translated "even" of RTU item 2.
    MBusParityComboBox->SetItemText(0, RtuParityComboBox->itemText(2));
    StopBitsLabel->setText(text(u"StopBits", u"Stop bits :"));
    AllCombinationsCheckBox->setText(text(u"AllCombinations", u"All combinations"));
    AddressIntervalLabel->setText(text(u"AddressInterval", u"Address search interval :"));
    AddressFromLabel->setText(text(u"AddressFrom", u"from"));
    AddressToLabel->setText(text(u"AddressTo", u"to"));
    ModbusAllAddressesCheckBox->setText(text(u"AllAddresses", u"all addresses"));
    MBusAllAddressesCheckBox->setText(ModbusAllAddressesCheckBox->text());
    SearchButton->setText(text(u"Search", u"Search"));

    TableTitleLabel->setText(text(u"TableTitle", u"Devices"));
    TableTitleAddressLabel->setText(text(u"TableTitleAddress", u"Address"));
    TableTitleModelLabel->setText(text(u"TableTitleModel", u"Model"));
    TableTitleIdCodeLabel->setText(text(u"TableTitleId", u"Identifier"));
    TableTitleResultLabel->setText(text(u"TableTitleResult", u"Result"));
    TableTitleFirmwareLabel->setText(text(u"TableTitleFirmware", u"Firmware"));
    FirmwareButton->setText(text(u"FirmwareButton", u"Update FW", QStringLiteral("Search list")));
    ContinueButton->setText(text(u"ContinueButton", u"Continue", QStringLiteral("Search list")));
}

// ---- channel and search settings

void TSearchListForm::FillPortLists(bool keepSelection)
{
    QStringList ports;
    // Entries are cut at the first '=' so that only the port name is listed.
    ListSerialPorts(ports);
    // Sorted as text by name, so COM10 comes before COM2.
    for (QString& entry : ports)
        entry = entry.section(u'=', 0, 0);
    std::sort(ports.begin(), ports.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& name : {QStringLiteral("RtuComPortComboBox"), QStringLiteral("MBusComPortComboBox")}) {
        auto* box = findChild<ui::StringComboBox*>(name);
        // A refresh keeps the chosen port where it still exists, else takes the first port, or no
        // selection when there is none.
        const QString chosen = keepSelection ? box->currentText() : QString();
        box->Clear();
        // This inner name is a port, not the list name of the outer loop.
        for (const QString& name : ports)
            box->AddItem(name);
        if (keepSelection) {
            const int index = box->findText(chosen);
            box->SetItemIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
        }
    }
}

void TSearchListForm::InitControls()
{
    const global::TPreferences::TSearch& search = global::Preferences.Search;
    // Without keepSelection the lists keep no choice from the last fill; the port selection below
    // supplies one.
    FillPortLists(false);
    const auto selectPort = [](ui::StringComboBox* box, const QString& port) {
        const int index = box->findText(port);
        box->SetItemIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
    };
    selectPort(RtuComPortComboBox, search.ModbusRtu.ComPort);
    selectPort(MBusComPortComboBox, search.MBus.ComPort);
    RtuTimeoutSpinBox->SetValue(search.ModbusRtu.Timeout);
    IpAddressTextBox->setText(search.ModbusTcp.IpAddress);
    TcpTimeoutSpinBox->SetValue(search.ModbusTcp.ReadTimeout);
    // An out-of-range protocol leaves no protocol selected.
    ProtocolComboBox->SetItemIndex(search.Protocol >= 0 && search.Protocol < 3 ? search.Protocol : -1);
    // Rates are found by text, so a stored rate missing from the list, such as 2400 for RTU,
    // leaves no selection.
    SelectText(RtuBaudRateComboBox, QString::number(search.ModbusRtu.BaudRate));
    SelectText(MBusBaudRateComboBox, QString::number(search.MBus.BaudRate));
    RtuParityComboBox->SetItemIndex(search.ModbusRtu.Parity >= 0 && search.ModbusRtu.Parity < 3
                                        ? search.ModbusRtu.Parity : -1);
    MBusParityComboBox->SetItemIndex(0);
    StopBitsComboBox->SetItemIndex(0);

    AllCombinationsCheckBox->setChecked(search.ModbusRtu.AllCombinations);
    // The kit's spin boxes are silent when the page sets them: the page runs the range rule itself.
    const auto setAddress = [this](ui::SpinBox* box, int value) {
        const int before = box->value();
        box->SetValue(value);
        if (box->value() != before)
            AddressSpinBoxesChange(box);
    };
    // From is set before To: a stored 20..10 first pushes To up to 20, then setting To to 10 pulls
    // From down to 10.
    setAddress(ModbusAddressFromSpinBox, search.ModbusRtu.AddressFrom);
    setAddress(ModbusAddressToSpinBox, search.ModbusRtu.AddressTo);
    ModbusAllAddressesCheckBox->setChecked(search.ModbusRtu.AllAddresses);
    setAddress(MBusAddressFromSpinBox, search.MBus.AddressFrom);
    setAddress(MBusAddressToSpinBox, search.MBus.AddressTo);
    MBusAllAddressesCheckBox->setChecked(search.MBus.AllAddresses);
    SecondaryAddressingCheckBox->setChecked(search.MBus.SecondaryAddressing);
    SearchButton->setFocus();
}

void TSearchListForm::FormShow()
{
    // The fixed lists are only shown: opening and closing their drop-downs once sizes them like the others.
    for (ui::StringComboBox* box : {MBusParityComboBox, StopBitsComboBox}) {
        box->showPopup();
        box->hidePopup();
    }
}

void TSearchListForm::RefreshComPortsButtonClick() { FillPortLists(true); }

void TSearchListForm::ProtocolComboBoxChange()
{
    // An index of -1 (nothing chosen) is passed to the tab control unchanged.
    const int protocol = ProtocolComboBox->ItemIndex();
    ProtocolTabControl->SetItemIndex(protocol);
    const bool rtu = protocol == TModbusClientParams::ModbusRtu;
    const bool mbus = protocol == TModbusClientParams::MBus;
    // For TCP the serial lists are left as they were and only disabled, by
    // AllCombinationsCheckBoxChange.
    if (rtu || mbus) {
        RtuBaudRateComboBox->setVisible(rtu);
        RtuParityComboBox->setVisible(rtu);
        MBusBaudRateComboBox->setVisible(mbus);
        MBusParityComboBox->setVisible(mbus);
    }
    // All combinations applies only to Modbus RTU.
    AllCombinationsCheckBox->setEnabled(rtu);
    AllCombinationsCheckBoxChange();
    // Modbus TCP shares the Modbus RTU address boxes.
    const bool modbusAddresses = protocol == TModbusClientParams::ModbusRtu ||
                                 protocol == TModbusClientParams::ModbusTcp;
    ModbusAddressFromSpinBox->setVisible(modbusAddresses);
    ModbusAddressToSpinBox->setVisible(modbusAddresses);
    MBusAddressFromSpinBox->setVisible(mbus);
    MBusAddressToSpinBox->setVisible(mbus);
    AddressToLabel->show();
    // Each all-addresses box is visible exactly when its range boxes are.
    ModbusAllAddressesCheckBox->setVisible(!ModbusAddressFromSpinBox->isHidden());
    MBusAllAddressesCheckBox->setVisible(!MBusAddressFromSpinBox->isHidden());
}

void TSearchListForm::AllCombinationsCheckBoxChange()
{
    const int protocol = ProtocolComboBox->ItemIndex();
    // The serial settings are editable for RTU without All combinations and for M-Bus; TCP and no
    // protocol disable them.
    const bool enabled = (protocol == TModbusClientParams::ModbusRtu && !AllCombinationsCheckBox->isChecked()) ||
                         protocol == TModbusClientParams::MBus;
    for (QWidget* box : {RtuBaudRateComboBox, MBusBaudRateComboBox, RtuParityComboBox, MBusParityComboBox,
                         StopBitsComboBox})
        box->setEnabled(enabled);
}

void TSearchListForm::SecondaryAddressingCheckBoxChange()
{
    // A secondary-address walk uses no address list, so the M-Bus range controls are disabled with
    // it.
    MBusAllAddressesCheckBox->setEnabled(!SecondaryAddressingCheckBox->isChecked());
    AllAddressesCheckBoxesChange();
}

void TSearchListForm::AllAddressesCheckBoxesChange()
{
    const bool modbus = !ModbusAllAddressesCheckBox->isChecked();
    ModbusAddressFromSpinBox->setEnabled(modbus);
    ModbusAddressToSpinBox->setEnabled(modbus);
    // The M-Bus range is editable only while its all-addresses box is enabled and unchecked.
    const bool mbus = MBusAllAddressesCheckBox->isEnabled() && !MBusAllAddressesCheckBox->isChecked();
    MBusAddressFromSpinBox->setEnabled(mbus);
    MBusAddressToSpinBox->setEnabled(mbus);
}

void TSearchListForm::AddressSpinBoxesChange(ui::SpinBox* sender)
{
    // The pair is chosen by name: "Modbus..." boxes against "MBus..." boxes.
    const bool modbus = sender->objectName().startsWith(QStringLiteral("Modbus"), Qt::CaseInsensitive);
    ui::SpinBox* from = modbus ? ModbusAddressFromSpinBox : MBusAddressFromSpinBox;
    ui::SpinBox* to = modbus ? ModbusAddressToSpinBox : MBusAddressToSpinBox;
    // From never exceeds To: moving From to 30 above a To of 20 sets To to 30; moving To below
    // From drags From down.
    if (sender == from && from->value() > to->value())
        to->SetValue(from->value());
    else if (sender == to && to->value() < from->value())
        from->SetValue(to->value());
}

void TSearchListForm::SearchButtonClick()
{
    // Every control is stored into the in-memory preferences before validation, so a refused
    // search still keeps the choices.
    global::TPreferences::TSearch& search = global::Preferences.Search;
    const int protocol = ProtocolComboBox->ItemIndex();
    // A list without selection keeps its stored rate; only a search that needs it is refused.
    const std::optional<uint16_t> rtuBaud = BaudOf(RtuBaudRateComboBox);
    const std::optional<uint16_t> mbusBaud = BaudOf(MBusBaudRateComboBox);
    search.Protocol = protocol;
    // No port chosen is stored as an empty name.
    search.ModbusRtu.ComPort = RtuComPortComboBox->currentIndex() >= 0 ? RtuComPortComboBox->currentText() : QString();
    if (rtuBaud)
        search.ModbusRtu.BaudRate = *rtuBaud;
    search.ModbusRtu.Parity = RtuParityComboBox->ItemIndex();
    search.ModbusRtu.Timeout = RtuTimeoutSpinBox->value();
    search.ModbusRtu.AllCombinations = AllCombinationsCheckBox->isChecked();
    search.ModbusRtu.AddressFrom = uint8_t(ModbusAddressFromSpinBox->value());
    search.ModbusRtu.AddressTo = uint8_t(ModbusAddressToSpinBox->value());
    search.ModbusRtu.AllAddresses = ModbusAllAddressesCheckBox->isChecked();
    search.ModbusTcp.IpAddress = IpAddressTextBox->text();
    search.ModbusTcp.ReadTimeout = TcpTimeoutSpinBox->value();
    // TCP takes the RTU range because both use the same Modbus spin boxes.
    search.ModbusTcp.AddressFrom = search.ModbusRtu.AddressFrom;
    search.ModbusTcp.AddressTo = search.ModbusRtu.AddressTo;
    search.ModbusTcp.AllAddresses = search.ModbusRtu.AllAddresses;
    search.MBus.ComPort = MBusComPortComboBox->currentIndex() >= 0 ? MBusComPortComboBox->currentText() : QString();
    if (mbusBaud)
        search.MBus.BaudRate = *mbusBaud;
    search.MBus.SecondaryAddressing = SecondaryAddressingCheckBox->isChecked();
    search.MBus.AddressFrom = uint8_t(MBusAddressFromSpinBox->value());
    search.MBus.AddressTo = uint8_t(MBusAddressToSpinBox->value());
    search.MBus.AllAddresses = MBusAllAddressesCheckBox->isChecked();

    const bool needsRtuBaud = protocol == TModbusClientParams::ModbusRtu && !search.ModbusRtu.AllCombinations;
    // RTU needs a rate unless it walks all combinations; M-Bus always needs one; TCP needs none.
    if ((needsRtuBaud && !rtuBaud) || (protocol == TModbusClientParams::MBus && !mbusBaud)) {
        MainForm().ShowError(UiText(kSection, QStringLiteral("NoBaudRate"), QStringLiteral("Please select a baud rate.")));
        return;
    }

    TSearchParams params;
    TModbusClientParams& channel = params.Channel;
    // The channel is reset, then the fields the switch fills are zeroed again.
    channel = TModbusClientParams{};
    channel.Protocol = protocol;
    channel.BaudRate = 0;
    channel.Parity = 0;
    channel.RtuTimeout = 0;
    channel.TcpPort = 0;
    channel.TcpTimeout = 0;
    // Inclusive range: 1..15 adds 15 addresses.
    const auto range = [&params](int from, int to) {
        for (int address = from; address <= to; ++address)
            params.Addresses.push_back(uint8_t(address));
    };
    switch (protocol) {
    case TModbusClientParams::ModbusRtu:
        channel.ComPort = search.ModbusRtu.ComPort;
        // 0xFFFF and -1 are the values SetSearch turns into full baud and parity masks.
        channel.BaudRate = search.ModbusRtu.AllCombinations ? 0xFFFF : search.ModbusRtu.BaudRate;
        channel.Parity = search.ModbusRtu.AllCombinations ? -1 : search.ModbusRtu.Parity;
        channel.RtuTimeout = uint32_t(search.ModbusRtu.Timeout);
        break;
    case TModbusClientParams::ModbusTcp: {
        // Rate 300 and parity 0 give the dialog masks 1 and 1, so the TCP walk runs exactly one
        // pass, at its first step.
        channel.BaudRate = 300;
        channel.Parity = 0;
        channel.TcpTimeout = uint32_t(search.ModbusTcp.ReadTimeout);
        int port = 0;
        // An empty host or a port out of range is left to fail as the gateway error of the pass.
        SplitHostPort(search.ModbusTcp.IpAddress, channel.IpAddress, port, 502);
        channel.TcpPort = port;
        break;
    }
    case TModbusClientParams::MBus:
        channel.ComPort = search.MBus.ComPort;
        channel.BaudRate = search.MBus.BaudRate;
        // M-Bus always runs with parity 2 (even).
        channel.Parity = 2;
        channel.SecondaryAddressing = search.MBus.SecondaryAddressing;
        break;
    default:
        // With no protocol chosen no search starts, though the preferences were already updated.
        return;
    }
    if (protocol == TModbusClientParams::MBus) {
        // With secondary addressing the address list stays empty and the dialog shows wildcard
        // progress.
        if (!search.MBus.SecondaryAddressing) {
            if (search.MBus.AllAddresses)
                range(1, 250);
            else
                range(search.MBus.AddressFrom, search.MBus.AddressTo);
        }
    } else if (search.ModbusRtu.AllAddresses) {
        // Both Modbus protocols use the shared range; all addresses means 1 to 255.
        range(1, 255);
    } else {
        range(search.ModbusRtu.AddressFrom, search.ModbusRtu.AddressTo);
    }

    TSearchDevicesForm* dialog = Forms().searchDevices;
    dialog->SetSearch(params, *m_result);
    dialog->ShowModal();
    // The table is redrawn after the dialog returns, whether the walk completed, was aborted or
    // failed.
    ShowResults();
    // A new result is seen from its first row, wherever the last one was scrolled to.
    ScrollBox->verticalScrollBar()->setValue(0);
}

// ---- results

QLabel* TSearchListForm::Cell(const QLabel* column, int row) const
{
    // Only the row's direct cell is found; a two-part row's address cells carry "_1" and "_2"
    // suffixes and are not reached this way.
    return TablePanel->findChild<QLabel*>(column->objectName() + QString::number(row), Qt::FindDirectChildrenOnly);
}

ui::CheckBox* TSearchListForm::RowCheckBox(int row) const
{
    // Null for a row without an offered upgrade, and for second-part rows, which get no cells.
    const QLabel* cell = Cell(TableFirmwareLabel, row);
    return cell ? cell->findChild<ui::CheckBox*>(QStringLiteral("TableFirmwareCheckBox") + QString::number(row))
                : nullptr;
}

double TSearchListForm::CheckmarkOpacity(const QWidget* checkBox)
{
    const QWidget* mark = ui::FindStylePart(checkBox, QStringLiteral("checkmark"));
    const auto* effect = mark ? qobject_cast<const QGraphicsOpacityEffect*>(mark->graphicsEffect()) : nullptr;
    // A box without a tick part or effect counts as fully opaque.
    return effect ? effect->opacity() : 1.0;
}

QLabel* TSearchListForm::NewCell(const QLabel* column, const QString& name, int y, int height, const QString& style)
{
    auto* cell = new QLabel(TablePanel);
    cell->setObjectName(name);
    cell->setTextFormat(Qt::PlainText);
    // Row cells copy the template's x, width, font, margins, alignment, wrapping and indent; the
    // caller supplies y and height.
    cell->setGeometry(column->x(), y, column->width(), height);
    // The look is set before the cell shows: showing polishes it, and each later change would polish it again.
    ui::SetStyleLookup(cell, style.isEmpty() ? ui::StyleLookup(column) : style);
    cell->setFont(column->font());
    cell->setContentsMargins(column->contentsMargins());
    cell->setAlignment(column->alignment());
    cell->setWordWrap(column->wordWrap());
    cell->setIndent(column->indent());
    cell->setText(QStringLiteral("-"));
    cell->show();
    return cell;
}

void TSearchListForm::ShowResults()
{
    const TFieldStructure& result = *m_result;
    ResultLabel->setText(UiFormat(kSection, QStringLiteral("DevicesFound"), QStringLiteral("Devices found: %u"),
                                  unsigned(result.GoodCount)));
    ResultLabel->show();
    // Upgrade offers enable the Firmware title box and check it, matching row boxes that start
    // checked.
    const bool offers = result.UpgradeCount > 0;
    AllFirmwareCheckBox->setEnabled(offers);
    AllFirmwareCheckBox->setChecked(offers);
    // Every row box starts checked: a half mark left from the last table would tell of a choice nobody made.
    SetCheckmarkOpacity(AllFirmwareCheckBox, 1.0);
    FirmwareButton->setEnabled(offers);
    // Continue needs at least one good row.
    ContinueButton->setEnabled(result.GoodCount > 0);

    // Built out of sight: a shown table would be laid out and invalidated again for every cell that comes or goes.
    TablePanel->hide();
    const QLabel* const templates[] = {TableAddressLabel, TableModelIdLabel, TableModelNameLabel,
                                       TableIdCodeLabel,  TableResultLabel,  TableFirmwareLabel};
    const auto isTemplate = [&templates](const QLabel* label) {
        return std::find(std::begin(templates), std::end(templates), label) != std::end(templates);
    };
    // The titles have other styles: only the cells of the last table go.
    for (QLabel* cell : TablePanel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (!isTemplate(cell) && ui::StyleLookup(cell).startsWith(kCellPrefix))
            delete cell;

    const bool rows = result.Count > 0;
    // Both buttons are shown when there is any row, good or not; their enabled state was set
    // above.
    ContinueButton->setVisible(rows);
    FirmwareButton->setVisible(rows);

    const int rowHeight = TableAddressLabel->height();
    // Rows start under the column titles, at y 56.
    int y = TableTitleAddressLabel->geometry().bottom() + 1;
    const QString hexFormat = QStringLiteral("%1");
    int doubleRow = -1;  // the last double-height row, whose lower address cell a second part takes
    QLabel* lowerAddress = nullptr;
    for (int i = 0; i < result.Count; ++i) {
        const TFieldDevice& row = result.Rows[size_t(i)];
        // A two-part meter's first part takes a double-height row whose lower address cell its
        // second part fills.
        const bool twoPart = row.Part != 0 && row.Model && row.Model->Spec && row.Model->Spec->IsTwoPart();
        const int span = twoPart ? 2 : 1;
        const QString index = QString::number(i);
        // A secondary address prints as eight uppercase hexadecimal digits, e.g. 0x1234AB gives
        // "001234AB"; otherwise the primary address, or "-".
        const QString address = row.SecondaryAddress != 0
                                    ? hexFormat.arg(row.SecondaryAddress, 8, 16, QLatin1Char('0')).toUpper()
                                    : (row.Address != 0 ? QString::number(row.Address) : QStringLiteral("-"));
        if (row.Part > 1) {
            // A second part shares the row of its first part: only its address, in the lower cell.
            if (row.Part == 2 && i - 1 == doubleRow)
                lowerAddress->setText(address);
            continue;
        }
        const QString addressName = TableAddressLabel->objectName() + index;
        // A single row has one address cell named by its index; a double row has "_1" above and
        // "_2" below.
        if (span == 1) {
            NewCell(TableAddressLabel, addressName, y, rowHeight)->setText(address);
        } else {
            NewCell(TableAddressLabel, addressName + QStringLiteral("_1"), y, rowHeight)->setText(address);
            lowerAddress = NewCell(TableAddressLabel, addressName + QStringLiteral("_2"), y + rowHeight, rowHeight);
            doubleRow = i;
        }
        const int height = span * rowHeight;
        QLabel* modelId = NewCell(TableModelIdLabel, TableModelIdLabel->objectName() + index, y, height);
        QLabel* modelName = NewCell(TableModelNameLabel, TableModelNameLabel->objectName() + index, y, height);
        QLabel* idCode = NewCell(TableIdCodeLabel, TableIdCodeLabel->objectName() + index, y, height);
        // Status 0 to 2 counts as good for the cell's style.
        const bool good = row.Status >= 0 && row.Status < 3;
        QLabel* status = NewCell(TableResultLabel, TableResultLabel->objectName() + index, y, height,
                                 good ? kOkCellStyle : QString());
        QString suffix;
        // No firmware id keeps the plain style; up to date gives Ok; a version not read gives Ko;
        // any other case stays plain.
        if (row.FirmwareId != 0) {
            if (row.Flags & ffUpToDate)
                suffix = QStringLiteral("Ok");
            else if (!(row.Flags & ffVersionRead))
                suffix = QStringLiteral("Ko");
        }
        // Always one of the three firmware styles declared in kStyles.
        const QString firmwareStyle = QStringLiteral("LabelTableCellFirmware") + suffix + QStringLiteral("Style");
        QLabel* firmware =
            NewCell(TableFirmwareLabel, TableFirmwareLabel->objectName() + index, y, height, firmwareStyle);
        // y advances only for rows drawn, so skipped second parts leave no gap.
        y += height;

        // A centred text larger than its cell would lose both ends: an M-Bus meter's maker and number do not fit
        // their cell, nor some descriptions their two lines.
        if (!row.ProductName.isEmpty())
            ui::ShowFittedText(modelId, row.ProductName);
        if (row.Model)
            ui::ShowFittedText(modelName, row.Model->Description);
        // An id code of 0 leaves the "-".
        if (row.IdCode != 0)
            idCode->setText(FormatIdCode(row.IdCode));

        // Statuses 1 to 7 get a text and possibly a hint; 0 and others get a single space.
        if (row.Status > 0 && row.Status < 8) {
            static const char16_t* const hints[8][2] = {
                {u"", u""},
                {u"IncompleteIdHint", u"Identification of the device is incomplete."},
                {u"OutdatedFwHint", u"Firmware of the device is outdated, please upgrade it."},
                {u"NoResponseHint", u"Device does not respond to query."},
                {u"BusConflictHint", u"Two or more devices are sharing the same address."},
                {u"AlienDeviceHint", u"Device does not support identification feature."},
                {u"InvalidModelHint", u"Model not recognized."},
                {u"InvalidFwHint", u"Firmware of the device is invalid. Please restore it."},
            };
            static const char16_t* const texts[8] = {
                u"", u"Incomplete identification", u"firmware is outdated", u"No response from device",
                u"Bus conflict or collision", u"Unidentifiable device", u"Invalid model", u"Firmware is invalid",
            };
            // The text key comes from FieldDeviceStatusKeys, with the English text of this table
            // as default; a leading space sets it off from the cell edge.
            status->setText(u' ' + UiText(QStringLiteral("Search list"),
                                          QString::fromLatin1(FieldDeviceStatusKeys[row.Status]),
                                          QString::fromUtf16(texts[row.Status])));
            const QString hint = UiText(QStringLiteral("Search list"), QString::fromUtf16(hints[row.Status][0]),
                                        QString::fromUtf16(hints[row.Status][1]));
            // A tooltip is set only for a non-empty hint, so an empty translation leaves none.
            if (!hint.isEmpty())
                status->setToolTip(hint);
        } else {
            status->setText(QStringLiteral(" "));
        }

        QString version;
        if (row.FirmwareId != 0) {
            version = FormatFirmwareVersion(row.FirmwareVersion);
            const TModel::TFirmware* offered = row.Model ? row.Model->GetFirmware() : nullptr;
            // The arrow and check box appear only when the row is flagged for an upgrade and its
            // model names a firmware.
            if ((row.Flags & ffUpgradeOffered) && offered) {
                version += QStringLiteral(" \u2192 ") + offered->GetVersionText();
                auto* box = new ui::CheckBox(firmware);
                // The row index in the name is what RowCheckBox looks up; as a child of the cell
                // it is deleted with it.
                box->setObjectName(QStringLiteral("TableFirmwareCheckBox") + index);
                // Centred on the row: a two-part meter's row is two lines high.
                const QRect at = TableFirmwareCheckBox->geometry();
                // A 20-high box gets y (34 - 20) / 2 = 7 in a single row and (68 - 20) / 2 = 24 in
                // a double one.
                box->setGeometry(at.x(), (height - at.height()) / 2, at.width(), at.height());
                box->setText(TableFirmwareCheckBox->text());
                MakeFirmwareCheckBox(box);
                // Starts checked, matching the checked Firmware title box.
                box->setChecked(true);
                box->show();
                connect(box, &ui::CheckBox::Changed, this, [this] { TableFirmwareCheckBoxChange(); });
            }
        }
        // The lock's visibility is settled before the text is measured, because ShowFirmwareText
        // leaves room for any visible child.
        ui::ApplyStyleParts(firmware, firmwareStyle);
        ui::SetPartVisible(firmware, QStringLiteral("locked"), row.Flags & ffNoUpgrade);
        if (!version.isEmpty())
            ShowFirmwareText(firmware, version);
    }
    // The panel ends 2 px below the last row.
    TablePanel->resize(TablePanel->width(), y + 2);

    // A vertical scroll bar takes 20 from the result column and moves the firmware column left by as much.
    const int shift = ScrollBox->height() < TablePanel->height() ? 20 : 0;
    // The panel becomes 810 wide when a scroll bar shows, 830 otherwise.
    TablePanel->resize(ScrollBox->width() - shift, TablePanel->height());
    const auto place = [](QLabel* label, int x, int width) { label->setGeometry(x, label->y(), width, label->height()); };
    place(TableTitleResultLabel, TableResultLabel->x(), TableResultLabel->width() - shift);
    place(TableTitleFirmwareLabel, TableFirmwareLabel->x() - shift, TableFirmwareLabel->width());
    const QString resultPrefix = TableResultLabel->objectName();
    const QString firmwarePrefix = TableFirmwareLabel->objectName();
    // Placement is computed from the templates, which are never moved, so repeated searches do not
    // shift the columns cumulatively.
    for (QLabel* cell : TablePanel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (isTemplate(cell))
            continue;
        if (cell->objectName().startsWith(resultPrefix))
            place(cell, TableResultLabel->x(), TableResultLabel->width() - shift);
        else if (cell->objectName().startsWith(firmwarePrefix))
            place(cell, TableFirmwareLabel->x() - shift, TableFirmwareLabel->width());
    }
    // The caption spans the panel's final width.
    TableTitleLabel->resize(TablePanel->width(), TableTitleLabel->height());
    // With no rows the table stays hidden.
    TablePanel->setVisible(rows);
}

void TSearchListForm::AllFirmwareCheckBoxChange()
{
    // Set while a handler sets boxes itself, so that those changes are not taken for the user's
    // choice.
    if (m_quietBoxes)
        return;
    const bool checked = AllFirmwareCheckBox->isChecked();
    // Rows without a box are skipped.
    for (int i = 0; i < m_result->Count; ++i)
        if (ui::CheckBox* box = RowCheckBox(i)) {
            m_quietBoxes = true;
            box->setChecked(checked);
            m_quietBoxes = false;
        }
    FirmwareButton->setEnabled(checked);
    // A uniform choice shows the tick at full strength.
    SetCheckmarkOpacity(AllFirmwareCheckBox, 1.0);
}

void TSearchListForm::TableFirmwareCheckBoxChange()
{
    if (m_quietBoxes)
        return;
    int checked = 0;
    for (int i = 0; i < m_result->Count; ++i)
        if (const ui::CheckBox* box = RowCheckBox(i); box && box->isChecked())
            ++checked;
    // E.g. three offers with two checked: button enabled, title box checked at half opacity; all
    // three give full opacity; none unchecks it and disables the button.
    FirmwareButton->setEnabled(checked > 0);
    // Quiet, so that AllFirmwareCheckBoxChange does not push the title box's state back onto every
    // row.
    m_quietBoxes = true;
    AllFirmwareCheckBox->setChecked(checked > 0);
    m_quietBoxes = false;
    SetCheckmarkOpacity(AllFirmwareCheckBox, checked > 0 && checked != m_result->UpgradeCount ? 0.5 : 1.0);
}

void TSearchListForm::ContinueButtonClick()
{
    {
        // The wait cursor lasts only for the device set's build and is restored before the page
        // changes.
        ui::WaitCursor busy;
        Devices.CreateFromSearch(*m_result, true);
    }
    // Without a configuration form nothing is shown after the build.
    if (TConfigurationForm* configuration = Forms().configuration) {
        configuration->LoadFromDevices();
        MainForm().ShowPage(configuration->vgScene);
    }
}

} // namespace pelorn
