// The USB import wizard's software addressing: the check for rotary switches, free addresses, the addressing
// page with its checks on every change, and its Continue.
#include "dravik/app/Menu.h"

#include "dravik/app/Main.h"
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

namespace dravik {

namespace {

// These must equal the tab order in Menu.cpp: import is the third tab, addressing the fourth.
enum TMenuTab { tabUsbImport = 2, tabUsbAddressing = 3 };
// Column indices into TableLabels and the column argument of MakeCell, in table order from left to
// right.
enum { colLight, colCode, colName, colId, colAddress, colResult, colFirmware };

const QString kSection = QStringLiteral("USB import");
// Rows start at kTitleBottom and step by this height: 53, 80, 107 and so on; a cell spanning two
// rows is 54 px high.
constexpr int kRowHeight = 27;
constexpr int kTitleBottom = 53;
// A unit whose GroupAddress equals this value is given a free address by AssignFreeAddresses.
constexpr uint8_t kNoAddress = 254;
constexpr int kHighestFreeAddress = 247;

QString Text(const char16_t* key, const char16_t* english)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
}

QString DisplayName(const TModuleModel* model) { return model ? model->GetDisplayName() : QStringLiteral("-"); }

// The high and low 16 bits of the error word are shown as separate hex groups: 0x00120034 shows as
// 0012-0034.
QString AddressingError(uint32_t error)
{
    return UiFormat(kSection, QStringLiteral("SetAddressError"),
                    QStringLiteral("Unable to assign address to modules.\nError: %04X-%04X"), error >> 16,
                    error & 0xFFFF);
}

// Indexed by column. Columns with an empty name give their labels no object name, so
// UpdateAddressingResults can find only the code, name, address and result labels, each named with
// the row number n.
const QString kRowLabelNames[7] = {QString(),
                                   QStringLiteral("AddressingModelNoLabel"),
                                   QStringLiteral("AddressingModelNameLabel"),
                                   QString(),
                                   QStringLiteral("AddressingAddressLabel"),
                                   QStringLiteral("AddressingErrorLabel"),
                                   QString()};

} // namespace

void TMenuForm::StartSoftwareAddressing(bool autoContinue)
{
    TModuleFieldStructure& s = FieldStructure;
    // CheckAddressing returns true when the structure fails. Item 0 is the interface, as
    // AssignFreeAddresses and the editable check treat it, so a count above 1 means at least one
    // unit besides it.
    const bool failed = ModuleSets.CheckAddressing(s);
    if (!failed && s.Count() > 1) {
        // Result 1 means the assignment failed and its message was already shown, so the wizard
        // stays where it is.
        if (AssignFreeAddresses() == 1)
            return;
        // The structure is read again so the addressing page shows the addresses the units now
        // hold.
        ReadFieldStructure();
        ShowAddressingPage(autoContinue);
        return;
    }

    // The error list on the found-modules tab: only the units that keep software addressing from starting.
    TWizardTab& tab = UsbImport;
    m_errorList = true;
    TabControl->SetTabIndex(tabUsbImport);
    ShowSummary(tab.ResultLabel1);
    // Import and online edit use different text keys, even with the same English default, so each
    // mode can be translated separately.
    const bool import = WizardMode == 0;
    if (s.Count() > 1)
        tab.ResultLabel2->setText(
            import ? Text(u"ImportResultAdvancedKo",
                          u"One or more module have rotary switch set to a position different from \u201c0\u201d. "
                          u"Please change rotary switch position and press \u201cRefresh\u201d.")
                   : Text(u"ExportResultAdvancedKo",
                          u"One or more module have rotary switch set to a position different from \u201c0\u201d. "
                          u"Please change rotary switch position and press \u201cRefresh\u201d."));
    else
        tab.ResultLabel2->setText(
            import ? Text(u"ImportResultNoModules", u"No modules found. Press \u201cRefresh\u201d to retry.")
                   : Text(u"ExportResultNoModules", u"No modules found. Press \u201cRefresh\u201d to retry."));
    {
        // The blocker keeps this programmatic uncheck from running the all-firmware handler.
        const QSignalBlocker blocker(tab.AllFirmwareCheckBox);
        tab.AllFirmwareCheckBox->setChecked(false);
    }
    tab.AllFirmwareCheckBox->setEnabled(false);
    tab.ContinueButton->setEnabled(false);
    // Advanced is hidden and Basic shown, so from the error list the user can only go back to the
    // basic path.
    tab.AdvancedButton->hide();
    tab.BasicButton->show();
    tab.FirmwareButton->setEnabled(false);
    tab.LightLabel->hide();
    tab.TablePanel->show();
    RemoveRows(tab);
    int top = kTitleBottom;
    for (const TFieldModule& item : s.Modules) {
        if (item.Result == frNone)
            continue;
        MakeCell(tab, colLight, top);
        QLabel* code = MakeCell(tab, colCode, top);
        // The code cell falls back to the model name; with neither, it stays empty.
        if (!item.CodeText.isEmpty())
            ShowFittedText(code, item.CodeText);
        else if (item.Model)
            ShowFittedText(code, item.Model->Name);
        QLabel* name = MakeCell(tab, colName, top);
        if (item.Universal && item.Model) {
            QFont font = name->font();
            font.setItalic(true);
            name->setFont(font);
        }
        ShowFittedText(name, DisplayName(item.Model));
        MakeCell(tab, colId, top)->setText(IdCodeToText(item.IdCode));
        MakeCell(tab, colAddress, top)->setText(QString::number(item.GroupAddress));
        // The result cell is made judged, so ShowResultCell gives it the Ok or Ko look; false
        // selects the found-modules form of the result.
        ShowResultCell(MakeCell(tab, colResult, top, 1, true), item.Result, false,
                       ui::StyleLookup(tab.TableLabels[colResult]));
        // An empty firmware cell is still made, so the row's cells come from this build and are
        // not freed by EndRows.
        MakeCell(tab, colFirmware, top);
        top += kRowHeight;
    }
    EndRows(tab);
}

int TMenuForm::AssignFreeAddresses()
{
    std::vector<TFieldModule>& items = FieldStructure.Modules;
    bool changed = false;
    // Only the interface is given 247 when it has no address; the units get addresses from 1
    // upwards.
    if (items[0].GroupAddress == kNoAddress) {
        items[0].NewGroupAddress = kHighestFreeAddress;
        changed = true;
    }
    int candidate = 1;
    // Each unit without an address gets the lowest candidate used by no unit, as a current or a
    // new address. Example: units at 1, none, 3, none: the first free one gets 2, and the second
    // skips 2 (a new address) and 3 and gets 4.
    for (size_t i = 1; i < items.size(); ++i) {
        if (items[i].GroupAddress != kNoAddress)
            continue;
        for (size_t j = 1; j < items.size() && candidate <= kHighestFreeAddress; ++j) {
            if (candidate == items[j].GroupAddress || candidate == items[j].NewGroupAddress) {
                ++candidate;
                // Setting j to 0 makes the loop's increment restart the scan at unit 1, so every
                // unit is checked again after each step. candidate never decreases between units,
                // because lower values are already taken.
                j = 0;
            }
        }
        // Above 247 lie no slave addresses: the unit keeps none and is not written.
        if (candidate > kHighestFreeAddress)
            break;
        items[i].NewGroupAddress = uint8_t(candidate);
        changed = true;
    }
    // When every item already had an address, nothing is written to the field.
    if (!changed)
        return 0;
    uint32_t error;
    {
        ui::WaitCursor wait;
        // The whole structure, with the new addresses, goes to the field over the configured COM
        // port.
        error = ModuleSets.AssignAddresses(FieldStructure, global::Preferences.comPort);
        // The modules take their new addresses meanwhile; no event runs, so no click re-enters the wizard.
        QThread::msleep(1000);
    }
    if (error != 0) {
        MainForm().MessageDialog(mtError, mbOK, AddressingError(error));
        return 1;
    }
    return 0;
}

void TMenuForm::ShowAddressingPage(bool autoContinue)
{
    TWizardTab& tab = UsbAddressing;
    TModuleFieldStructure& s = FieldStructure;
    // The versions are read first, so the firmware counts and FirmwareOfferCount used below
    // describe this reading.
    ReadFieldVersions();
    m_errorList = false;
    TabControl->SetTabIndex(tabUsbAddressing);
    QString message =
        WizardMode == 0 ? Text(u"ImportResultAdvancedOk", u"Group modules in sets assigning the same address.\n"
                                                          u"Press \u201cContinue\u201d to save address in modules and "
                                                          u"import structure.")
                        : Text(u"ExportResultAdvancedOk", u"Group modules in sets assigning the same address.\n"
                                                          u"Press \u201cContinue\u201d to save address in modules and "
                                                          u"export project data.");
    // The firmware sentence is added only when some firmware is offered for upgrade.
    if (FirmwareOfferCount > 0)
        message += QStringLiteral("\n\n") + FirmwareSentence();
    tab.ResultLabel2->setText(message);
    {
        const QSignalBlocker blocker(tab.AllFirmwareCheckBox);
        // All firmware boxes start ticked when there are offers, and the checkmark starts whole;
        // the blocker keeps the change handler from running.
        tab.AllFirmwareCheckBox->setChecked(FirmwareOfferCount > 0);
        ShowPartialMark(tab.AllFirmwareCheckBox, false);
    }
    tab.AllFirmwareCheckBox->setEnabled(FirmwareOfferCount > 0);
    tab.FirmwareButton->setEnabled(FirmwareOfferCount > 0);
    tab.LightLabel->hide();
    tab.TablePanel->show();
    RemoveRows(tab);

    int top = kTitleBottom;
    for (uint32_t row = 0; row < s.Count(); ++row, top += kRowHeight) {
        const TFieldModule& item = s.Modules[row];
        const TModuleModel* model = item.Model;
        const uint32_t flags = model ? model->GetFlags() : 0;
        // Units from the second onwards share the light and firmware cells of the module's first
        // unit, which spans the module's unit count. Example: with 3 units, the first unit's row
        // gets cells 81 px high and rows 2 and 3 make none.
        const bool followingUnit = item.UnitIndex >= 2;
        const int sideRows = item.UnitIndex == 1 && model ? int(model->GetUnitCount()) : 1;
        // A row carried by an adapter (PreviousUnit set) makes no light cell; the adapter's light
        // cell spans both rows.
        if (!followingUnit && item.PreviousUnit < 0) {
            QLabel* light = MakeCell(tab, colLight, top, item.NextUnit >= 0 ? 2 : sideRows);
            light->clear();
            // Only a model with a diagnostic LED gets the light check box; its tag is the row, so
            // the click finds the structure item.
            if (flags & mfDiagnosticLed)
                MakeLightCheckBox(tab, light, row);
        }
        QLabel* code = MakeCell(tab, colCode, top);
        ShowFittedText(code, !item.CodeText.isEmpty() ? item.CodeText : model ? model->Name : QString());
        QLabel* name = MakeCell(tab, colName, top);
        name->clear();
        // A universal module gets a configuration button in place of its name; the object name
        // lets UpdateAddressingResults show the model chosen for it.
        if (item.Universal) {
            MakeUnivConfigButton(tab, name, int(row), true);
            name->setObjectName(QStringLiteral("ModelNameLabel") + QString::number(row));
        } else if (model) {
            ShowFittedText(name, model->GetDisplayName());
        }
        MakeCell(tab, colId, top)->setText(IdCodeToText(item.IdCode));
        if (item.PreviousUnit < 0) {
            QLabel* address = MakeCell(tab, colAddress, top, item.NextUnit >= 0 ? 2 : 1);
            address->clear();
            // The interface row follows the interface flag, and every other row the unit flag.
            const bool editable = row == 0 ? (flags & mfInterfaceAddressEditable) : (flags & mfAddressEditable);
            if (editable) {
                const ui::SpinBox* from = tab.TemplateSpinBox;
                // Signals are connected only when a box is made, so a box reused from the last
                // build keeps exactly one connection of each kind.
                auto* box = static_cast<ui::SpinBox*>(TakeRowControl(address, ui::SpinBox::staticMetaObject));
                if (!box) {
                    box = new ui::SpinBox(address);
                    ui::SetStyleLookup(box, ui::StyleLookup(from));
                    box->setAlignment(from->alignment());
                    box->setFont(from->font());
                    box->setSingleStep(from->singleStep());
                    // The text is read on every edit: a cleared box or a typed 0 changes no value but must stop
                    // Continue at once.
                    connect(box, &ui::SpinBox::Changed, this,
                            [this, box] { UsbAddressingSpinBoxesChangeTracking(box); });
                    // The line edit's textEdited signal runs the tracking even when the spin box's
                    // value does not change.
                    connect(box->findChild<QLineEdit*>(), &QLineEdit::textEdited, this,
                            [this, box] { UsbAddressingSpinBoxesChangeTracking(box); });
                }
                // The interface may sit at its fixed serial address, above every unit's range: it shows as it is.
                // A reused box may have served the other kind of row; its old value is no edit of this row.
                {
                    const QSignalBlocker blocker(box);
                    box->setRange(from->minimum(),
                                  row == 0 ? std::max(from->maximum(), int(InterfaceSlave)) : from->maximum());
                }
                // Centred in the cell: a two-row cell 54 px high with a 24 px box puts the box at
                // y 15.
                box->setGeometry(from->x(), (address->height() - from->height()) / 2, from->width(), from->height());
                // Sets the text too, also of a box the user cleared before this build.
                box->SetValue(item.GroupAddress);
                // The tag is the structure index the tracking writes the new address to.
                ui::SetTag(box, row);
                box->show();
            } else {
                address->setText(QString::number(item.GroupAddress));
            }
        }
        // Judged by UpdateAddressingResults below.
        QLabel* result = MakeCell(tab, colResult, top, 1, true);
        result->clear();
        // Unique per row, so the results pass can find this cell by name without searching each
        // row.
        result->setObjectName(QStringLiteral("AddressingErrorLabel") + QString::number(row));
        if (!followingUnit) {
            // The firmware cell is judged only when the item has firmware records, because only
            // then does MakeFirmwareCell give it a look.
            QLabel* firmware = MakeCell(tab, colFirmware, top, sideRows, item.FirmwareCount > 0);
            firmware->clear();
            // The tab prefix is part of the name, so the two wizard tabs' firmware cells never
            // share a name.
            firmware->setObjectName(tab.Prefix + QStringLiteral("FirmwareLabel") + QString::number(row));
            if (item.FirmwareCount > 0)
                MakeFirmwareCell(tab, firmware, item, row);
        }
    }

    // In the online edit modes every project module gets a hidden row built in advance;
    // UpdateAddressingResults shows only the rows of modules the field lacks, with no building on
    // each edit.
    if (WizardMode != 0) {
        int n = 0;
        // Rows are numbered across all sets in set order, while the sets list and each set are
        // held under their read locks.
        platform::ReadLockGuard guard(ModuleSets.Lock);
        for (const TModuleSet* set : ModuleSets.Sets) {
            platform::ReadLockGuard setGuard(set->Lock);
            for (size_t m = 0; m < set->Modules.size(); ++m, ++n, top += kRowHeight) {
                auto* row = new ui::Layout(tab.TablePanel);
                row->setObjectName(QStringLiteral("AddressingRow") + QString::number(n));
                // Each row copies the empty row template's geometry, and its labels copy the
                // column templates.
                row->setGeometry(tab.TableLayout->x(), top, tab.TableLayout->width(), tab.TableLayout->height());
                for (int c = 0; c < 7; ++c) {
                    const QLabel* from = tab.TableLabels[size_t(c)];
                    auto* label = new QLabel(row);
                    if (!kRowLabelNames[c].isEmpty())
                        label->setObjectName(kRowLabelNames[c] + QString::number(n));
                    ui::SetStyleLookup(label, ui::StyleLookup(from));
                    label->setGeometry(from->x(), 0, from->width(), from->height());
                    label->setFont(from->font());
                    label->setAlignment(from->alignment());
                }
                // Hidden until UpdateAddressingResults fills it with a missing module.
                row->hide();
            }
        }
    }
    EndRows(tab);
    // Continue is enabled only when the checks pass; after an automatic completion the check
    // returns false, so Continue is enabled.
    tab.ContinueButton->setEnabled(!UpdateAddressingResults(autoContinue));
}

bool TMenuForm::UpdateAddressingResults(bool autoContinue)
{
    TWizardTab& tab = UsbAddressing;
    TModuleFieldStructure& s = FieldStructure;
    m_missing.clear();
    // The missing project modules are collected only in the online edit modes; an import has no
    // project to compare with.
    const int checked = ModuleSets.CheckAdvancedStructure(s, WizardMode != 0 ? &m_missing : nullptr);
    // When the checks pass and the automatic completion succeeds, the page is left and is not
    // redrawn. A failed completion falls through and shows the results.
    if (checked == 0 && autoContinue && UsbImportContinueButtonClick(true))
        return false;

    // The named cells in one pass: a search by name per row would cost the square of the rows on every edit.
    QHash<QString, QLabel*> named;
    // Only direct children are mapped: the project rows' labels, also named
    // AddressingErrorLabel<n>, sit inside their row layouts and so stay out of the map.
    for (QObject* child : tab.TablePanel->children())
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->objectName().isEmpty())
            named.insert(label->objectName(), label);
    for (uint32_t i = 0; i < s.Count(); ++i) {
        if (QLabel* cell = named.value(QStringLiteral("AddressingErrorLabel") + QString::number(i)))
            ShowResultCell(cell, s.Modules[i].Result, true, ui::StyleLookup(tab.TableLabels[colResult]));
        // The universal module's name cell shows the model its configuration selects (NewModel) in
        // italics.
        if (QLabel* cell = named.value(QStringLiteral("ModelNameLabel") + QString::number(i))) {
            QFont font = cell->font();
            font.setItalic(true);
            cell->setFont(font);
            ShowFittedText(cell, DisplayName(s.Modules[i].NewModel));
        }
    }
    // Walks the prebuilt rows until a number is missing. Example: 5 project modules with 2 missing
    // shows rows 0 and 1 and hides rows 2 to 4.
    for (int n = 0;; ++n) {
        auto* row = tab.TablePanel->findChild<ui::Layout*>(QStringLiteral("AddressingRow") + QString::number(n),
                                                           Qt::FindDirectChildrenOnly);
        if (!row)
            break;
        if (size_t(n) >= m_missing.size()) {
            row->hide();
            continue;
        }
        const TModule* module = m_missing[size_t(n)];
        // Within a row each label is named with the row's number, so the search stays inside that
        // one row.
        const auto label = [row, n](const QString& name) {
            return row->findChild<QLabel*>(name + QString::number(n));
        };
        ShowFittedText(label(kRowLabelNames[colCode]), module->Model ? module->Model->Name : QStringLiteral("-"));
        ShowFittedText(label(kRowLabelNames[colName]), DisplayName(module->Model));
        label(kRowLabelNames[colAddress])->setText(QString::number(module->GetGroupAddress()));
        ShowResultCell(label(kRowLabelNames[colResult]), frMissingInField, true,
                       ui::StyleLookup(tab.TableLabels[colResult]));
        row->show();
    }
    // Rows shown or hidden change the lowest visible child, so the panel is fitted again.
    FitTablePanel(tab);
    ShowSummary(tab.ResultLabel1);
    // Only result 1 counts as a failure.
    return checked == 1;
}

void TMenuForm::UsbAddressingSpinBoxesChangeTracking(ui::SpinBox* sender)
{
    bool ok = false;
    // Text that is not a number, such as an empty box, counts as 0.
    int value = sender->cleanText().toInt(&ok);
    if (!ok)
        value = 0;
    // A zero or empty value disables Continue at once and records no address.
    if (value <= 0) {
        UsbAddressing.ContinueButton->setEnabled(false);
        return;
    }
    const intptr_t index = ui::Tag(sender);
    // The tag must name an existing structure item; otherwise the edit is ignored.
    if (index < 0 || size_t(index) >= FieldStructure.Modules.size())
        return;
    TFieldModule& item = FieldStructure.Modules[size_t(index)];
    item.NewGroupAddress = uint8_t(value);
    // An adapter and the unit it carries answer as one.
    if (item.NextUnit >= 0 && size_t(item.NextUnit) < FieldStructure.Modules.size())
        FieldStructure.Modules[size_t(item.NextUnit)].NewGroupAddress = uint8_t(value);
    // Every edit re-checks the whole structure, so Continue follows the latest state.
    UsbAddressing.ContinueButton->setEnabled(!UpdateAddressingResults(false));
}

void TMenuForm::UsbAddressingContinueButtonClick()
{
    uint32_t dipSwitches;
    uint32_t addresses;
    // Also over the completion that follows.
    ui::WaitCursor busy(vgScene);
    {
        // Both writes always run, dip switches first, even when the first one fails.
        dipSwitches = ModuleSets.AssignDipSwitches(FieldStructure, global::Preferences.comPort);
        addresses = ModuleSets.AssignAddresses(FieldStructure, global::Preferences.comPort);
    }
    if (dipSwitches == 0 && addresses == 0) {
        // Completion as the end of the software-addressing path; when it fails, the page stays as
        // it is.
        UsbImportContinueButtonClick(true);
        return;
    }
    // The first failure names a step; an OR of two words would name neither.
    MainForm().MessageDialog(mtError, mbOK, AddressingError(dipSwitches != 0 ? dipSwitches : addresses));
}

} // namespace dravik
