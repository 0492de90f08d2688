// The USB import wizard on the menu page: its two tabs, the read of the field with the offer to recover the
// interface's firmware, the start sequences, navigation, the found-modules table and the completion.
#include "dravik/app/Menu.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "platform/input/KeyState.h"
#include "platform/ResourceLibrary.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>

#include <thread>

namespace dravik {

namespace {

// Tab indices passed to TabControl; ActiveWizardTab and the universal-configuration handler
// compare the current index against them.
enum TMenuTab { tabSystemCfg = 1, tabUsbImport = 2, tabUsbAddressing = 3 };

const QString kSection = QStringLiteral("USB import");
const QString kCellStyle = QStringLiteral("LabelTableCellStyle");
const QString kCellOkStyle = QStringLiteral("LabelTableCellOkStyle");
// Each table row is 27 px high; a cell that spans n rows is n × 27 px tall.
constexpr int kRowHeight = 27;
// The header row starts at y 26 and is 27 px high, so the first data row starts at 26 + 27 = 53.
constexpr int kTitleBottom = 53;
// The last column ends at 778 + 50 = 828, so the panel leaves 2 px to its right.
constexpr int kPanelWidth = 830;
constexpr int kHelpWidth = 700;
constexpr int kHelpHeight = 450;
constexpr uint32_t kBrokenInterface = 0x00030301;  // the configuration read refused with exception 1

// Columns: x and width of the light, model code, model name, identifier, address, result and firmware cells.
struct TColumn {
    int x;
    int width;
};
// Each column starts where the previous one ends (2 + 34 = 36, 36 + 75 = 111, and so on). The
// model title spans the code and name columns together: 75 + 209 = 284.
constexpr TColumn kColumns[7] = {{2, 34}, {36, 75}, {111, 209}, {320, 135}, {455, 70}, {525, 253}, {778, 50}};
// These values index both kColumns and tab.TableLabels.
enum { colLight, colCode, colName, colId, colAddress, colResult, colFirmware };

QString Text(const char16_t* key, const char16_t* english)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
}

// Result texts of the table by check result: key, English text, hint key, English hint.
struct TResultText {
    const char16_t* key;
    const char16_t* text;
    const char16_t* hintKey;
    const char16_t* hint;
};
// Indexed directly by result code, so the order of the entries must follow the fr codes; entry 0
// means no text and no hint.
constexpr TResultText kResultTexts[] = {
    {nullptr, nullptr, nullptr, nullptr},
    {u"NotConfigured", u"(configurable)", u"NotConfiguredHint", u"Configurable Universal module."},
    {u"ObsoleteFw", u"(firmware is obsolete)", u"ObsoleteFwHint",
     u"Firmware of the module is obsolete, please upgrade it."},
    {u"InvalidAddress", u"Invalid address", u"InvalidAddressHint",
     u"Module has not address. Set rotary switch to a position different from \u201c0\u201d."},
    {u"InvalidModel", u"Invalid model", u"InvalidModelHint", u"Model not recognized."},
    {u"DuplicatedFunction", u"Duplicated function", u"DuplicatedFunctionHint",
     u"Modules have the same address. Change position of the rotary switch."},
    {u"DuplicatedAddress", u"Duplicated address", u"DuplicatedAddressHint",
     u"Modules have the same address. Change position of the rotary switch."},
    {u"InvalidFw", u"Firmware is invalid", u"InvalidFwHint", u"Firmware of the module is invalid. Please restore it."},
    {u"IncompatibleFw", u"Firmware has to be updated", u"IncompatibleFwHint",
     u"Firmware of the module is incompatible. Please upgrade it."},
    {u"UnmatchInMemory", u"Unmatched module", u"UnmatchInMemoryHint",
     u"Module has not correspondence with project modules."},
    {u"UnmatchInField", u"Unmatched module", u"UnmatchInFieldHint",
     u"Project module has not correspondence in field structure."},
    {u"RotarySet", u"Rotary switch is set", u"RotarySetHint",
     u"Module has static address. Set rotary switch to position \u201c0\u201d."},
    {u"SameAddressAsIntf", u"Same address as interface", u"SameAddressAsIntfHint",
     u"Module has the same address of interface. Change address."},
};

// The texts of a result code as a page shows them. The addressing page shows no text for codes 4 and 11 and no
// hint for 3 (its hint asks for a rotary switch); the error list only those of 4 and 11.
std::pair<QString, QString> ResultText(int code, bool addressing, bool errorList)
{
    // A code outside the table gives an empty text and hint.
    if (code <= 0 || code >= int(std::size(kResultTexts)))
        return {};
    // The software-addressing error list shows only the unknown-model and already-addressed texts.
    if (errorList && code != frUnknownModel && code != frAlreadyAddressed)
        return {};
    if (addressing && (code == frUnknownModel || code == frAlreadyAddressed))
        return {};
    const TResultText& t = kResultTexts[code];
    QString hint = Text(t.hintKey, t.hint);
    // The no-address text stays on the addressing page, but its hint is dropped.
    if (addressing && code == frNoAddress)
        hint.clear();
    return {Text(t.key, t.text), hint};
}

// With no model there are no flags, so every mf test that follows fails.
uint32_t ModelFlags(const TModuleModel* model) { return model ? model->GetFlags() : 0; }

// "-" matches the text of an empty cell.
QString DisplayName(const TModuleModel* model) { return model ? model->GetDisplayName() : QStringLiteral("-"); }

void SetItalic(QLabel* label, bool italic)
{
    QFont font = label->font();
    font.setItalic(italic);
    label->setFont(font);
}

// A check box, button or spin box a row's maker put in a cell; the judged looks' parts are none of these.
bool IsRowControl(const QObject* child)
{
    // Used by MakeCell, TakeRowControl, EndRows and ShowFittedText to tell a row's controls apart
    // from the parts a judged look adds.
    return qobject_cast<const QAbstractButton*>(child) || qobject_cast<const QAbstractSpinBox*>(child);
}

// A cell counts as judged while its style parts include "layout"; ShowPlainLook removes them.
bool HasJudgedLook(const QLabel* cell) { return ui::FindStylePart(cell, QStringLiteral("layout")) != nullptr; }

// The error word as the messages show it.
uint32_t High(uint32_t word) { return word >> 16; }
// Example: error 0x12345678 is shown as "1234-5678" by the %04X-%04X formats.
uint32_t Low(uint32_t word) { return word & 0xFFFF; }

} // namespace

// The row is chosen by whether the model reports capability 1, and the column by the chosen
// configuration, 0 to 15. A 0 entry means that configuration cannot be chosen, and the handler
// ignores the choice.
const uint16_t TMenuForm::UniversalModuleObjectCodes[2][16] = {
    {0x4201, 0x4201, 0x4201, 0x4203, 0x4202, 0x4204, 0x4208, 0x420C, 0, 0, 0, 0x4206, 0x4205, 0, 0x4209, 0x420D},
    {0x420A, 0x420A, 0x420A, 0x420E, 0x420E, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420B, 0x420B,
     0x420B, 0x420B},
};

// ---- the tabs

void TMenuForm::CreateWizardTab(TWizardTab& tab, QWidget* layout, bool addressing)
{
    // Every control name starts with this prefix, and FirmwareCheckBoxes relies on
    // "<Prefix>FirmwareLabel" to find a tab's firmware cells.
    tab.Prefix = addressing ? QStringLiteral("UsbAddressing") : QStringLiteral("UsbImport");
    const auto name = [&tab](const char* rest) { return tab.Prefix + QString::fromLatin1(rest); };

    tab.ResultLabel1 = MakeLabel(layout, name("ResultLabel1"), QStringLiteral("LabelResultStyle"), {0, 0, 250, 56},
                                 Qt::AlignLeft | Qt::AlignTop);
    ui::SetFont(tab.ResultLabel1, QStringLiteral("Arial"), 16, true);
    tab.ResultLabel2 = MakeLabel(layout, name("ResultLabel2"), QStringLiteral("LabelResultStyle"),
                                 {256, 0, 550, 86}, Qt::AlignLeft | Qt::AlignTop);
    ui::SetFont(tab.ResultLabel2, QStringLiteral("Arial"), 14);
    tab.ResultLabel2->setWordWrap(true);
    auto* help = MakeControl<ui::PathButton>(layout, name("HelpPanel"), QStringLiteral("IconHelp"), {818, 2, 28, 28});
    help->SetGlyph(HelpGlyph());
    help->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
    help->setFocusPolicy(Qt::NoFocus);
    tab.HelpPanel = help;
    connect(tab.HelpPanel, &QPushButton::clicked, this, [this, &tab] { PanelGroupsHelpClick(tab.HelpPanel); });

    // Only vertical scrolling: the panel is as wide as the table, and FitTablePanel grows its
    // height with the rows.
    tab.ScrollBox = MakeControl<QScrollArea>(layout, name("ScrollBox"), QString(), {0, 90, 850, 340});
    tab.ScrollBox->setFrameShape(QFrame::NoFrame);
    tab.ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab.ScrollBox->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    tab.ScrollBox->viewport()->setAutoFillBackground(false);
    tab.TablePanel = new ui::Panel;
    PlaceControl(tab.TablePanel, name("TablePanel"), QStringLiteral("PanelTableStyle"),
                 {0, 0, kPanelWidth, kTitleBottom + 2});
    tab.ScrollBox->setWidget(tab.TablePanel);
    ui::Panel* panel = tab.TablePanel;

    tab.TableTitleLabel = MakeLabel(panel, name("TableTitleLabel"), QStringLiteral("LabelTableTitleStyle"),
                                    {0, 0, kPanelWidth, 26}, Qt::AlignCenter);
    const auto title = [&](const char* rest, int x, int width, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        return MakeLabel(panel, name(rest), QStringLiteral("LabelTableHeaderStyle"), {x, 26, width, 27}, align);
    };
    tab.TitleLightLabel = title("TitleLightLabel", 2, 34, Qt::AlignCenter);
    auto* lamp = MakeControl<ui::Panel>(tab.TitleLightLabel, QString(), QStringLiteral("IconLightTitleStyle"),
                                        {11, 7, 12, 12});
    lamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    tab.TitleModelLabel = title("TitleModelLabel", 36, 284);
    tab.TitleIdLabel = title("TitleIdLabel", 320, 135);
    tab.TitleAddressLabel = title("TitleAddressLabel", 455, 70);
    tab.TitleResultLabel = title("TitleResultLabel", 525, 253);
    tab.TitleFirmwareLabel = title("TitleFirmwareLabel", 778, 50);
    // The all box sits in the firmware header cell; its signal goes to the handler that sets every
    // row.
    tab.AllFirmwareCheckBox = MakeControl<ui::CheckBox>(tab.TitleFirmwareLabel, name("AllFirmwareCheckBox"),
                                                        QStringLiteral("CheckBoxTableStyle"), {28, 3, 20, 21});
    connect(tab.AllFirmwareCheckBox, &ui::CheckBox::Changed, this,
            [this, &tab] { UsbImportAddressingAllFirmwareCheckBoxChange(tab.AllFirmwareCheckBox); });

    // Seven hidden template cells, one per column. MakeCell copies geometry, style, font and
    // alignment from them, and MakeFirmwareCell takes the firmware cell's style from
    // TableLabels.back().
    for (int c = 0; c < 7; ++c) {
        QLabel* cell = MakeLabel(panel, name("TableLabel") + QString::number(c + 1), kCellStyle,
                                 {kColumns[c].x, kTitleBottom, kColumns[c].width, kRowHeight},
                                 c == colLight || c == colFirmware ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        ui::SetFont(cell, QStringLiteral("Arial"), 13);
        cell->hide();
        tab.TableLabels[size_t(c)] = cell;
    }
    // The template controls stay inside hidden cells and are never shown; row controls copy their
    // style, size and text.
    tab.LightTemplateCheckBox = MakeControl<ui::CommandCheckBox>(
        tab.TableLabels[colLight], name("LightTemplateCheckBox"), QStringLiteral("CheckBoxPhysicalButtonStyle"),
        {2, 4, 30, 19});
    // The circle button "...": its dots are a glyph, so they fit the circle at any font.
    auto* more = MakeControl<ui::PathButton>(tab.TableLabels[colName], name("UnivConfigTemplateButton"),
                                             QStringLiteral("CircleButtonTableStyle"), {184, 3, 21, 21});
    more->SetGlyph(MoreGlyph());
    more->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
    tab.UnivConfigTemplateButton = more;
    tab.FirmwareTemplateCheckBox = MakeControl<ui::CheckBox>(tab.TableLabels[colFirmware],
                                                             name("FirmwareTemplateCheckBox"),
                                                             QStringLiteral("CheckBoxTableStyle"), {15, 3, 20, 21});
    // Only the addressing tab gets an address spin box template, limited to 1 to 247, and a hidden
    // layout.
    if (addressing) {
        tab.TemplateSpinBox = MakeControl<ui::SpinBox>(tab.TableLabels[colAddress], name("TemplateSpinBox"),
                                                       QStringLiteral("SpinBoxTableStyle"), {4, 2, 60, 23});
        tab.TemplateSpinBox->setRange(1, 247);
        tab.TemplateSpinBox->setSingleStep(1);
        tab.TemplateSpinBox->setAlignment(Qt::AlignCenter);
        tab.TableLayout = MakeControl<ui::Layout>(panel, name("TableLayout"), QString(), {0, kTitleBottom, 830, 27});
        tab.TableLayout->hide();
    }

    const auto button = [&](const char* rest, int x, int width) {
        return MakeButton(layout, name(rest), QStringLiteral("ButtonStyle"), {x, 440, width, 38});
    };
    tab.BasicButton = button("BasicButton", 0, 130);
    // The import tab puts Advanced and Basic in the same spot; ShowFoundModules shows Advanced and
    // hides Basic.
    if (!addressing) {
        // One of the two stands in this place: Basic only beside the software-addressing error list.
        tab.BasicButton->hide();
        tab.AdvancedButton = button("AdvancedButton", 0, 130);
        connect(tab.AdvancedButton, &QPushButton::clicked, this,
                [this, &tab] { UsbImportAdvancedBasicButtonClick(tab.AdvancedButton); });
        connect(tab.BasicButton, &QPushButton::clicked, this,
                [this, &tab] { UsbImportAdvancedBasicButtonClick(tab.BasicButton); });
    } else {
        connect(tab.BasicButton, &QPushButton::clicked, this, [this] { UsbAddressingBasicButtonClick(); });
    }
    tab.LightLabel = MakeLabel(layout, name("LightLabel"), QStringLiteral("LabelHintStyle"), {140, 436, 330, 44},
                               Qt::AlignLeft | Qt::AlignVCenter);
    tab.LightLabel->setWordWrap(true);
    tab.LightLabel->hide();
    tab.RefreshButton = button("RefreshButton", 480, 116);
    tab.FirmwareButton = button("FirmwareButton", 604, 116);
    tab.ContinueButton = button("ContinueButton", 728, 122);
    // addressing is captured by value, so each tab's buttons call that tab's own handlers.
    connect(tab.RefreshButton, &QPushButton::clicked, this, [this, addressing] {
        addressing ? UsbAddressingRefreshButtonClick() : UsbImportRefreshButtonClick();
    });
    connect(tab.FirmwareButton, &QPushButton::clicked, this,
            [this, &tab] { UsbImportAddressingFirmwareButtonClick(tab.FirmwareButton); });
    connect(tab.ContinueButton, &QPushButton::clicked, this, [this, addressing] {
        // Continue's result only matters when ShowFoundModules continues on its own; here it is
        // dropped.
        addressing ? UsbAddressingContinueButtonClick() : (void)UsbImportContinueButtonClick(false);
    });
    // The table stays hidden until a page fills it.
    tab.TablePanel->hide();
}

void TMenuForm::CreateHelpCallout()
{
    // The callout is placed over the scene below the help icon each time it opens; its caption and
    // close button are found by name.
    HelpCalloutPanel = MakeControl<ui::CalloutPanel>(vgScene, QStringLiteral("HelpCalloutPanel"),
                                                     QStringLiteral("CalloutPanelHelpStyle"),
                                                     {0, 0, kHelpWidth, kHelpHeight});
    HelpCalloutPanel->SetCalloutPosition(ui::CalloutPosition::Top);
    HelpCalloutPanel->SetCallout(20, 10, -20);
    HelpCalloutPanel->hide();
    MakeLabel(HelpCalloutPanel, QStringLiteral("caption"), QStringLiteral("LabelCalloutStyle"),
              {12, 12, kHelpWidth - 60, 26});
    auto* close = MakeControl<ui::PathButton>(HelpCalloutPanel, QStringLiteral("closebutton"),
                                              QStringLiteral("ButtonCalloutCloseStyle"), {kHelpWidth - 38, 12, 28, 28});
    close->SetGlyph(CloseGlyph());
    close->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
    close->setFocusPolicy(Qt::NoFocus);
    // The close button goes through the same toggle as the help icons and hides the open callout.
    connect(close, &QPushButton::clicked, this, [this, close] { PanelGroupsHelpClick(close); });
    HelpNonVGLayout = MakeControl<ui::Layout>(HelpCalloutPanel, QStringLiteral("HelpNonVGLayout"), QString(),
                                              {10, 42, kHelpWidth - 20, kHelpHeight - 52});
    HelpWebBrowser = new QTextBrowser(HelpNonVGLayout);
    HelpWebBrowser->setObjectName(QStringLiteral("HelpWebBrowser"));
    // Clicking a link does not navigate away from the help page.
    HelpWebBrowser->setOpenLinks(false);
}

TMenuForm::TWizardTab& TMenuForm::ActiveWizardTab()
{
    // Every index other than the addressing tab maps to the import tab.
    return TabControl->TabIndex() == tabUsbAddressing ? UsbAddressing : UsbImport;
}

void TMenuForm::ShowWizardTab(int index)
{
    TabControl->SetTabIndex(index);
}

// ---- reading the field

int TMenuForm::ReadFieldStructure()
{
    // Returns 0 when the structure was read. Returns 2 after a recovery upload that ended with
    // mrOk, so ReadLoop reads again. Returns 1 on every other outcome, after a message or a
    // declined offer.
    uint32_t error;
    {
        // The structure is emptied first, so a failed read leaves no rows from an earlier read.
        FieldStructure.Clear();
        ui::WaitCursor wait(vgScene);
        error = ModuleSets.GetFieldStructure(FieldStructure, global::Preferences.comPort);
    }
    if (error == 0)
        return 0;
    // A broken interface firmware answers but cannot list the field: offer to upload a valid one.
    if (error == kBrokenInterface) {
        {
            ui::WaitCursor wait;
            error = ModuleSets.GetInterfaceInfo(FieldStructure, global::Preferences.comPort);
        }
        if (error == 0) {
            // Each failed check sets its own code, which falls through to the generic error
            // message below.
            const TFieldModule& intf = FieldStructure.Modules.at(0);
            if (!intf.Model)
                error = 0x00050001;
            else if (intf.FirmwareCount != 1 || intf.Firmware[0].Id != 0x11)
                error = 0x00050003;
            else if (intf.Firmware[0].ApplicationVersion != 0 || intf.Model->IsFirmwareUpToDate(0x11, 0) != 0)
                error = 0x00050004;
        }
        if (error == 0) {
            // Declining the offer, or an upload that does not end with mrOk, gives 1 and stops the
            // caller.
            int result = 1;
            const int answer = MainForm().MessageDialog(
                mtWarning, mbYes | mbNo,
                Text(u"InterfaceRecovery", u"Communication interface seems to run a broken firmware.\n\n"
                                           u"Would you like to upload a valid firmware and try to recover it?"));
            if (answer == mrYes) {
                try {
                    std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list;
                    AppendFirmwareEntries(FieldStructure.Modules[0], list, true);
                    auto* form = qobject_cast<TFirmwareUpgradeForm*>(FindForm(kFirmwareUpgradeFormName));
                    if (!form)
                        throw std::runtime_error("the firmware upgrade page is missing");
                    form->Initialize(list);
                    result = form->ShowModal() == mrOk ? 2 : 1;
                } catch (const std::exception& e) {
                    MainForm().MessageDialog(mtError, mbOK,
                                             UiFormat(QStringLiteral("FW upgrade"), QStringLiteral("InitError"),
                                                      QStringLiteral("An error occurred initializing upgrade "
                                                                     "procedure.\nError: %s"),
                                                      QString::fromLocal8Bit(e.what())));
                    result = 1;
                }
            }
            // Either way the interface-only structure is dropped, so nothing is shown from it; the
            // next read, if any, refills it.
            FieldStructure.Clear();
            FirmwareOfferCount = 0;
            return result;
        }
    }
    MainForm().MessageDialog(mtError, mbOK,
                             UiFormat(kSection, QStringLiteral("GetConfigurationError"),
                                      QStringLiteral("Unable to read module structure from USB.\nPlease check the "
                                                     "connection or the power supply.\n\nError: %04X-%04X."),
                                      High(error), Low(error)));
    return 1;
}

// Loops only while a recovery upload succeeded, so it returns 0 or 1.
int TMenuForm::ReadLoop()
{
    int result;
    while ((result = ReadFieldStructure()) == 2) {
    }
    return result;
}

// Reads the firmware versions, then derives the flags of each record, the count of offers and each
// row's handle row. Example: a lookup of 0 on a module whose model has mfModuleUpgrade gives
// package, upgrade-available and offered. If that model also has mfInterfaceUpgrade, the record
// needs USB too.
int TMenuForm::ReadFieldVersions()
{
    ui::WaitCursor wait;
    const QString& port = global::Preferences.comPort;
    ModuleSets.GetFieldVersions(FieldStructure, port);

    FirmwareOfferCount = 0;
    std::vector<TFieldModule>& items = FieldStructure.Modules;
    for (size_t i = 0; i < items.size(); ++i) {
        TFieldModule& item = items[i];
        const uint32_t flags = ModelFlags(item.Model);
        for (uint32_t r = 0; r < std::min<uint32_t>(item.FirmwareCount, 3); ++r) {
            TFieldFirmware& fw = item.Firmware[r];
            uint8_t f = 0;
            if (fw.ApplicationVersion != 0)
                f |= fwVersionRead;
            if (item.Model && !item.Model->IsFirmwareSupported(fw.Id, fw.ApplicationVersion))
                f |= fwUnsupported;
            // No model gives -1. Any result of 0 or more means a package exists: 1 means up to
            // date, 0 means an upgrade is available.
            const int lookup = item.Model ? item.Model->IsFirmwareUpToDate(fw.Id, fw.ApplicationVersion) : -1;
            if (lookup >= 0)
                f |= fwPackage;
            if (lookup == 1)
                f |= fwUpToDate;
            if (lookup == 0)
                f |= fwUpgradeAvailable;
            // forceFwUpgrade makes even an up-to-date record wanted.
            const bool wanted = lookup == 0 || global::Preferences.forceFwUpgrade;
            // Row 0 is the interface, so it needs the interface-upgrade flag; every other row
            // needs the module-upgrade flag.
            const bool allowed = (flags & (i == 0 ? mfInterfaceUpgrade : mfModuleUpgrade)) != 0;
            if ((f & fwPackage) && allowed && wanted) {
                f |= fwOffered;
                ++FirmwareOfferCount;
            }
            // A module other than the interface whose model carries the interface-upgrade flag is
            // marked as upgradable over USB only.
            if ((f & fwPackage) && i != 0 && (flags & mfInterfaceUpgrade) && wanted)
                f |= fwNeedsUsb;
            fw.Flags = f;
        }
    }

    // An unreachable row loses its handle. For a unit row, UnitIndex from 1 to the model's unit
    // count, the handle becomes the first reachable row from it onward. Example: unit rows 4 and
    // 5, with 4 unreachable, give row 4 the handle 5.
    for (size_t i = 0; i < items.size(); ++i) {
        TFieldModule& item = items[i];
        if (!item.Reachable)
            item.HandleRow = -1;
        if (item.UnitIndex >= 1 && item.Model && uint32_t(item.UnitIndex) <= item.Model->GetUnitCount()) {
            for (size_t j = i; j < items.size(); ++j)
                if (items[j].Reachable) {
                    item.HandleRow = int32_t(j);
                    break;
                }
        }
    }
    // The dip switches are read last, after the versions and handles are set.
    ModuleSets.GetFieldDipSwitches(FieldStructure, port);
    return 0;
}

bool TMenuForm::SetInterfaceClock()
{
    // The result is true when SetInterfaceRtc returned non-zero; the start sequences ignore it.
    return ModuleSets.SetInterfaceRtc(QDateTime::currentDateTime(), global::Preferences.comPort) != 0;
}

uint32_t TMenuForm::ReadFieldLinks()
{
    return ModuleSets.GetFieldLinks(FieldLinks, global::Preferences.comPort);
}

void TMenuForm::StartUsbImport()
{
    // 1 means the read failed or the recovery was refused; the message has already been shown.
    if (ReadLoop() == 1)
        return;
    // One hourglass from the read to the table: the steps between the field's answers show no other cursor.
    ui::WaitCursor busy(vgScene);
    SetInterfaceClock();
    // Mode 0 is import: Continue imports the structure, and no missing project modules are listed.
    WizardMode = 0;
    ShowFoundModules(false);
    ShowTablesFromTop();
}

void TMenuForm::StartEditOnline()
{
    if (ReadLoop() == 1)
        return;
    ui::WaitCursor busy(vgScene);
    // Mode 2, with left Shift held, also continues on a compare result of 2, and its Continue only
    // reads the project from the field.
    WizardMode = platform::LeftShiftDown() ? 2 : 1;
    if (ModuleSets.AdvancedAddressing)
        StartSoftwareAddressing(true);
    else
        ShowFoundModules(true);
    ShowTablesFromTop();
}

void TMenuForm::ShowTablesFromTop()
{
    // A new start shows the first rows, wherever the last visit left the table or the focus, leaving the menu's
    // hidden button, took it.
    for (TWizardTab* tab : {&UsbImport, &UsbAddressing})
        tab->ScrollBox->verticalScrollBar()->setValue(0);
}

void TMenuForm::UsbImportRefreshButtonClick()
{
    // The page that was shown before the refresh decides which page is rebuilt; the read's result
    // is not checked, since an empty structure shows the no-modules page.
    const bool errorList = m_errorList;
    ReadLoop();
    if (errorList)
        StartSoftwareAddressing(false);
    else
        ShowFoundModules(false);
}

void TMenuForm::UsbImportAdvancedBasicButtonClick(QPushButton* sender)
{
    ui::WaitCursor busy(vgScene);
    if (sender == UsbImport.AdvancedButton)
        StartSoftwareAddressing(false);
    else
        ShowFoundModules(false);
}

void TMenuForm::UsbAddressingRefreshButtonClick()
{
    ReadLoop();
    StartSoftwareAddressing(false);
}

void TMenuForm::UsbAddressingBasicButtonClick()
{
    ReadLoop();
    ShowFoundModules(false);
}

// Fills the result label with the count of found modules and groups.
void TMenuForm::ShowSummary(QLabel* label)
{
    // A failed read leaves no structure, not even the interface: nothing to sum up.
    if (FieldStructure.Count() == 0) {
        label->clear();
        return;
    }
    // One entry is the interface and is not counted. Example: Count 4 and GroupCount 1 give "3
    // modules - 1 group".
    const int units = int(FieldStructure.Count()) - 1;
    const int groups = int(FieldStructure.GroupCount);
    label->setText(UiFormat(kSection, QStringLiteral("FoundModules"), QStringLiteral("Found:\n%d %s - %d %s"), units,
                            units == 1 ? Text(u"OneModule", u"module") : Text(u"MoreModules", u"modules"), groups,
                            groups == 1 ? Text(u"OneSet", u"group") : Text(u"MoreSets", u"groups")));
}

// ---- help

void TMenuForm::PanelGroupsHelpClick(QWidget* sender)
{
    // The page is set up only when opening from a help icon; a second click, or the close button,
    // only hides it.
    if (HelpCalloutPanel->isHidden() && (sender == UsbImport.HelpPanel || sender == UsbAddressing.HelpPanel)) {
        HelpCalloutPanel->resize(kHelpWidth, kHelpHeight);
        const QRect icon(sender->mapTo(vgScene, QPoint(0, 0)), sender->size());
        const int left = icon.center().x() - HelpCalloutPanel->CalloutTip().x();
        // The callout's tip is centred on the icon, 2 px below the icon's last row.
        HelpCalloutPanel->move(left, icon.bottom() + 1 + 2);
        if (auto* caption = HelpCalloutPanel->findChild<QLabel*>(QStringLiteral("caption")))
            caption->clear();
        HelpWebBrowser->setGeometry(0, 0, HelpNonVGLayout->width(), HelpNonVGLayout->height());
        QString code = MainForm().UiTexts().GetLanguageCode();
        // With no language code, the help file for "ENU" is used.
        if (code.isEmpty())
            code = QStringLiteral("ENU");
        // The help of the language: "<program>.<code>.rcc" beside the program, its page "addressingprocedure.htm".
        const QFileInfo program(QCoreApplication::applicationFilePath());
        // Example: a program at /opt/prog/run with code ENU reads /opt/prog/run.ENU.rcc.
        const QString file = program.absolutePath() + u'/' + program.completeBaseName() + u'.' + code +
                             QStringLiteral(".rcc");
        const std::optional<QByteArray> page =
            platform::ResourceLibrary::readFileEntry(file, QStringLiteral("addressingprocedure.htm"));
        // A missing file or page leaves the browser empty.
        HelpWebBrowser->setHtml(page ? QString::fromUtf8(*page) : QString());
    }
    HelpCalloutPanel->setVisible(HelpCalloutPanel->isHidden());
    if (HelpCalloutPanel->isVisible())
        HelpCalloutPanel->raise();
}

// ---- rows and cells

void TMenuForm::RemoveRows(TWizardTab& tab)
{
    // Resetting the count lets MakeCell reuse the pooled cells from the first one. Children named
    // "AddressingRow…" are deleted outright.
    tab.CellsTaken = 0;
    const QObjectList children = tab.TablePanel->children();
    for (QObject* child : children)
        if (child->objectName().startsWith(u"AddressingRow"))
            delete child;
}

// Hands out the next pooled cell, or a new one, shaped like the column template and spanning rows
// × 27 px. A judged cell keeps its look for ShowResultCell to decide.
QLabel* TMenuForm::MakeCell(TWizardTab& tab, int column, int top, int rows, bool judged)
{
    const QLabel* from = tab.TableLabels[size_t(column)];
    QLabel* cell;
    if (tab.CellsTaken < tab.Cells.size()) {
        cell = tab.Cells[tab.CellsTaken];
        // The name is cleared too, so a reused cell cannot still be found as a firmware cell of an
        // earlier build.
        cell->setText(QStringLiteral("-"));
        cell->setToolTip(QString());
        cell->setObjectName(QString());
        // Its row control waits for the row's maker to take it again; EndRows frees it otherwise.
        for (QObject* child : cell->children())
            if (IsRowControl(child))
                static_cast<QWidget*>(child)->hide();
        // A cell leaving the result column for another column loses any judged parts it had.
        if (!judged)
            ShowPlainLook(cell, ui::StyleLookup(from));
    } else {
        cell = new QLabel(QStringLiteral("-"), tab.TablePanel);
        ui::SetStyleLookup(cell, ui::StyleLookup(from));
        tab.Cells.push_back(cell);
    }
    ++tab.CellsTaken;
    cell->setGeometry(from->x(), top, from->width(), from->height() * rows);
    cell->setFont(from->font());
    cell->setAlignment(from->alignment());
    cell->show();
    return cell;
}

QWidget* TMenuForm::TakeRowControl(QLabel* cell, const QMetaObject& type)
{
    // The meta object must match exactly, so a CommandCheckBox is never taken for a CheckBox. Only
    // hidden controls, the ones MakeCell set aside, are returned.
    for (QObject* child : cell->children())
        if (child->metaObject() == &type && IsRowControl(child) && static_cast<QWidget*>(child)->isHidden())
            return static_cast<QWidget*>(child);
    return nullptr;
}

void TMenuForm::ShowJudgedLook(QLabel* cell, const QString& style)
{
    // The parts are rebuilt only when the style changes or the parts are missing.
    if (ui::StyleLookup(cell) == style && HasJudgedLook(cell))
        return;
    ui::SetStyleLookup(cell, style);
    ui::ApplyStyleParts(cell, style);
}

void TMenuForm::ShowPlainLook(QLabel* cell, const QString& style)
{
    // Strips a judged look's parts before the plain style is set.
    if (HasJudgedLook(cell))
        ui::ApplyStyleParts(cell, QString());
    if (ui::StyleLookup(cell) != style)
        ui::SetStyleLookup(cell, style);
}

void TMenuForm::EndRows(TWizardTab& tab)
{
    // Pooled cells that this build did not take are deleted.
    for (size_t i = tab.CellsTaken; i < tab.Cells.size(); ++i)
        delete tab.Cells[i];
    tab.Cells.resize(tab.CellsTaken);
    // Controls made anew join the end of the focus chain: the chain follows the rows as after a first build.
    QWidget* previous = nullptr;
    for (QLabel* cell : tab.Cells) {
        const QObjectList children = cell->children();
        for (QObject* child : children) {
            if (!IsRowControl(child))
                continue;
            auto* control = static_cast<QWidget*>(child);
            // A hidden control at this point is one no row took back, so it is deleted.
            if (control->isHidden()) {
                delete control;
                continue;
            }
            if (!(control->focusPolicy() & Qt::TabFocus))
                continue;
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    // The panel is fitted after the leftovers are gone, so deleted cells no longer count toward
    // its height.
    FitTablePanel(tab);
}

// Puts a light box, unticked, centred in the cell and tagged with the handle row, and shows the
// hint label that explains the lights.
void TMenuForm::MakeLightCheckBox(TWizardTab& tab, QLabel* cell, intptr_t tag)
{
    const ui::CommandCheckBox* from = tab.LightTemplateCheckBox;
    auto* box = static_cast<ui::CommandCheckBox*>(TakeRowControl(cell, ui::CommandCheckBox::staticMetaObject));
    if (box) {
        box->setChecked(false);
    } else {
        box = new ui::CommandCheckBox(cell);
        ui::SetStyleLookup(box, ui::StyleLookup(from));
        // The click handler sets the box only after the module accepts the command.
        connect(box, &ui::CommandCheckBox::Clicked, this, [this, box] { UsbImportAddressingLightCheckBoxClick(box); });
    }
    box->setGeometry((cell->width() - from->width()) / 2, (cell->height() - from->height()) / 2, from->width(),
                     from->height());
    box->setToolTip(Text(u"LightButtonHint", u"Light diagnostic led on module"));
    ui::SetTag(box, tag);
    // Clearing the text removes the "-" that MakeCell put in the cell.
    cell->clear();
    box->show();
    tab.LightLabel->show();
}

void TMenuForm::MakeUnivConfigButton(TWizardTab& tab, QLabel* cell, int row, bool enabled)
{
    const auto* from = static_cast<const ui::PathButton*>(tab.UnivConfigTemplateButton);
    auto* button = static_cast<ui::PathButton*>(TakeRowControl(cell, ui::PathButton::staticMetaObject));
    // Geometry and font are set only on a new button; a reused one keeps what it had.
    if (!button) {
        button = new ui::PathButton(cell);
        button->SetGlyph(MoreGlyph());
        button->SetGlyphSide(ui::PathButton::GlyphSide::Centre);
        ui::SetStyleLookup(button, ui::StyleLookup(from));
        button->setGeometry(from->geometry());
        button->setFont(from->font());
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this,
                [this, button] { UsbImportAddressingUnivConfigButtonClick(button); });
    }
    button->setToolTip(Text(u"UnivConfigButtonHint", u"Configure universal module"));
    button->setEnabled(enabled);
    // The tag is the row itself, not its handle, because the dialog changes that row's new
    // configuration.
    ui::SetTag(button, row);
    button->show();
}

void TMenuForm::ShowFittedText(QLabel* cell, const QString& text)
{
    // The catalogue's names are longer than the code column, and some longer than the name column: cut, and whole
    // in the hint. A row control in the cell (the universal module's button) keeps the room right of the text.
    int right = cell->contentsRect().right() - cell->margin();
    for (QObject* child : cell->children())
        if (IsRowControl(child) && !static_cast<QWidget*>(child)->isHidden())
            right = std::min(right, static_cast<QWidget*>(child)->x() - 1);
    // Example: contentsRect right 208, margin 0 and a shown button at x 184 give right 183 and a
    // width of 184 for the text.
    ui::ShowFittedText(cell, text, right + 1 - cell->contentsRect().left() - cell->margin());
}

QString TMenuForm::CellText(const QLabel* cell)
{
    if (ui::FindStylePart(cell, QStringLiteral("text")))
        return ui::PartText(cell, QStringLiteral("text"));
    return cell->text();
}

void TMenuForm::ShowResultCell(QLabel* cell, int code, bool addressing, const QString& templateStyle)
{
    // The error-list texts apply only on the import tab.
    const auto [text, hint] = ResultText(code, addressing, m_errorList && !addressing);
    const QString shown = u' ' + text;
    cell->setToolTip(hint);
    // Codes 0 to 2 get the Ok look with a text part; every other code is plain text in the
    // template style.
    if (code <= 2) {
        // The checks re-run on every typed address: a cell in the Ok look keeps its parts.
        ShowJudgedLook(cell, kCellOkStyle);
        if (!cell->text().isEmpty())
            cell->clear();
        auto* part = qobject_cast<QLabel*>(ui::FindStylePart(cell, QStringLiteral("text")));
        // Unchanged text returns before any resize, so retyping an address does not relayout the
        // cell.
        if (part->text() == shown)
            return;
        part->setFont(cell->font());
        part->setText(shown);
        // The text part is sized to its text, and the layout part is cut to end with it.
        part->resize(part->sizeHint().width(), part->height());
        if (QWidget* layout = ui::FindStylePart(cell, QStringLiteral("layout")))
            layout->resize(part->geometry().right() + 1, layout->height());
    } else {
        ShowPlainLook(cell, templateStyle);
        cell->setText(shown);
    }
}

// Sets the panel's height from its lowest shown child plus 2 px, and widens each result cell below
// the header to fill the room left of the firmware column.
void TMenuForm::FitTablePanel(TWizardTab& tab)
{
    int bottom = kTitleBottom;
    const int resultX = kColumns[colResult].x;
    const int firmwareWidth = tab.TableLabels[colFirmware]->width();
    for (QObject* child : tab.TablePanel->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isHidden())
            continue;
        bottom = std::max(bottom, widget->geometry().bottom() + 1);
        if (qobject_cast<QLabel*>(widget) && widget->x() == resultX && widget->y() >= kTitleBottom)
            widget->resize(tab.TablePanel->width() - resultX - 2 - firmwareWidth, widget->height());
    }
    tab.TablePanel->resize(tab.TablePanel->width(), bottom + 2);
    tab.TablePanel->update();
}

// ---- found-modules page

void TMenuForm::ShowFoundModules(bool autoContinue)
{
    // Checks and compares the field, then either continues on its own or builds the import page
    // from FieldStructure.Modules, with the missing project modules appended at the end.
    TWizardTab& tab = UsbImport;
    TModuleFieldStructure& s = FieldStructure;
    ModuleSets.CheckFieldStructure(s);
    ReadFieldVersions();
    m_missing.clear();
    // Missing project modules are collected only outside import mode.
    const int compared = ModuleSets.CompareFieldWithProject(s, WizardMode != 0 ? &m_missing : nullptr);
    // Continuing on its own needs at least one module besides the interface. If Continue fails,
    // the page is built as usual.
    if (autoContinue && s.Count() > 1 && (compared == 0 || (compared == 2 && WizardMode == 2))) {
        if (UsbImportContinueButtonClick(false))
            return;
    }

    m_errorList = false;
    ShowWizardTab(tabUsbImport);
    ShowSummary(tab.ResultLabel1);
    const bool import = WizardMode == 0;
    QString message;
    if (s.Count() <= 1)
        message = import ? Text(u"ImportResultNoModules", u"No modules found. Press \u201cRefresh\u201d to retry.")
                         : Text(u"ExportResultNoModules", u"No modules found. Press \u201cRefresh\u201d to retry.");
    else if (compared != 1)
        message = import ? Text(u"ImportResultBasicOk",
                                u"Press \u201cContinue\u201d to import structure or press \u201cRefresh\u201d to retry.")
                         : Text(u"ExportResultBasicOk", u"Press \u201cContinue\u201d to export project data or press "
                                                        u"\u201cRefresh\u201d to retry.");
    else
        message = import ? Text(u"ImportResultBasicKo", u"Press \u201cContinue\u201d to import structure ignoring "
                                                        u"faulty modules or press \u201cRefresh\u201d to retry.")
                         : Text(u"ExportResultBasicKo", u"Press \u201cRefresh\u201d to retry.");
    if (FirmwareOfferCount > 0)
        message += QStringLiteral("\n\n") + FirmwareSentence();
    tab.ResultLabel2->setText(message);

    {
        // The all box is set with its signal blocked, so the rows are not changed before they
        // exist.
        const QSignalBlocker blocker(tab.AllFirmwareCheckBox);
        tab.AllFirmwareCheckBox->setChecked(FirmwareOfferCount > 0);
        ShowPartialMark(tab.AllFirmwareCheckBox, false);
    }
    tab.AllFirmwareCheckBox->setEnabled(FirmwareOfferCount > 0);
    // Import needs more than one valid entry; export is allowed unless the compare gave 1.
    tab.ContinueButton->setEnabled(import ? s.ValidCount > 1 : compared != 1);
    tab.AdvancedButton->show();
    tab.AdvancedButton->setEnabled(s.Count() > 1);
    tab.BasicButton->hide();
    tab.FirmwareButton->setEnabled(FirmwareOfferCount > 0);
    tab.LightLabel->hide();
    // Built hidden and shown once: a cell made on a shown table is polished at once and again when it changes.
    tab.TablePanel->hide();

    RemoveRows(tab);
    int top = kTitleBottom;
    // A model with units fills several rows. The first unit's light and firmware cells span all of
    // its units, and the following units get neither. Example: 2 units at rows 3 and 4 give row 3
    // cells 54 px tall.
    for (uint32_t row = 0; row < s.Count(); ++row, top += kRowHeight) {
        const TFieldModule& item = s.Modules[row];
        const TModuleModel* model = item.Model;
        const uint32_t unitRows = model ? model->GetUnitCount() : 1;
        const bool followingUnit = item.UnitIndex >= 2;
        const int sideRows = item.UnitIndex == 1 ? int(unitRows) : 1;

        if (!followingUnit && item.PreviousUnit < 0) {
            // A row whose next unit is set spans 2 rows in the light cell.
            QLabel* light = MakeCell(tab, colLight, top, item.NextUnit >= 0 ? 2 : sideRows);
            // A light box needs a handle row, a recognised model and the diagnostic LED flag.
            if (item.HandleRow >= 0 && item.Result != frUnknownModel && (ModelFlags(model) & mfDiagnosticLed))
                MakeLightCheckBox(tab, light, item.HandleRow);
        }
        QLabel* code = MakeCell(tab, colCode, top);
        if (!item.CodeText.isEmpty())
            ShowFittedText(code, item.CodeText);
        else if (item.Result != frUnknownModel && model)
            ShowFittedText(code, model->Name);
        QLabel* name = MakeCell(tab, colName, top);
        if (item.Result == frUnknownModel) {
            // stays "-"
        } else if (item.Universal) {
            MakeUnivConfigButton(tab, name, int(row), item.Result != frNoAddress);
            SetItalic(name, true);
            ShowFittedText(name, DisplayName(item.NewModel));
        } else {
            ShowFittedText(name, DisplayName(model));
        }
        MakeCell(tab, colId, top)->setText(IdCodeToText(item.IdCode));
        if (item.PreviousUnit < 0) {
            QLabel* address = MakeCell(tab, colAddress, top, item.NextUnit >= 0 ? 2 : 1);
            if (item.Result != frNoAddress)
                address->setText(QString::number(item.GroupAddress));
        }
        ShowResultCell(MakeCell(tab, colResult, top, 1, true), item.Result, false, kCellStyle);
        if (!followingUnit) {
            const TFieldModule* handle = item.HandleRow >= 0 ? &s.Modules[size_t(item.HandleRow)] : nullptr;
            const bool judged = handle && handle->FirmwareCount > 0;
            QLabel* firmware = MakeCell(tab, colFirmware, top, sideRows, judged);
            // Only rows with a handle get the name FirmwareCheckBoxes looks for.
            if (handle)
                firmware->setObjectName(tab.Prefix + QStringLiteral("FirmwareLabel") + QString::number(row));
            if (judged)
                MakeFirmwareCell(tab, firmware, *handle, item.HandleRow);
        }
    }
    // Each project module missing in the field gets a row after the field rows, with only its
    // code, name, address and result filled in.
    for (TModule* module : m_missing) {
        MakeCell(tab, colLight, top);
        ShowFittedText(MakeCell(tab, colCode, top), module->Model ? module->Model->Name : QStringLiteral("-"));
        ShowFittedText(MakeCell(tab, colName, top), DisplayName(module->Model));
        MakeCell(tab, colId, top);
        MakeCell(tab, colAddress, top)->setText(QString::number(module->GetGroupAddress()));
        ShowResultCell(MakeCell(tab, colResult, top, 1, true), frMissingInField, false, kCellStyle);
        MakeCell(tab, colFirmware, top);
        top += kRowHeight;
    }
    // Leftover cells and controls from the previous build are dropped here, before the panel is
    // fitted.
    EndRows(tab);
    tab.TablePanel->setVisible(s.Count() >= 1);
}

QString TMenuForm::FirmwareSentence() const
{
    return WizardMode == 0
               ? Text(u"ImportResultFwUpgrade", u"One or more modules run obsolete firmware, press \u201cFW upgrade\u201d "
                                                u"to up to date to the latest version.")
               : Text(u"ExportResultFwUpgrade", u"One or more modules run obsolete firmware, press \u201cFW upgrade\u201d "
                                                u"to up to date to the latest version.");
}

// Switches a module's diagnostic LED, with the tag as its index into FieldStructure.Modules.
void TMenuForm::UsbImportAddressingLightCheckBoxClick(ui::CommandCheckBox* sender)
{
    const intptr_t index = ui::Tag(sender);
    if (index < 0 || size_t(index) >= FieldStructure.Modules.size())
        return;
    const TFieldModule& item = FieldStructure.Modules[size_t(index)];
    // The requested state is the opposite of what the box shows now.
    const bool on = !sender->isChecked();
    uint32_t result;
    {
        ui::WaitCursor wait;
        result = ModuleSets.LightDiagnosticLed(item.GroupAddress, item.ObjectCode, on, global::Preferences.comPort);
    }
    // The box shows the LED's real state: it changes only when the module took the command.
    if (result == 0)
        sender->setChecked(on);
}

// Asks for a new configuration for a universal module. A cancelled dialog, a choice outside 0 to
// 15, an unchanged choice or a 0 code changes nothing. Otherwise the row's new configuration, code
// and model are set, and the page is rebuilt.
void TMenuForm::UsbImportAddressingUnivConfigButtonClick(QPushButton* sender)
{
    const intptr_t index = ui::Tag(sender);
    TUnivConfigDialog* dialog = FindUnivConfigDialog();
    if (!dialog || index < 0 || size_t(index) >= FieldStructure.Modules.size())
        return;
    TFieldModule& item = FieldStructure.Modules[size_t(index)];
    const bool command = item.Model && item.Model->GetCapabilities(1) != 0;
    if (dialog->Execute(command, item.NewConfiguration) != mrOk)
        return;
    const int chosen = dialog->Selected();
    if (chosen < 0 || chosen > 15 || chosen == item.NewConfiguration)
        return;
    const uint16_t objectCode = UniversalModuleObjectCodes[command ? 1 : 0][chosen];
    if (objectCode == 0)
        return;
    item.NewConfiguration = uint8_t(chosen);
    item.NewObjectCode = objectCode;
    item.NewModel = ModuleModels.FindByObjectCode(objectCode);
    ui::WaitCursor busy(vgScene);
    if (TabControl->TabIndex() == tabUsbImport)
        ShowFoundModules(false);
    else
        UsbAddressing.ContinueButton->setEnabled(!UpdateAddressingResults(false));
}

// ---- completion

void TMenuForm::ReadProjectFromField()
{
    // Runs one configuration pass of the variables loop, then stops it.
    ModuleSets.SetPolling(nullptr, pmConfiguration);
    ModuleSets.VariablesLoop(true, 1, 1, global::Preferences.comPort);
    // The loop's thread reads the field meanwhile; the page touches nothing of the project until the pass ended.
    while (ModuleSets.LoopFirstPass.load() != 0) {
        TCommThread* thread = ModuleSets.CommThread.load();
        // The wait also ends when the thread is missing or has finished, so a loop that died does
        // not hang the page.
        if (!thread || thread->finished())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ModuleSets.VariablesLoop(false, 0, 0, QString());
}

// Finishes the wizard according to WizardMode and opens the module sets page. It returns false
// only when the export failed, so the caller can show its own page instead.
bool TMenuForm::UsbImportContinueButtonClick(bool fromAddressing)
{
    const QString& port = global::Preferences.comPort;
    uint32_t failure = 0;
    QString importMessage;
    // Up to the page it opens: its messages show the ordinary pointer meanwhile.
    ui::WaitCursor busy(vgScene);
    {
        if (WizardMode == 0) {
            failure = ModuleSets.AssignDipSwitches(FieldStructure, port);
            const TFieldImportResult imported = ModuleSets.ImportFieldStructure(FieldStructure, !fromAddressing);
            if (!imported.Complete())
                importMessage = imported.Message(FieldStructure);
            if (ModuleSets.FindDisplay())
                ModuleSets.ReadGroupNames();
            ReadProjectFromField();
            // A failed link read is reported only when nothing has failed before it, so the first
            // error is kept.
            const uint32_t links = ReadFieldLinks();
            if (links == 0)
                ModuleSets.SetLinksFromField(FieldLinks);
            else if (failure == 0)
                failure = links;
        } else if (WizardMode == 1) {
            failure = ModuleSets.ExportToField(FieldStructure, port);
        } else {
            ReadProjectFromField();
        }
    }
    if (WizardMode == 1 && failure != 0) {
        // Going online would read the field over a project it does not hold.
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(kSection, QStringLiteral("ExportToFieldError"),
                                          QStringLiteral("Unable to write project data to modules.\nError: %04X-%04X"),
                                          High(failure), Low(failure)));
        return false;
    }
    if (!importMessage.isEmpty())
        MainForm().MessageDialog(mtWarning, mbOK, importMessage);
    // After an import, a failure is reported but does not stop the page from opening.
    if (WizardMode == 0 && failure != 0)
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(kSection, QStringLiteral("CompletionError"),
                                          QStringLiteral("Modules were imported, but some settings could not be "
                                                         "exchanged.\nError: %04X-%04X"),
                                          High(failure), Low(failure)));
    // Records whether the addressing tab led here; StartEditOnline reads it to choose its first
    // page.
    ModuleSets.AdvancedAddressing = fromAddressing;
    UpdateButtons();
    OpenPage(kModuleSetsFormName, true);
    return true;
}

} // namespace dravik
