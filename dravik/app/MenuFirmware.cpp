// The USB import wizard's firmware choice: the firmware cell with its hint, the check boxes of both pages, and the
// list handed to the firmware upgrade page.
#include "dravik/app/Menu.h"

#include "dravik/app/Main.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "platform/TerminationSignal.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QPushButton>

#include <map>

namespace dravik {

namespace {

// Every key in this file is looked up under this section of the UI texts, the same section the
// wizard's own texts use.
const QString kSection = QStringLiteral("USB import");

// Converts the UTF-16 key and its English text to QString and passes both to UiText under
// kSection.
QString Text(const char16_t* key, const char16_t* english)
{
    return UiText(kSection, QString::fromUtf16(key), QString::fromUtf16(english));
}

// The box of a firmware cell: the check box the cell label holds; null for a cell without one.
ui::CheckBox* CellCheckBox(const QLabel* cell)
{
    // Only direct children are searched, so a control nested inside one of the cell's style parts
    // is not returned. A child that failed the QLabel cast arrives here as null and yields null.
    return cell ? cell->findChild<ui::CheckBox*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

// Keeps a dynamic "partial" property that the style can select on, and repolishes the box only
// when that property actually changes.
void TMenuForm::ShowPartialMark(ui::CheckBox* box, bool partial)
{
    // Calling this repeatedly with the same state leaves the style alone, so the row handler can
    // call it on every tick without a repolish each time.
    if (box->property("partial").toBool() == partial)
        return;
    box->setProperty("partial", partial);
    ui::Repolish(box);
}

// Builds the cell's tooltip: a heading, then one bullet per firmware record. An offered or
// USB-only record adds the package version in red, and a USB-only record adds a blue line after
// it. An up-to-date record adds a green word. Any other record shows only its current version.
QString TMenuForm::FirmwareHint(const TFieldModule& item) const
{
    QString hint = Text(u"FirmwareList1", u"Module firmware");
    // At most three records are read. With FirmwareCount 5 only FW1 to FW3 appear, and with
    // FirmwareCount 0 only the heading appears.
    for (uint32_t r = 0; r < std::min<uint32_t>(item.FirmwareCount, 3); ++r) {
        const TFieldFirmware& fw = item.Firmware[r];
        hint += u'\n';
        hint += UiFormat(kSection, QStringLiteral("FirmwareList2"),
                         QStringLiteral("\u2022 [<b>FW%d</b>] current version: <b>%s</b>"), int(r + 1),
                         VersionToText(fw.ApplicationVersion));
        hint += u' ';
        if (fw.Flags & (fwOffered | fwNeedsUsb)) {
            // Without a model, or without a package for this Id, the target version is shown as
            // the text of version 0.
            const TModuleModel::TFirmware* package = item.Model ? item.Model->FindFirmwarePackage(fw.Id) : nullptr;
            hint += UiFormat(kSection, QStringLiteral("FirmwareList2Outdated"),
                             QStringLiteral("<c=red>upgradable to: <b>%s</b></c>"),
                             VersionToText(package ? package->Version : 0));
            if (fw.Flags & fwNeedsUsb)
                hint += u'\n' + Text(u"FirmwareList2UseUsb",
                                     u"<c=blue>To upgrade this device please connect it using USB cable</c>");
        } else if (fw.Flags & fwUpToDate) {
            hint += Text(u"FirmwareList2Updated", u"<c=green>updated</c>");
        }
    }
    return hint;
}

// A cell shows either a judged icon with no box, or a ticked check box tagged with the handle
// module's row. The check box is shown only when at least one record is offered and none needs
// USB.
void TMenuForm::MakeFirmwareCell(TWizardTab& tab, QLabel* cell, const TFieldModule& firmwareItem, intptr_t tag)
{
    const QString hint = FirmwareHint(firmwareItem);
    bool offered = false;
    bool needsUsb = false;
    for (uint32_t r = 0; r < std::min<uint32_t>(firmwareItem.FirmwareCount, 3); ++r) {
        offered = offered || (firmwareItem.Firmware[r].Flags & fwOffered);
        needsUsb = needsUsb || (firmwareItem.Firmware[r].Flags & fwNeedsUsb);
    }
    cell->clear();
    // A record that needs USB gives the Ko look even if another record is offered. A cell with
    // nothing offered gets the Ok look. In both cases there is nothing to tick.
    if (!offered || needsUsb) {
        ShowJudgedLook(cell,
                       needsUsb ? QStringLiteral("LabelTableCellKoStyle") : QStringLiteral("LabelTableCellOkStyle"));
        cell->setToolTip(hint);
        // The icon alone, centred in the cell.
        QWidget* layout = ui::FindStylePart(cell, QStringLiteral("layout"));
        QWidget* icon = ui::FindStylePart(cell, QStringLiteral("icon"));
        if (layout && icon) {
            // The layout part is narrowed to end at the icon's right edge, so centring uses the
            // icon's width. For example, a 50-wide cell with the icon's right edge at 15 gets a
            // 16-wide layout placed at x 17.
            layout->resize(icon->geometry().right() + 1, layout->height());
            layout->move((cell->width() - layout->width()) / 2, (cell->height() - layout->height()) / 2);
        }
        return;
    }
    const ui::CheckBox* from = tab.FirmwareTemplateCheckBox;
    ShowPlainLook(cell, ui::StyleLookup(tab.TableLabels.back()));   // the firmware column's template
    // A hidden box left in the cell by MakeCell from an earlier build is reused before a new one
    // is made.
    auto* box = static_cast<ui::CheckBox*>(TakeRowControl(cell, ui::CheckBox::staticMetaObject));
    if (box) {
        // The build sets the all box itself.
        const QSignalBlocker blocker(box);
        box->setChecked(true);
    } else {
        // A new box is connected once; its lambda hands the box itself to the row handler, which
        // finds the tab from the box's position in the widget tree.
        box = new ui::CheckBox(cell);
        ui::SetStyleLookup(box, ui::StyleLookup(from));
        box->setChecked(true);
        connect(box, &ui::CheckBox::Changed, this, [this, box] { UsbImportAddressingFirmwareCheckBoxChange(box); });
    }
    // Size and x come from the hidden template box, and the box is centred vertically, so a cell
    // spanning two rows, 54 px tall, gets its box in the middle.
    box->setGeometry(from->x(), (cell->height() - from->height()) / 2, from->width(), from->height());
    box->setText(from->text());
    box->setToolTip(hint);
    // The tag is the handle module's index into FieldStructure.Modules, which the FW upgrade
    // button reads back.
    ui::SetTag(box, tag);
    box->show();
}

// Returns the firmware boxes of a tab in row order. Cells are named "<Prefix>FirmwareLabel<row>",
// and the std::map sorts them by the parsed row. A suffix that is not a number, a row at or past
// FieldStructure.Count(), or a cell without a box is skipped.
std::vector<ui::CheckBox*> TMenuForm::FirmwareCheckBoxes(const TWizardTab& tab) const
{
    // One pass over the panel's cells: a search by name per row would cost the square of the rows.
    const QString prefix = tab.Prefix + QStringLiteral("FirmwareLabel");
    std::map<uint32_t, ui::CheckBox*> byRow;
    for (QObject* child : tab.TablePanel->children()) {
        const QString& name = child->objectName();
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        const uint32_t row = QStringView(name).mid(prefix.size()).toUInt(&ok);
        if (ok && row < FieldStructure.Count())
            if (ui::CheckBox* box = CellCheckBox(qobject_cast<QLabel*>(child)))
                byRow[row] = box;
    }
    std::vector<ui::CheckBox*> boxes;
    boxes.reserve(byRow.size());
    for (const auto& [row, box] : byRow)
        boxes.push_back(box);
    return boxes;
}

void TMenuForm::UsbImportAddressingAllFirmwareCheckBoxChange(ui::CheckBox* sender)
{
    // The two tabs are told apart by which all box sent the signal.
    TWizardTab& tab = sender == UsbAddressing.AllFirmwareCheckBox ? UsbAddressing : UsbImport;
    const bool on = sender->isChecked();
    // Every row takes the same state: the rows' handler, run once after them, ends as it would after each.
    ui::CheckBox* last = nullptr;
    // Signals are blocked per row, so the row handler is not run once for every box.
    for (ui::CheckBox* box : FirmwareCheckBoxes(tab)) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
        last = box;
    }
    // With an empty table no handler runs, and the lines below still set the button and clear the
    // mark.
    if (last)
        UsbImportAddressingFirmwareCheckBoxChange(last);
    tab.FirmwareButton->setEnabled(on);
    ShowPartialMark(sender, false);
}

void TMenuForm::UsbImportAddressingFirmwareCheckBoxChange(ui::CheckBox* sender)
{
    // The row boxes are children of cells on a tab's table panel, so ancestry tells which tab this
    // is.
    TWizardTab& tab = UsbAddressing.TablePanel->isAncestorOf(sender) ? UsbAddressing : UsbImport;
    const std::vector<ui::CheckBox*> boxes = FirmwareCheckBoxes(tab);
    size_t ticked = 0;
    for (const ui::CheckBox* box : boxes)
        ticked += box->isChecked() ? 1 : 0;
    // Example: with 3 boxes and 1 ticked, the button is enabled, the all box is ticked and the
    // partial mark is shown. With 0 ticked, everything is off and unmarked.
    tab.FirmwareButton->setEnabled(ticked > 0);
    {
        // The rows are not to be set again by the all box's own handler.
        const QSignalBlocker blocker(tab.AllFirmwareCheckBox);
        tab.AllFirmwareCheckBox->setChecked(ticked > 0);
    }
    // A half-transparent mark: some rows, not all.
    ShowPartialMark(tab.AllFirmwareCheckBox, ticked > 0 && ticked < boxes.size());
}

// Appends upgrade entries for one module. Normal mode takes records that have a package and skips
// up-to-date ones unless forceFwUpgrade is set. Recovery mode takes only the record with Id 0x11
// and sends application version 0. A record whose package cannot be found is always skipped.
void TMenuForm::AppendFirmwareEntries(const TFieldModule& item,
                                      std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade>& list, bool recovery) const
{
    const size_t first = list.size();
    const uint32_t records = std::min<uint32_t>(item.FirmwareCount, 3);
    for (uint32_t r = 0; r < records; ++r) {
        const TFieldFirmware& fw = item.Firmware[r];
        if (recovery ? fw.Id != 0x11 : !(fw.Flags & fwPackage))
            continue;
        if (!recovery && (fw.Flags & fwUpToDate) && !global::Preferences.forceFwUpgrade)
            continue;
        const TModuleModel::TFirmware* package = item.Model ? item.Model->FindFirmwarePackage(fw.Id) : nullptr;
        if (!package)
            continue;
        TFirmwareUpgradeForm::TFirmwareToUpgrade entry;
        // Only the low 16 bits of the object code are passed on.
        entry.ObjectCode = uint16_t(item.ObjectCode & 0xFFFF);
        // Model is non-null here, because a package was found through it.
        entry.ModelName = item.Model->GetDisplayName();
        entry.ModuleAddress = item.GroupAddress;
        entry.FirmwareId = fw.Id;
        // The boot version always comes from the module's first record, whichever record this
        // entry is for.
        entry.BootVersion = int32_t(item.Firmware[0].BootVersion);
        entry.ApplicationVersion = recovery ? 0 : int32_t(fw.ApplicationVersion);
        entry.PackageVersion = int32_t(package->Version);
        // Index counts from 0 within this module's own entries. For example, a module whose second
        // and third records qualify gives Index 0 and 1.
        entry.Index = int32_t(list.size() - first);
        entry.PackagePath = package->PackagePath;
        entry.EntryName = package->EntryName;
        entry.EntrySize = uint32_t(package->Size);
        list.push_back(entry);
    }
    // The recovery names the interface's record count; a unit's entries count what was appended for it.
    const int32_t count = recovery ? int32_t(item.FirmwareCount) : int32_t(list.size() - first);
    // The count is known only after the loop, so it is written back into each entry appended for
    // this module.
    for (size_t i = first; i < list.size(); ++i)
        list[i].Count = count;
}

void TMenuForm::UsbImportAddressingFirmwareButtonClick(QPushButton* sender)
{
    // The two tabs are told apart by which FW upgrade button was clicked.
    const bool addressing = sender == UsbAddressing.FirmwareButton;
    TWizardTab& tab = addressing ? UsbAddressing : UsbImport;
    std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list;
    // Entries follow the table's row order; a box whose tag is outside FieldStructure.Modules is
    // ignored.
    for (const ui::CheckBox* box : FirmwareCheckBoxes(tab)) {
        const intptr_t index = ui::Tag(box);
        if (box->isChecked() && index >= 0 && size_t(index) < FieldStructure.Modules.size())
            AppendFirmwareEntries(FieldStructure.Modules[size_t(index)], list, false);
    }
    try {
        // A missing page and an exception from Initialize or ShowModal both end in the same error
        // dialog.
        auto* form = qobject_cast<TFirmwareUpgradeForm*>(FindForm(kFirmwareUpgradeFormName));
        if (!form)
            throw std::runtime_error("the firmware upgrade page is missing");
        form->Initialize(list);
        form->ShowModal();
    } catch (const std::exception& e) {
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(QStringLiteral("FW upgrade"), QStringLiteral("InitError"),
                                          QStringLiteral("An error occurred initializing upgrade procedure.\nError: %s"),
                                          QString::fromLocal8Bit(e.what())));
    }
    // Whatever happened, the page shows the versions the modules run now; a program ending on a signal reads no more.
    if (platform::terminationRequested())
        return;
    // The tab the button belongs to is read again and rebuilt.
    if (addressing)
        UsbAddressingRefreshButtonClick();
    else
        UsbImportRefreshButtonClick();
}

} // namespace dravik
