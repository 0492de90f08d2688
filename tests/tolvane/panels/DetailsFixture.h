#pragma once

#include "tests/tolvane/panels/DeviceListDriver.h"
#include "tests/support/RefreshUntil.h"
#include "tests/tolvane/shell/ShellFixture.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/panels/Details.h"

#include <QFile>

namespace tolvane {

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// The detail page over a plant of real device families; no communication thread runs unless a test starts one.
class DetailsFixture : public ShellFixture {
protected:
    // Model codes of the plant (class types of the families in brackets).
    static constexpr int32_t kKelm40 = 3;     // Kelm 40 meter (2), arrangement 3
    static constexpr int32_t kGasMeter = 903; // a Kelm 40 counting gas
    static constexpr int32_t kWaterMeter = 904;
    static constexpr int32_t kHarvu3 = 30;
    static constexpr int32_t kTovik = 32;
    static constexpr int32_t kTevra = 50;
    static constexpr int32_t kProtection = 102; // module with no arrangement and no measure type

    void SetUp() override
    {
        ShellFixture::SetUp();
        OpenDatabase();
        LoadFamilies();
        CreateForms();
        page = CreateForm<TViewDetailsForm>(*mainForm);
        ShowMainWindow();
    }

    // The page over a language file ("Marked", id 1033) holding the sections given, which must exist before
    // the text handler reads the folder; the language is selected by the test.
    void SetUpWithLanguage(const QByteArray& sections)
    {
        SetUpProfile();
        QFile out(path("lang") + QStringLiteral("/tolvane.ENU.lng"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[Identification]\nLanguageName=Marked\nLanguageId=1033\n" + sections);
        out.close();
        CreateContext();
        OpenDatabase();
        LoadFamilies();
        CreateForms();
        page = CreateForm<TViewDetailsForm>(*mainForm);
    }

    static void LoadFamilies()
    {
        if (!SensorModels.FindDeviceModel(kProtection))
            SensorModels.Load(QStringLiteral("3;2;Kelm 40;Kelm40;;;0;0;0;1;0\n"
                                             "903;2;Gas meter;GasMeter;;;1;0;0;1;0\n"
                                             "904;2;Water meter;WaterMeter;;;2;0;0;1;0\n"
                                             "30;30;Harvu 3;Harvu3;Std;;0;0;0;1;1\n"
                                             "32;32;Tovik;Tovik;Std;;0;0;0;1;1\n"
                                             "50;50;Tevra module set;Tevra;Std;;0;0;0;1;2\n"
                                             "102;102;Protection module;Protection;;;-1;0;0;1;0\n"),
                              0);
    }

    // One record of a module interface's configuration: the address and the module's code word.
    static QByteArray Record(int address, uint16_t code)
    {
        QByteArray r;
        r.append(char(0x10)).append(char(0x20)).append(char(address));
        r.append(char(1)).append(char(code >> 8)).append(char(code & 0xFF));
        r.append(char(0)).append(char(0));
        return r;
    }

    // A module set identified from its interface's configuration: the modules of codes at its address.
    TSensorTevra* Tevra(TGateway* gateway, const QString& name, uint8_t unitId, std::initializer_list<uint16_t> codes)
    {
        auto* device = dynamic_cast<TSensorTevra*>(Plant().Device(gateway, name, kTevra, unitId));
        EXPECT_NE(device, nullptr);
        QByteArray data = Record(1, 0x4000);
        for (uint16_t code : codes)
            data += Record(unitId, code);
        EXPECT_EQ(device->CheckSet(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size())), 1);
        return device;
    }

    // Texts given as UTF-8.
    static QStringList L(std::initializer_list<const char*> texts)
    {
        QStringList list;
        for (const char* text : texts)
            list << QString::fromUtf8(text);
        return list;
    }

    void Open() { mainForm->ShowPage(page->vgScene); }
    void Close() { mainForm->ShowMainMenu(); }

    QStringList Listed() const { return devicelist::Bindings(page->ListBox, "name"); }

    QStringList Filters() const { return devicelist::ComboTexts(page->FilterComboBox); }

    // The user's choice of a filter entry by its text.
    void ChooseFilter(const QString& text) { devicelist::ChooseText(page->FilterComboBox, text); }

    // Selects the entry of the device named name, as a click would.
    void Select(const QString& name) { devicelist::SelectName(page->ListBox, name); }

    QStringList VisibleTabs() const
    {
        QStringList names;
        for (ui::TabItem* item : page->findChildren<ui::TabItem*>())
            if (item->IsItemVisible())
                names << item->objectName();
        names.sort();
        return names;
    }

    QString LeafName() const
    {
        ui::TabItem* leaf = ui::ActiveLeafTab(page->TabControl);
        return leaf ? leaf->objectName() : QString();
    }

    QString Text(const char* label) const
    {
        auto* widget = page->findChild<QLabel*>(QString::fromLatin1(label));
        EXPECT_NE(widget, nullptr) << label;
        return widget ? widget->text() : QString();
    }

    // The page's one-second refresh, run until done holds.
    bool RefreshUntil(const std::function<bool()>& done)
    {
        return ::RefreshUntil([this] { page->MeasuresUpdateTimerTimer(); }, done);
    }

    TViewDetailsForm* page = nullptr;
};

} // namespace tolvane
