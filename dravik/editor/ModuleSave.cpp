// The modules page's Save and Delete: a new module added to the set, or the selected module's settings written back
// from the tabs into its variables (through TModuleValues) and names; a module removed from the set.
#include "dravik/editor/Modules.h"

#include "dravik/app/Main.h"
#include "dravik/editor/ModuleValues.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"

#include <QPushButton>

#include <algorithm>
#include <memory>
#include <optional>

namespace dravik {

namespace {

// The section of the UI texts that every message of the save and delete steps is looked up in.
const QString kSection = QStringLiteral("Modules");

// Looks the key up in the Modules section, with the English text given beside it.
QString ModulesText(const char* key, const char* english)
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromUtf8(english));
}

// Joins a variable or setting name to its item number, e.g. Numbered("Options ", 2) gives "Options
// 2".
QString Numbered(const char* name, int n) { return QString::fromLatin1(name) + QString::number(n); }

// Returns -1 when the text does not parse, so the callers' clamps turn an empty box into their
// lower bound, e.g. a weight becomes 0.
double TypedNumber(const QString& text)
{
    double value = 0;
    return ui::ParseNumber(text, &value) ? value : -1;
}

} // namespace

// The writes of one save: online each value goes to the field unless the rule keeps it in the project (a disabled
// box), offline every value is stored. The first failed write ends the save with its error.
class TSaveWriter {
public:
    // m_field is built with the page's online flag and m_memory with false, so offline both
    // writers take the same path and the field argument of UInt and Real changes nothing.
    explicit TSaveWriter(bool online) : m_field(online), m_memory(false) {}

    // The default mask writes all 32 bits; field false routes the write to m_memory, which is how
    // a disabled box keeps its value out of the field.
    void UInt(TModule* module, const QString& name, uint32_t value, uint32_t mask = 0xFFFFFFFF, bool field = true)
    {
        // The returned bool is not looked at: Check asks m_field whether a write failed, and
        // throws on the first failure so the remaining writes of the save never run.
        Check((field ? m_field : m_memory).WriteUInt(module, name, value, mask));
    }
    void Real(TModule* module, const QString& name, double value, bool field = true)
    {
        Check((field ? m_field : m_memory).WriteReal(module, name, value));
    }
    // A name of the module's items: project data, never sent.
    static void Setting(TModule* module, const QString& key, const QString& text)
    {
        // Only the project is changed, so the set is marked modified here; nothing goes through
        // the writers and nothing can fail.
        module->Settings[key] = text;
        ModuleSets.Modified = true;
    }

private:
    void Check(bool)
    {
        // With no failure recorded the write counts as done and the save goes on.
        if (!m_field.Failed())
            return;
        // The failure names the variable, its module and the error code that make up the message.
        const TModuleValues::TFailure& failure = *m_field.Failure();
        // The code is shown as four upper-case hex digits, e.g. 0x1A becomes "001A".
        throw TPageError(UiFormat(kSection, QStringLiteral("WriteFailed"),
                                  QStringLiteral("Unable to write \"%s\" of %s.\nError: %04X"), failure.Variable,
                                  failure.Module->GetName(), unsigned(failure.Code)));
    }

    // Writes that go to the field while online.
    TModuleValues m_field;
    // Writes kept in the project only.
    TModuleValues m_memory;
};

// A click either adds the selected model as a new module or writes the selected module's tabs
// back. Both paths end with the same list refresh and button states.
void TModulesForm::SaveButtonClick()
{
    // Any TPageError thrown inside the steps ends the save before the buttons and marks below are
    // touched.
    RunShowingErrors(ModulesText("ErrorSaving", "An error occurred saving device configuration.\n%s"), [this] {
        // The selected item is taken first so that an existing module's item can be refreshed in
        // place.
        ui::ListBoxItem* item = ListBox->Selected();
        TModule* module = SelectedModule();
        // No module selected means the selection is a model not yet in the set: it is added as a
        // new module.
        if (!module) {
            TModuleModel* model = SelectedModel();
            // With no model or no set there is nothing to add, and the page is left as it was.
            if (!model || !ModuleSet)
                return;
            // A set holds at most one module of each model.
            if (ModuleSet->FindModuleByModel(model))
                throw TPageError(ModulesText("DuplicatedModule", "A module of the same model is already present.\n"
                                                                 "Please select a different model."));
            // The unique_ptr holds the new module until release hands the raw pointer to
            // AddModule.
            auto created = std::make_unique<TModule>();
            created->SetModel(model, !Online);
            module = created.get();
            ModuleSet->AddModule(created.release());
            // Cleared so that AddModuleItem makes a new list item for the added module instead of
            // reusing the model's entry.
            item = nullptr;
        } else {
            // Only online saves talk to the field, so only they show the wait cursor; the optional
            // ends it when the branch closes.
            std::optional<ui::WaitCursor> busy;
            if (Online)
                busy.emplace();
            // One writer per save, so a failure recorded in one save does not carry into the next.
            TSaveWriter writer(Online);
            SaveSettings(module, writer);
        }
        // The module's item, new or refreshed, becomes the selection.
        ListBox->SetSelected(AddModuleItem(module, item));
        ModuleSetsButton->setEnabled(true);
        // Deleting stays offline-only.
        DeleteButton->setEnabled(!Online);
        // A disabled Save button marks that no edits are pending.
        SaveButton->setEnabled(false);
        SetHintText(ModulesText("Saved", "Module saved"), true);
        ModuleSets.Modified = true;
    });
}

// Each model type writes the variables and tag names of its own tab. Types without a case and
// without a network combo write nothing.
void TModulesForm::SaveSettings(TModule* module, TSaveWriter& w)
{
    // Yields the bit when the button is checked, else 0.
    const auto checkedBit = [](const ui::RadioButton* button, uint32_t bit) { return button->isChecked() ? bit : 0u; };
    // Builds the settings key of an item's name, e.g. tag("Input ", 2) gives "Input 2 Tag".
    const auto tag = [](const char* item, int n) { return Numbered(item, n) + QStringLiteral(" Tag"); };
    // A time box left disabled (a Maintained output, a value not read) keeps its value in the project only.
    const auto enabledField = [this](const QWidget* box) { return Online && box->isEnabled(); };

    // The cases follow the tabs that ShowAdvancedSettings fills, so a type must be handled alike
    // in both.
    switch (module->ModelType()) {
    case 22:
        for (int n = 1; n <= 3; ++n) {
            const TModuleItemControls& c = Gi[size_t(n - 1)];
            TSaveWriter::Setting(module, tag("Input ", n), c.NameTextBox->text());
            // Bit 4 is always set and the mask 0x11 leaves every other bit as the module has it:
            // with OFF checked the write is 0x11, with ON it is 0x10.
            w.UInt(module, Numbered("Options ", n), 16 | checkedBit(c.ActiveStateOffRadioButton, 1), 0x11);
        }
        break;
    case 30:
        for (int n = 1; n <= 2; ++n) {
            const TModuleItemControls& c = Gc[size_t(n - 1)];
            TSaveWriter::Setting(module, tag("Output ", n), c.NameTextBox->text());
            // Bit 0 is the closed normal state, bit 3 the interlock, and bits 1-2 the activation
            // index. For example closed, interlocked and Maintained (index 1) give 1 | 8 | 2 = 11.
            // An index of -1 counts as 0.
            const uint32_t options = checkedBit(c.NormalStateClosedRadioButton, 1)
                                     | (c.InterlockedCheckBox->isChecked() ? 8u : 0u)
                                     | uint32_t(std::max(0, c.ActivationComboBox->ItemIndex()) * 2);
            // The full default mask writes every bit, so bits outside these three are cleared.
            w.UInt(module, Numbered("Options ", n), options);
            w.Real(module, Numbered("Time ", n), c.ActivationTimeSpinBox->Value(),
                   enabledField(c.ActivationTimeSpinBox));
            w.Real(module, Numbered("Delay ", n), c.DelaySpinBox->Value(), enabledField(c.DelaySpinBox));
        }
        break;
    // The breaker's normal states and activations are shown read-only, so only its times and
    // delays are saved.
    case 31:
        for (auto [c, side] : {std::pair{&BcO, "Open"}, std::pair{&BcC, "Close"}}) {
            const QString suffix = QString::fromLatin1(side);
            w.Real(module, QStringLiteral("Time ") + suffix, c->ActivationTimeSpinBox->Value(),
                   enabledField(c->ActivationTimeSpinBox));
            // The delay is passed no field argument, so online it goes to the field whether or not
            // its box is enabled.
            w.Real(module, QStringLiteral("Delay ") + suffix, c->DelaySpinBox->Value());
        }
        break;
    case 32:
    case 33:
    case 37: {
        // The command and contact parts are saved only when they are shown, which
        // ShowAdvancedSettings decides by type (no command for 37, no contacts for 32).
        if (!ContactorCommandLayout->isHidden()) {
            w.Real(module, QStringLiteral("Time"), Ccs.ActivationTimeSpinBox->Value(),
                   enabledField(Ccs.ActivationTimeSpinBox));
            w.Real(module, QStringLiteral("Delay"), Ccs.DelaySpinBox->Value(), enabledField(Ccs.DelaySpinBox));
        }
        if (!ContactorStateTabControl->isHidden()) {
            // The tab control's tag holds the contact count that CcsAddRemoveContactsButtonsClick
            // keeps.
            const int count = int(ui::Tag(ContactorStateTabControl));
            w.UInt(module, QStringLiteral("Contacts"), uint32_t(count));
            // Only contacts up to the count are written; the names of removed contacts stay in the
            // settings.
            for (int n = 1; n <= count; ++n) {
                const TModuleItemControls& c = CcsContact[size_t(n - 1)];
                TSaveWriter::Setting(module, tag("Contact ", n), c.NameTextBox->text());
                w.UInt(module, Numbered("Options ", n), checkedBit(c.NormalStateClosedRadioButton, 1));
            }
        }
        break;
    }
    case 34:
        for (int n = 1; n <= 3; ++n) {
            const TModuleItemControls& c = Pc[size_t(n - 1)];
            // An unparsed weight becomes 0 and anything above 10,000,000 is cut to it.
            const double weight = std::clamp(TypedNumber(c.WeightTextBox->text()), 0.0, 10000000.0);
            // The box is rewritten with two decimals, so it shows exactly what is saved.
            c.WeightTextBox->setText(ui::FormatNumber(weight, 2));
            w.Real(module, Numbered("Weight ", n), weight);
            // The index follows the kPulseUnits order the combo was filled with; no selection (-1)
            // is saved as 0.
            w.UInt(module, Numbered("Unit ", n), uint32_t(std::max(0, c.UnitComboBox->ItemIndex())));
        }
        break;
    default:
        // Only the measuring types have a network combo; every other type saves nothing here.
        if (ui::StringComboBox* network = NetworkComboBox(module->ModelType()))
            SaveMeasureSettings(module, network, w);
        break;
    }
}

// Saves the measure tab and the load-shedding block of a measuring module, and moves the command
// module's map position along with the block.
void TModulesForm::SaveMeasureSettings(TModule* module, ui::StringComboBox* network, TSaveWriter& w)
{
    // The ratio box is visible only for model type 44.
    if (!MsCtRatioTextBox->isHidden()) {
        bool ok = false;
        int ratio = MsCtRatioTextBox->text().toInt(&ok);
        // Text that is not a number, or is negative, falls back to 50.
        if (!ok || ratio < 0)
            ratio = 50;
        // The clamp then keeps the ratio within 1..10000, e.g. "0" becomes 1 and "99999" becomes
        // 10000.
        ratio = std::clamp(ratio, 1, 10000);
        MsCtRatioTextBox->setText(QString::number(ratio));
        w.UInt(module, QStringLiteral("CT Ratio"), uint32_t(ratio));
    }

    // The set's module of type 30 carries the map position that pairs it with this module's load
    // shedding.
    TModule* command = ModuleSet ? ModuleSet->FindModuleByType(30) : nullptr;
    const QString mapPosition = QStringLiteral("Map position 1");
    // The block is written only when it is offered and the user has its data open.
    if (!LoadSheddingLayout->isHidden() && !LoadSheddingDataLayout->isHidden()) {
        // The selected entry's object is the measure code. With the only entry, 0x502A, the
        // command module's map position receives 0x5000.
        const uint32_t code = uint32_t(reinterpret_cast<intptr_t>(LsMeasureComboBox->ItemObject(
            std::max(0, LsMeasureComboBox->ItemIndex()))));
        w.UInt(module, QStringLiteral("Measure Ev1"), code);
        if (command)
            w.UInt(command, mapPosition, code & 0xFF00);
        // The threshold is clamped to the limits of the measure P when the module reports them.
        double threshold = TypedNumber(LsThresholdTextBox->text());
        double minimum = 0, maximum = 0;
        if (module->GetMeasureLimits(QStringLiteral("P"), minimum, maximum))
            threshold = std::clamp(threshold, minimum, maximum);
        // The box is rewritten with P's decimals, matching what is written.
        LsThresholdTextBox->setText(ui::FormatNumber(threshold, PowerDecimals(module)));
        // The typed threshold is scaled by the module's 3P factor, e.g. 25 with a factor of 3 is
        // stored as 75; ShowLoadShedding divides it back. A missing, invalid or zero factor counts
        // as 1.
        const TVariable* factorVariable = module->FindVariable(QStringLiteral("3P factor"));
        const int factor = factorVariable && factorVariable->CountsAsValid() && factorVariable->GetInt() != 0
                               ? factorVariable->GetInt()
                               : 1;
        w.Real(module, QStringLiteral("Threshold Ev1"), threshold * factor);
        w.Real(module, QStringLiteral("Delay Ev1"), LsDelaySpinBox->Value());
        w.Real(module, QStringLiteral("Hysteresis Ev1"), LsHysteresisSpinBox->Value());
        w.UInt(module, QStringLiteral("Options Ev1"), 2);
        // Remembers that the block is on, so that switching it off later writes the freeing values
        // once.
        LoadSheddingActive = 1;
    } else if (LoadSheddingActive) {
        // Switched off: the measure and the command module's map position are both freed.
        w.UInt(module, QStringLiteral("Measure Ev1"), 0x8000);
        if (command)
            w.UInt(command, mapPosition, 0x8000);
        // Once the block is off, later saves leave both variables as they are.
        LoadSheddingActive = 0;
    }
    // The data part follows the state just saved.
    LoadSheddingDataLayout->setVisible(LoadSheddingActive != 0);

    // A wiring the combo does not list keeps the module's: no combo offers code 0.
    const TVariable* optionsVariable = module->FindVariable(QStringLiteral("Options"));
    // A module without "Options" counts as 0, and the write below is then forced.
    const uint32_t old = optionsVariable ? optionsVariable->GetUInt() : 0;
    // The index is -1 when ShowAdvancedSettings found no entry for the module's code.
    const int index = network->ItemIndex();
    // Without an entry the old bits 8-15 are kept, e.g. an old 0x3401 keeps the code 0x34.
    const uint32_t code = index >= 0 ? uint32_t(reinterpret_cast<intptr_t>(network->ItemObject(index)))
                                     : (old >> 8) & 0xFF;
    // The supply index goes into the low byte, e.g. 3P (0x33) with upstream (index 1) gives
    // 0x3301.
    const uint32_t options = (code << 8) | uint32_t(std::max(0, MsSupplyComboBox->ItemIndex()));
    // Online, the value is sent only when it differs from the module's; offline it is always
    // stored.
    if (!Online || !optionsVariable || options != old)
        w.UInt(module, QStringLiteral("Options"), options);
}

// After the Yes answer, removes the selected module and its list item, then selects a neighbour
// and returns to the settings tab.
void TModulesForm::DeleteButtonClick()
{
    ui::ListBoxItem* item = ListBox->Selected();
    TModule* module = SelectedModule();
    // A selected model that was never saved has no module, and there is nothing to delete.
    if (!module || !ModuleSet)
        return;
    if (MainForm().MessageDialog(mtConfirmation, mbYes | mbNo,
                                 ModulesText("ConfirmDelete", "Are you sure you want to delete this module?"))
        == mrNo)
        return;
    // The index is taken while the item still exists, so the selection can stay near it.
    const int index = ListBox->IndexOf(item);
    // The item goes before its module: nothing may show a freed module.
    delete item;
    ModuleSet->DeleteModule(module);
    // The item now at that index is selected, or the last one when the deleted item was last: with
    // 3 items and index 2 deleted, index 1 is selected.
    if (ListBox->Count() > 0)
        ListBox->SetItemIndex(std::min(index, ListBox->Count() - 1));
    // The page refreshes its controls for the new selection, as a call with no sender.
    ListBoxChange(nullptr);
    SetHintText(ModulesText("Deleted", "Device deleted"), true);
    // The page returns to the settings tab, since the deleted module's tab may no longer apply.
    TabButtonsClick(SettingsButton);
}

} // namespace dravik
