#include "pelorn/app/SrchList.h"

#include "pelorn/app/Forms.h"
#include "pelorn/app/FwUpgrad.h"
#include "pelorn/app/Main.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "platform/TerminationSignal.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/FwUpgradeFrame.h"

#include <exception>
#include <vector>

namespace pelorn {

namespace {

const QString kListSection = QStringLiteral("Search list");

TFirmwareUpgradeForm::TFirmwareToUpgrade UpgradeOf(const TFieldDevice& row)
{
    TFirmwareUpgradeForm::TFirmwareToUpgrade e;
    e.ObjectCode = row.ObjectCode;
    e.Name = row.ProductName.isEmpty() && row.Model ? row.Model->Name : row.ProductName;
    // A meter found by its secondary address is reached selected, at the M-Bus selection address.
    e.Address = row.SecondaryAddress != 0 ? 253 : row.Address;
    e.SecondaryAddress = row.SecondaryAddress;
    e.CurrentVersion = row.FirmwareVersion;
    e.FirmwareId = row.FirmwareId;
    if (const TModel::TFirmware* firmware = row.Model ? row.Model->GetFirmware() : nullptr) {
        e.PackageVersion = firmware->Version;
        e.PackagePath = firmware->PackagePath;
        e.EntryName = firmware->EntryName;
        e.Size = firmware->EntrySize;
    }
    return e;
}

} // namespace

void TSearchListForm::FirmwareButtonClick()
{
    TFieldStructure& result = *m_result;
    const TModbusClientParams& channel = result.Channel;

    // Slow M-Bus lines may have their meters raised to 9600 Bd for the transfer; below 2400 Bd they must be.
    bool temporaryBaudRate = false;
    if (channel.Protocol == TModbusClientParams::MBus && channel.BaudRate < 2400) {
        const QString question = UiText(
            kListSection, QStringLiteral("SlowestBaudRate"),
            QStringLiteral("Firmware update is not allowed if baud rate is lower than 2400 baud.\nDo you want to "
                           "temporarily set baud rate of your devices to 9600 baud while updating the firmware?\n\n"
                           "If you answer No, firmware update will be not performed."));
        if (MainForm().AskConfirmation(mbYes | mbNo, QStringLiteral("%s"), question) == mrNo)
            return;
        temporaryBaudRate = true;
    } else if (channel.Protocol == TModbusClientParams::MBus && channel.BaudRate < 9600) {
        const QString question = UiText(
            kListSection, QStringLiteral("SlowBaudRate"),
            QStringLiteral("To improve performance, it is reccommended to increase baud rate of the communication "
                           "channel.\nDo you want to temporarily set baud rate of your devices to 9600 baud while "
                           "updating the firmware?"));
        temporaryBaudRate = MainForm().AskConfirmation(mbYes | mbNo, QStringLiteral("%s"), question) == mrYes;
    }

    const auto checked = [this](int row) {
        const ui::CheckBox* box = RowCheckBox(row);
        return box && box->isChecked();
    };
    // The upgrade page keeps a pointer to the list while it runs.
    std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list;
    for (int i = 0; i < result.Count; ++i)
        if (checked(i))
            list.push_back(UpgradeOf(result.Rows[size_t(i)]));
    TFirmwareUpgradeForm* page = Forms().firmwareUpgrade;
    try {
        page->Initialize(channel, temporaryBaudRate, list);
        page->ShowModal();
    } catch (const std::exception& e) {
        MainForm().ShowError(QStringLiteral("%s"),
                             UiFormat(ui::FwUpgradeFrame::kSection, QStringLiteral("InitError"),
                                      QStringLiteral("An error occured initializing upgrade procedure.\nError: %s"),
                                      QString::fromUtf8(e.what())));
        return;
    }

    // A program ending on a signal reads no more.
    if (platform::terminationRequested())
        return;
    // Read again what was upgraded, with the second part of a two-part meter whose first part was chosen.
    TGetFieldInfoData again;
    again.Result = &result;
    int lastPart = -1;
    for (int i = 0; i < result.Count; ++i) {
        const int part = result.Rows[size_t(i)].Part;
        if (checked(i) || (part > 1 && lastPart >= 1)) {
            again.Rows.push_back(i);
            lastPart = part;
        }
    }
    {
        // The window drawn first: the firmware page just closed would stay on the screen while the thread waits.
        ui::WaitCursor busy(vgScene);
        Devices.GetDevicesData(channel, &again);
    }
    ShowResults();
}

} // namespace pelorn
