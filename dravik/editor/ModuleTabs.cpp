// The modules page's settings tabs: the load-shedding block of the settings tab and the advanced tab of each model
// family, what each control shows of the selected module, and the rules the controls keep while the user edits.
#include "dravik/editor/Modules.h"

#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <algorithm>
#include <initializer_list>
#include <tuple>

namespace dravik {

namespace {

// The section of the UI texts for the modules page's tabs.
const QString kSection = QStringLiteral("Modules");

// The English texts and unit names are UTF-16 literals, turned into QString here.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Looks the key up in the Modules section, with the English text as the fallback.
QString ModulesText(const char* key, const char16_t* english)
{
    return UiText(kSection, QString::fromLatin1(key), S(english));
}

// The network codes of the measuring modules' "Options" bits 8-15.
constexpr int kNetwork2P = 0x11;
// Each network combo entry carries one of these codes as its object; LoadTabTexts picks the
// entry's text by code, and the save writes the code into "Options".
constexpr int kNetwork3P = 0x33;
constexpr int kNetwork3PN = 0x34;

// Units of a pulse input's count, by the index "Unit n" holds.
constexpr const char16_t* kPulseUnits[] = {
    u"Wh", u"kWh", u"MWh", u"varh", u"kvarh", u"Mvarh", u"VAh", u"kVAh", u"MVAh", u"m³", u"km³", u"Mm³", u"Nm³",
    u"kNm³", u"MNm³", u"J", u"kJ", u"MJ", u"cal", u"kcal", u"g", u"kg", u"T", u"L", u"dm³",
};
// 25 units; a stored index beyond them is shown as the first unit.
constexpr int kPulseUnitCount = int(std::size(kPulseUnits));

// The object of LsMeasureComboBox's only entry: the register of the power measure "P".
constexpr int kPowerMeasure = 0x502A;

// Four contact tabs are created, and a stored "Contacts" count is clamped to this.
constexpr int kMaxContacts = 4;
// The threshold and weight boxes take at most 11 characters.
constexpr int kTypedNumberLength = 11;

// A spin box of seconds or percents with one decimal.
struct TSpinRange {
    // The lower bound is always 0 (SetRange(0, Max)); Start is the value shown before a module
    // fills the box, and ShowLoadShedding restores it when the block is off.
    double Max, Step, Start;
};
// Used by the outputs and the contactor command.
constexpr TSpinRange kCommandTime{6000, 0.1, 1};
// The breaker's times start at 0.
constexpr TSpinRange kBreakerTime{6000, 0.1, 0};
// A hysteresis in percent, 5 by default.
constexpr TSpinRange kHysteresis{100, 0.1, 5};
// The shedding delay steps by whole units up to 30000, 1 by default.
constexpr TSpinRange kShedDelay{30000, 1, 1};

// Stores an integer code as a combo entry's object pointer; ObjectCode reads it back.
const void* CodeObject(int code) { return reinterpret_cast<const void*>(intptr_t(code)); }
// Casts the stored pointer back to the code it was made from.
int ObjectCode(const ui::StringComboBox* box, int index) { return int(reinterpret_cast<intptr_t>(box->ItemObject(index))); }

// Rows of the advanced pages: a label at the left, its control beside it.
constexpr int kRowTop = 16;
// Row r starts at 16 + 46·r, e.g. row 2 at 108.
constexpr int kRowPitch = 46;
constexpr int kRowHeight = 34;
// Labels take x 10..210 of their row.
QRect LabelRect(int row) { return {10, kRowTop + row * kRowPitch, 200, kRowHeight}; }
// Controls start at x 215, beside the label, 250 wide unless given another width.
QRect ControlRect(int row, int width = 250) { return {215, kRowTop + row * kRowPitch, width, kRowHeight}; }

// The variable when it may be shown: valid, or any value while the page edits the project.
TVariable* Usable(const TModule* module, const char* name)
{
    // A name the module lacks also gives null, so every caller skips the control's value.
    TVariable* v = module->FindVariable(QString::fromLatin1(name));
    return v && v->CountsAsValid() ? v : nullptr;
}

// e.g. Numbered("Gc", 2) gives "Gc2", the prefix of the second output's controls.
QString Numbered(const char* name, int n) { return QString::fromLatin1(name) + QString::number(n); }

// Reads a typed number as the user writes it; -1 when it is none.
double TypedNumber(const QString& text)
{
    // Returns -1 when the text holds no number; every caller clamps or bounds the result.
    double value = 0;
    return ui::ParseNumber(text, &value) ? value : -1;
}

} // namespace

// ---- creation

void TModulesForm::CreateSettingsTabs()
{
    // The filters take the locale's decimal separator, matching what ui::ParseNumber reads.
    const QString separator = QLocale().decimalPoint();
    const QString digits = QStringLiteral("0123456789");
    // Labels wrap, since the translated texts may be longer than their 200-pixel column.
    const auto label = [](QWidget* parent, const QString& name, const QRect& place) {
        QLabel* l = MakeLabel(parent, name, QString(), place);
        l->setWordWrap(true);
        return l;
    };
    // Tracking always counts as an edit; committedIsEdit adds the committed change too. The
    // outputs pass false because their committed change goes to GcInterlockedControlsChange, which
    // ends in an edit itself.
    const auto spinBox = [this](QWidget* parent, const QString& name, const QRect& place, const TSpinRange& range,
                                bool committedIsEdit) {
        auto* box = MakeControl<ui::RealSpinBox>(parent, name, QString(), place);
        box->SetDecimals(1);
        box->SetRange(0, range.Max);
        box->SetStep(range.Step);
        box->SetValue(range.Start);
        connect(box, &ui::RealSpinBox::Tracking, this, [this] { EditControlsChange(); });
        if (committedIsEdit)
            connect(box, &ui::RealSpinBox::Changed, this, [this] { EditControlsChange(); });
        return box;
    };
    // Every keystroke counts as an edit; the boxes that clamp their text also connect Changed to
    // their own rule.
    const auto textBox = [this](QWidget* parent, const QString& name, const QRect& place) {
        auto* box = MakeControl<ui::TextBox>(parent, name, QString(), place);
        connect(box, &ui::TextBox::ChangeTracking, this, [this] { EditControlsChange(); });
        return box;
    };
    // Combos whose change must first pass through a rule, or that are read-only, pass edits as
    // false.
    const auto comboBox = [this](QWidget* parent, const QString& name, const QRect& place, bool edits) {
        auto* box = MakeControl<ui::StringComboBox>(parent, name, QStringLiteral("ComboBoxStyle"), place);
        if (edits)
            connect(box, &ui::StringComboBox::Changed, this, [this] { EditControlsChange(); });
        return box;
    };
    // Two radio buttons of one group side by side; read-only ones raise nothing.
    const auto radioPair = [this](QWidget* parent, const QString& group, const QString& first, const QString& second,
                                  int row, bool edits) {
        // Both buttons are built with the same group name; the first sits at x 215, the second at
        // x 340.
        std::pair<ui::RadioButton*, ui::RadioButton*> pair;
        pair.first = new ui::RadioButton(group, parent);
        ui::PlaceControl(pair.first, first, QString(), {215, kRowTop + row * kRowPitch, 120, kRowHeight});
        pair.second = new ui::RadioButton(group, parent);
        ui::PlaceControl(pair.second, second, QString(), {340, kRowTop + row * kRowPitch, 120, kRowHeight});
        if (edits)
            for (ui::RadioButton* r : {pair.first, pair.second})
                connect(r, &ui::RadioButton::Changed, this, [this] { EditControlsChange(); });
        return pair;
    };
    // Each sub-tab control fades in its page on a change of tab.
    const auto subTabs = [this](ui::TabItem* page, const char* name, const QRect& place) {
        auto* control = MakeControl<ui::TabControl>(page->ItemLayout(), QString::fromLatin1(name), QString(), place);
        connect(control, &ui::TabControl::Changed, this, [this, control] { AdvancedTabControlChange(control); });
        return control;
    };
    // The size of an advanced page, used by the sub-tab controls that fill it.
    const QRect wholePage{0, 0, 495, 440};

    // Settings: the load-shedding block below the model.
    LoadSheddingLayout = MakeControl<ui::Layout>(SettingsLayout, QStringLiteral("LoadSheddingLayout"), QString(),
                                                 {0, 60, 495, 370});
    // The button toggles the data part below it; see LoadSheddingEnableButtonClick.
    LoadSheddingEnableButton = MakeButton(LoadSheddingLayout, QStringLiteral("LoadSheddingEnableButton"), QString(),
                                          {10, 0, 470, 40});
    LoadSheddingEnableButton->setAutoDefault(false);
    connect(LoadSheddingEnableButton, &QPushButton::clicked, this, [this] { LoadSheddingEnableButtonClick(); });
    // The data part sits 50 pixels down, under the enable button; its visibility is what the save
    // reads as "block on".
    LoadSheddingDataLayout = MakeControl<ui::Layout>(LoadSheddingLayout, QStringLiteral("LoadSheddingDataLayout"),
                                                     QString(), {0, 50, 495, 320});
    LsHintLabel = label(LoadSheddingDataLayout, QStringLiteral("LsHintLabel"), {10, 0, 470, 52});
    LsMeasureLabel = label(LoadSheddingDataLayout, QStringLiteral("LsMeasureLabel"), LabelRect(1));
    LsMeasureComboBox = comboBox(LoadSheddingDataLayout, QStringLiteral("LsMeasureComboBox"), ControlRect(1, 150),
                                 false);
    // The only entry, whose code SaveMeasureSettings writes; its text is set in LoadTabTexts.
    LsMeasureComboBox->AddItem(QString(), CodeObject(kPowerMeasure));
    LsThresholdLabel = label(LoadSheddingDataLayout, QStringLiteral("LsThresholdLabel"), LabelRect(2));
    LsThresholdTextBox = textBox(LoadSheddingDataLayout, QStringLiteral("LsThresholdTextBox"), ControlRect(2, 150));
    LsThresholdTextBox->setMaxLength(kTypedNumberLength);
    // Digits, the separator and a minus sign only.
    LsThresholdTextBox->SetFilterChar(digits + separator + QStringLiteral("-"));
    // The committed text is clamped by LsThresholdChange.
    connect(LsThresholdTextBox, &ui::TextBox::Changed, this, [this] { LsThresholdChange(); });
    LsHysteresisLabel = label(LoadSheddingDataLayout, QStringLiteral("LsHysteresisLabel"), LabelRect(3));
    LsHysteresisSpinBox = spinBox(LoadSheddingDataLayout, QStringLiteral("LsHysteresisSpinBox"), ControlRect(3, 150),
                                  kHysteresis, true);
    LsDelayLabel = label(LoadSheddingDataLayout, QStringLiteral("LsDelayLabel"), LabelRect(4));
    LsDelaySpinBox = spinBox(LoadSheddingDataLayout, QStringLiteral("LsDelaySpinBox"), ControlRect(4, 150),
                             kShedDelay, true);

    // The rows several item pages share, named by the page's prefix.
    const auto nameRow = [&](QWidget* layout, const QString& p, TModuleItemControls& c) {
        c.NameLabel = label(layout, p + QStringLiteral("NameLabel"), LabelRect(0));
        c.NameTextBox = textBox(layout, p + QStringLiteral("NameTextBox"), ControlRect(0));
    };
    // Both radio buttons share a group named after the prefix, e.g. "Gc1NormalState".
    const auto normalStateRow = [&](QWidget* layout, const QString& p, TModuleItemControls& c, int row, bool edit) {
        c.NormalStateLabel = label(layout, p + QStringLiteral("NormalStateLabel"), LabelRect(row));
        std::tie(c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton)
            = radioPair(layout, p + QStringLiteral("NormalState"), p + QStringLiteral("NormalStateOpenRadioButton"),
                        p + QStringLiteral("NormalStateClosedRadioButton"), row, edit);
    };

    // Inputs.
    GenericInputTabControl = subTabs(GenericInputTabItem, "GenericInputTabControl", wholePage);
    // One tab per input; the controls' names start with "Gi1".."Gi3", which LoadTabTexts finds
    // them by.
    for (int i = 0; i < int(Gi.size()); ++i) {
        const QString p = Numbered("Gi", i + 1);
        TModuleItemControls& c = Gi[size_t(i)];
        c.TabItem = GenericInputTabControl->AddTab(p + QStringLiteral("TabItem"), QString(), p + QStringLiteral("Layout"));
        QWidget* layout = c.TabItem->ItemLayout();
        nameRow(layout, p, c);
        c.ActiveStateLabel = label(layout, p + QStringLiteral("ActiveStateLabel"), LabelRect(1));
        // ON is the first button and OFF the second, so bit 0 set in "Options n" means OFF.
        std::tie(c.ActiveStateOnRadioButton, c.ActiveStateOffRadioButton)
            = radioPair(layout, p + QStringLiteral("ActiveState"), p + QStringLiteral("ActiveStateOnRadioButton"),
                        p + QStringLiteral("ActiveStateOffRadioButton"), 1, true);
    }

    // Outputs: the interlock and the time and delay's committed edits keep the two outputs alike.
    GenericCommandTabControl = subTabs(GenericCommandTabItem, "GenericCommandTabControl", wholePage);
    // One tab per output, prefixed "Gc1" and "Gc2"; GcInterlockedControlsChange relies on that
    // prefix to tell them apart.
    for (int i = 0; i < int(Gc.size()); ++i) {
        const QString p = Numbered("Gc", i + 1);
        TModuleItemControls& c = Gc[size_t(i)];
        c.TabItem = GenericCommandTabControl->AddTab(p + QStringLiteral("TabItem"), QString(), p + QStringLiteral("Layout"));
        QWidget* layout = c.TabItem->ItemLayout();
        nameRow(layout, p, c);
        normalStateRow(layout, p, c, 1, true);
        // The interlock box carries its own text, its mark before it.
        c.InterlockedCheckBox = MakeControl<ui::CheckBox>(layout, p + QStringLiteral("InterlockedCheckBox"), QString(),
                                                          {10, kRowTop + 2 * kRowPitch, 300, kRowHeight});
        // The interlock change goes through the rule that copies it to the other output.
        connect(c.InterlockedCheckBox, &ui::CheckBox::Changed, this,
                [this, box = c.InterlockedCheckBox] { GcInterlockedControlsChange(box); });
        c.ActivationLabel = label(layout, p + QStringLiteral("ActivationLabel"), LabelRect(3));
        // edits is false here: the combo's change goes to the interlock rule below, which raises
        // the edit itself.
        c.ActivationComboBox = comboBox(layout, p + QStringLiteral("ActivationComboBox"), ControlRect(3), false);
        c.ActivationComboBox->AddItem(QString());  // Impulsive
        c.ActivationComboBox->AddItem(QString());  // Maintained
        connect(c.ActivationComboBox, &ui::StringComboBox::Changed, this,
                [this, box = c.ActivationComboBox] { GcInterlockedControlsChange(box); });
        c.ActivationTimeLabel = label(layout, p + QStringLiteral("ActivationTimeLabel"), LabelRect(4));
        // committedIsEdit false, since the Changed below already leads to an edit.
        c.ActivationTimeSpinBox = spinBox(layout, p + QStringLiteral("ActivationTimeSpinBox"), ControlRect(4, 150),
                                          kCommandTime, false);
        c.DelayLabel = label(layout, p + QStringLiteral("DelayLabel"), LabelRect(5));
        c.DelaySpinBox = spinBox(layout, p + QStringLiteral("DelaySpinBox"), ControlRect(5, 150), kCommandTime, false);
        // A committed time or delay is copied to the other output while they are interlocked.
        for (ui::RealSpinBox* box : {c.ActivationTimeSpinBox, c.DelaySpinBox})
            connect(box, &ui::RealSpinBox::Changed, this, [this, box] { GcInterlockedControlsChange(box); });
    }

    // The command rows of a breaker side or of the contactor: state and activation are shown, never edited.
    const auto commandRows = [&](QWidget* layout, const QString& p, TModuleItemControls& c, const TSpinRange& time,
                                 bool statesEdit) {
        // The normal state takes row 0 here. statesEdit is false for the breaker and true for the
        // contactor, though ShowAdvancedSettings disables both sides' state and activation
        // controls.
        normalStateRow(layout, p, c, 0, statesEdit);
        c.ActivationLabel = label(layout, p + QStringLiteral("ActivationLabel"), LabelRect(1));
        c.ActivationComboBox = comboBox(layout, p + QStringLiteral("ActivationComboBox"), ControlRect(1), statesEdit);
        c.ActivationComboBox->AddItem(QString());  // Impulsive
        c.ActivationComboBox->AddItem(QString());  // Maintained
        c.ActivationTimeLabel = label(layout, p + QStringLiteral("ActivationTimeLabel"), LabelRect(2));
        // Here a committed value counts as an edit directly; no rule stands between.
        c.ActivationTimeSpinBox = spinBox(layout, p + QStringLiteral("ActivationTimeSpinBox"), ControlRect(2, 150),
                                          time, true);
        c.DelayLabel = label(layout, p + QStringLiteral("DelayLabel"), LabelRect(3));
        c.DelaySpinBox = spinBox(layout, p + QStringLiteral("DelaySpinBox"), ControlRect(3, 150), time, true);
    };

    // Two sides, Open and Close, prefixed "BcO" and "BcC".
    BreakerCommandTabControl = subTabs(BreakerCommandTabItem, "BreakerCommandTabControl", wholePage);
    for (auto [c, p] : {std::pair{&BcO, QStringLiteral("BcO")}, std::pair{&BcC, QStringLiteral("BcC")}}) {
        c->TabItem = BreakerCommandTabControl->AddTab(p + QStringLiteral("TabItem"), QString(), p + QStringLiteral("Layout"));
        commandRows(c->TabItem->ItemLayout(), p, *c, kBreakerTime, false);
        // With this item the breaker combos have three entries, so the activation index from bits
        // 1-2 may be 2.
        c->ActivationComboBox->AddItem(QString());  // the breaker's third activation has no text
    }

    // Contactor: the command above, the contacts below with their + and - buttons.
    ContactorCommandLayout = MakeControl<ui::Layout>(ContactorCommandStateTabItem->ItemLayout(),
                                                     QStringLiteral("ContactorCommandLayout"), QString(),
                                                     {0, 0, 495, 200});
    // The contactor's command controls use the bare prefix "Ccs", while its contacts use
    // "Ccs1".."Ccs4".
    commandRows(ContactorCommandLayout, QStringLiteral("Ccs"), Ccs, kCommandTime, true);
    // Placed under the 200-pixel command part; ShowAdvancedSettings moves it to the top when the
    // type has no command.
    ContactorStateTabControl = subTabs(ContactorCommandStateTabItem, "ContactorStateTabControl", {0, 200, 495, 240});
    // All four contact tabs exist always; CcsAddRemoveContactsButtonsClick enables the first
    // "count" of them.
    for (int i = 0; i < kMaxContacts; ++i) {
        const QString p = Numbered("Ccs", i + 1);
        TModuleItemControls& c = CcsContact[size_t(i)];
        c.TabItem = ContactorStateTabControl->AddTab(Numbered("CcsContact", i + 1) + QStringLiteral("TabItem"), QString(),
                                                     Numbered("CcsContact", i + 1) + QStringLiteral("Layout"));
        QWidget* layout = c.TabItem->ItemLayout();
        nameRow(layout, p, c);
        normalStateRow(layout, p, c, 1, true);
    }
    // The - and + buttons sit at the contact tabs' top edge and move with them.
    CcsContactRemoveButton = MakeButton(ContactorCommandStateTabItem->ItemLayout(),
                                        QStringLiteral("CcsContactRemoveButton"), QString(), {400, 200, 40, 28},
                                        QStringLiteral("-"));
    CcsContactAddButton = MakeButton(ContactorCommandStateTabItem->ItemLayout(), QStringLiteral("CcsContactAddButton"),
                                     QString(), {445, 200, 40, 28}, QStringLiteral("+"));
    for (QPushButton* b : {CcsContactRemoveButton, CcsContactAddButton}) {
        b->setAutoDefault(false);
        // The handler tells adding from removing by the button it is given.
        connect(b, &QPushButton::clicked, this, [this, b] { CcsAddRemoveContactsButtonsClick(b); });
    }

    // Pulse inputs.
    PulseCounterTabControl = subTabs(PulseCounterTabItem, "PulseCounterTabControl", wholePage);
    // One tab per pulse input, prefixed "Pc1".."Pc3".
    for (int i = 0; i < int(Pc.size()); ++i) {
        const QString p = Numbered("Pc", i + 1);
        TModuleItemControls& c = Pc[size_t(i)];
        c.TabItem = PulseCounterTabControl->AddTab(p + QStringLiteral("TabItem"), QString(), p + QStringLiteral("Layout"));
        QWidget* layout = c.TabItem->ItemLayout();
        c.WeightLabel = label(layout, p + QStringLiteral("WeightLabel"), LabelRect(0));
        c.WeightTextBox = textBox(layout, p + QStringLiteral("WeightTextBox"), ControlRect(0, 150));
        c.WeightTextBox->setMaxLength(kTypedNumberLength);
        // No minus sign: a weight is never negative.
        c.WeightTextBox->SetFilterChar(digits + separator);
        // The committed text is clamped and reformatted by PcWeightTextBoxChange.
        connect(c.WeightTextBox, &ui::TextBox::Changed, this,
                [this, box = c.WeightTextBox] { PcWeightTextBoxChange(box); });
        c.UnitLabel = label(layout, p + QStringLiteral("UnitLabel"), LabelRect(1));
        // Filled in kPulseUnits order, so the combo index is the stored "Unit n" value.
        c.UnitComboBox = comboBox(layout, p + QStringLiteral("UnitComboBox"), ControlRect(1, 150), true);
        for (const char16_t* unit : kPulseUnits)
            c.UnitComboBox->AddItem(S(unit));
    }

    // Measure: one network combo per wiring family, in the same place.
    QWidget* measure = MeasureTabItem->ItemLayout();
    // All three network combos share one place; ShowAdvancedSettings shows only the one for the
    // module's type.
    MsNetworkLabel = label(measure, QStringLiteral("MsNetworkLabel"), LabelRect(0));
    MsNetwork1PhComboBox = comboBox(measure, QStringLiteral("MsNetwork1PhComboBox"), ControlRect(0, 150), true);
    MsNetwork1Ph3PhComboBox = comboBox(measure, QStringLiteral("MsNetwork1Ph3PhComboBox"), ControlRect(0, 150), true);
    MsNetwork3PhComboBox = comboBox(measure, QStringLiteral("MsNetwork3PhComboBox"), ControlRect(0, 150), true);
    // The one-phase combo offers only 2P, the mixed one all three codes, the three-phase one 3P
    // and 3P + N.
    MsNetwork1PhComboBox->AddItem(QString(), CodeObject(kNetwork2P));
    for (int code : {kNetwork2P, kNetwork3P, kNetwork3PN})
        MsNetwork1Ph3PhComboBox->AddItem(QString(), CodeObject(code));
    for (int code : {kNetwork3P, kNetwork3PN})
        MsNetwork3PhComboBox->AddItem(QString(), CodeObject(code));
    MsSupplyLabel = label(measure, QStringLiteral("MsSupplyLabel"), LabelRect(1));
    MsSupplyComboBox = comboBox(measure, QStringLiteral("MsSupplyComboBox"), ControlRect(1, 150), true);
    // Index 0 is downstream and 1 upstream (texts from LoadTabTexts); the index is the low byte of
    // "Options".
    MsSupplyComboBox->AddItem(QString());
    MsSupplyComboBox->AddItem(QString());
    MsCtRatioLabel = label(measure, QStringLiteral("MsCtRatioLabel"), LabelRect(2));
    MsCtRatioTextBox = textBox(measure, QStringLiteral("MsCtRatioTextBox"), ControlRect(2, 150));
    // At most five digits, 50 until a module of type 44 shows its ratio.
    MsCtRatioTextBox->setMaxLength(5);
    MsCtRatioTextBox->SetFilterChar(digits);
    MsCtRatioTextBox->setText(QStringLiteral("50"));

    // One animation serves every sub-tab control: it moves an opacity effect from 0 to 1 over 500
    // ms, and its target is set on each tab change.
    AdvancedTabControlAnimation = new QPropertyAnimation(this);
    AdvancedTabControlAnimation->setObjectName(QStringLiteral("AdvancedTabControlAnimation"));
    AdvancedTabControlAnimation->setPropertyName("opacity");
    AdvancedTabControlAnimation->setStartValue(0.0);
    AdvancedTabControlAnimation->setEndValue(1.0);
    AdvancedTabControlAnimation->setDuration(500);
}

void TModulesForm::LoadTabTexts()
{
    // The fixed labels and the load-shedding block take their texts directly.
    ModelLabel->setText(ModulesText("Model", u"Model :"));
    LoadSheddingEnableButton->setText(ModulesText("LoadSheddingEnable", u"Click to activate load shedding"));
    LsHintLabel->setText(ModulesText("LoadSheddingHint", u"set the threshold of activation of the load shedding on "
                                                         u"the command module with the same address"));
    LsMeasureLabel->setText(ModulesText("LoadSheddingMeasure", u"Measure :"));
    // The measure combo's only entry is named here.
    LsMeasureComboBox->SetItemText(0, ModulesText("LoadSheddingPower", u"Power"));
    LsThresholdLabel->setText(ModulesText("LoadSheddingThreshold", u"Threshold [kW] :"));
    LsHysteresisLabel->setText(ModulesText("LoadSheddingHysteresis", u"Hysteresis [%] :"));
    LsDelayLabel->setText(ModulesText("LoadSheddingDelay", u"Delay [s] :"));

    // Every member of a family takes the same text; the members are found by name.
    struct TFamilyText {
        // The control names are the prefixes joined to the suffix.
        std::initializer_list<const char*> prefixes;
        const char* suffix;
        const char* key;
        const char16_t* english;
    };
    // The bare "Ccs" rows name the contactor command's controls, and "Ccs1".."Ccs4" the contacts',
    // so the same suffix gets different keys.
    const TFamilyText familyTexts[] = {
        {{"Gi1", "Gi2", "Gi3"}, "NameLabel", "InputName", u"Name :"},
        {{"Gi1", "Gi2", "Gi3"}, "ActiveStateLabel", "InputActiveState", u"Active state :"},
        {{"Gi1", "Gi2", "Gi3"}, "ActiveStateOnRadioButton", "InputActiveStateOn", u"ON"},
        {{"Gi1", "Gi2", "Gi3"}, "ActiveStateOffRadioButton", "InputActiveStateOff", u"OFF"},
        {{"Ccs"}, "NormalStateLabel", "ContactorNormalState", u"Normal state :"},
        {{"Ccs"}, "NormalStateOpenRadioButton", "ContactorNormalStateNo", u"N.O."},
        {{"Ccs"}, "NormalStateClosedRadioButton", "ContactorNormalStateNc", u"N.C."},
        {{"Ccs"}, "ActivationLabel", "ContactorActivation", u"Activation :"},
        {{"Ccs"}, "ActivationTimeLabel", "ContactorTime", u"Activation time [s] :"},
        {{"Ccs"}, "DelayLabel", "ContactorDelay", u"Delay [s] :"},
        {{"Ccs1", "Ccs2", "Ccs3", "Ccs4"}, "NameLabel", "ContactName", u"Name :"},
        {{"Ccs1", "Ccs2", "Ccs3", "Ccs4"}, "NormalStateLabel", "ContactNormalState", u"Normal state :"},
        {{"Ccs1", "Ccs2", "Ccs3", "Ccs4"}, "NormalStateOpenRadioButton", "ContactNormalStateNO", u"N.O."},
        {{"Ccs1", "Ccs2", "Ccs3", "Ccs4"}, "NormalStateClosedRadioButton", "ContactNormalStateNC", u"N.C."},
        {{"BcO", "BcC"}, "NormalStateLabel", "BreakerNormalState", u"Normal state :"},
        {{"BcO", "BcC"}, "NormalStateOpenRadioButton", "BreakerNormalStateNO", u"N.O."},
        {{"BcO", "BcC"}, "NormalStateClosedRadioButton", "BreakerNormalStateNC", u"N.C."},
        {{"BcO", "BcC"}, "ActivationLabel", "BreakerActivation", u"Activation :"},
        {{"BcO", "BcC"}, "ActivationTimeLabel", "BreakerTime", u"Activation time [s] :"},
        {{"BcO", "BcC"}, "DelayLabel", "BreakerDelay", u"Delay [s] :"},
        {{"Gc1", "Gc2"}, "NameLabel", "OutputName", u"Name :"},
        {{"Gc1", "Gc2"}, "NormalStateLabel", "OutputNormalState", u"Normal state :"},
        {{"Gc1", "Gc2"}, "NormalStateOpenRadioButton", "OutputNormalStateNO", u"N.O."},
        {{"Gc1", "Gc2"}, "NormalStateClosedRadioButton", "OutputNormalStateNC", u"N.C."},
        {{"Gc1", "Gc2"}, "InterlockedCheckBox", "OutputInterlocked", u"Interlocked outputs :"},
        {{"Gc1", "Gc2"}, "ActivationLabel", "OutputActivation", u"Activation :"},
        {{"Gc1", "Gc2"}, "ActivationTimeLabel", "OutputTime", u"Activation time [s] :"},
        {{"Gc1", "Gc2"}, "DelayLabel", "OutputDelay", u"Delay [s] :"},
        {{"Pc1", "Pc2", "Pc3"}, "WeightLabel", "PulseWeight", u"Weight :"},
        {{"Pc1", "Pc2", "Pc3"}, "UnitLabel", "PulseUnit", u"Unit :"},
    };
    // e.g. "Gc2" + "DelayLabel" is looked up as "Gc2DelayLabel".
    for (const TFamilyText& t : familyTexts) {
        const QString text = ModulesText(t.key, t.english);
        for (const char* prefix : t.prefixes) {
            const QString name = QString::fromLatin1(prefix) + QString::fromLatin1(t.suffix);
            // findChild searches the scene's whole tree; labels are tried first, then radio
            // buttons and check boxes. A name that matches neither is skipped.
            if (auto* l = vgScene->findChild<QLabel*>(name))
                l->setText(text);
            else if (auto* b = vgScene->findChild<QAbstractButton*>(name))
                b->setText(text);
        }
    }

    // The activation combos' items, and the tab headers of each family.
    struct TItemsText {
        // The combos that share item texts, and the texts in entry order.
        std::initializer_list<ui::StringComboBox*> boxes;
        std::initializer_list<std::pair<const char*, const char16_t*>> items;
    };
    // Only combos with items in a fixed order are listed; the network combos are named by code
    // below.
    const TItemsText itemTexts[] = {
        {{Ccs.ActivationComboBox},
         {{"ContactorActivationImpulsive", u"Impulsive"}, {"ContactorActivationMaintained", u"Maintained"}}},
        {{BcO.ActivationComboBox, BcC.ActivationComboBox},
         {{"BreakerActivationImpulsive", u"Impulsive"}, {"BreakerActivationMaintained", u"Maintained"}}},
        {{Gc[0].ActivationComboBox, Gc[1].ActivationComboBox},
         {{"OutputActivationImpulsive", u"Impulsive"}, {"OutputActivationMaintained", u"Maintained"}}},
        {{MsSupplyComboBox}, {{"SupplyUpToDown", u"downstream"}, {"SupplyDownToUp", u"upstream"}}},
    };
    for (const TItemsText& t : itemTexts)
        for (ui::StringComboBox* box : t.boxes) {
            int index = 0;
            // The texts go to entries 0, 1, … in order, e.g. downstream to entry 0 of the supply
            // combo.
            for (const auto& [key, english] : t.items)
                box->SetItemText(index++, ModulesText(key, english));
        }
    // Tab headers by position, in the order the tabs were added.
    const auto headers = [](ui::TabControl* control,
                            std::initializer_list<std::pair<const char*, const char16_t*>> texts) {
        int index = 0;
        for (const auto& [key, english] : texts)
            control->SetItemText(index++, ModulesText(key, english));
    };
    headers(GenericInputTabControl, {{"Input1", u"Input 1"}, {"Input2", u"Input 2"}, {"Input3", u"Input 3"}});
    headers(GenericCommandTabControl, {{"Output1", u"Output 1"}, {"Output2", u"Output 2"}});
    headers(BreakerCommandTabControl, {{"BreakerOpen", u"Open"}, {"BreakerClose", u"Close"}});
    headers(ContactorStateTabControl,
            {{"Contact1", u"Contact 1"}, {"Contact2", u"Contact 2"}, {"Contact3", u"Contact 3"}, {"Contact4", u"Contact 4"}});
    headers(PulseCounterTabControl,
            {{"PulseInput1", u"Pulse input 1"}, {"PulseInput2", u"Pulse input 2"}, {"PulseInput3", u"Pulse input 3"}});

    MsNetworkLabel->setText(ModulesText("MeasureNetwork", u"Network :"));
    // Indexed by code below: 0 for 2P, 1 for 3P, 2 for 3P + N.
    const QString networkTexts[] = {ModulesText("Network2V2I", u"2P"), ModulesText("Network3V3I", u"3P"),
                                    ModulesText("Network3V4I", u"3P + N")};
    for (ui::StringComboBox* box : {MsNetwork1PhComboBox, MsNetwork1Ph3PhComboBox, MsNetwork3PhComboBox})
        for (int i = 0; i < box->count(); ++i) {
            // Each entry is named by the code it carries, so the combos' differing entry lists
            // need no table of their own.
            const int code = ObjectCode(box, i);
            // 0x11 gives "2P", 0x33 gives "3P", and any other code (0x34) gives "3P + N".
            box->SetItemText(i, networkTexts[code == kNetwork2P ? 0 : code == kNetwork3P ? 1 : 2]);
        }
    MsSupplyLabel->setText(ModulesText("MeasureSupply", u"Supply :"));
    MsCtRatioLabel->setText(ModulesText("MeasureCtRatio", u"Current transformer ratio :"));
}

// ---- what the controls show

bool TModulesForm::Editable() const { return !Online || (ModuleSet && ModuleSet->GetCommStatus() == 1); }

// Picks the measure tab's wiring combo by model type; null means the type has no measure page, and
// the save and load-shedding steps skip it.
ui::StringComboBox* TModulesForm::NetworkComboBox(int32_t modelType) const
{
    switch (modelType) {
    case 35:
    case 49:
        return MsNetwork1PhComboBox;
    case 44:
        return MsNetwork1Ph3PhComboBox;
    case 36:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
        return MsNetwork3PhComboBox;
    default:
        return nullptr;
    }
}

// Decimals of the measure P, 0 when the module has none; the threshold box is shown and saved with
// them.
int TModulesForm::PowerDecimals(const TModule* module)
{
    const TVariable* power = module->FindVariable(QStringLiteral("P"));
    return power ? power->Spec->Decimals : 0;
}

// Fills the advanced tab of the module's type from its variables and settings; variables that are
// not usable leave their controls as they were.
void TModulesForm::ShowAdvancedSettings(TModule* module)
{
    // Editable is taken once, so every control of this showing follows the same answer.
    const bool editable = Editable();
    // Reads an item's name from the settings, e.g. "Output 2 Tag".
    const auto setting = [module](const char* key, int n) { return module->GetSetting(Numbered(key, n) + QStringLiteral(" Tag")); };
    // A state pair from bit 0: the first button for 0, the second for 1.
    const auto showBit0 = [](TVariable* v, ui::RadioButton* zero, ui::RadioButton* one) {
        if (!v)
            return;
        const bool set = v->GetUInt(1) != 0;
        zero->setChecked(!set);
        one->setChecked(set);
    };
    const auto showReal = [](TVariable* v, ui::RealSpinBox* box) {
        if (v)
            box->SetValue(v->GetFloat());
    };
    // Showing a module is no edit: interlocked outputs show what each holds.
    const QScopedValueRollback showing(m_showing, true);

    // Each case mirrors a case of SaveSettings.
    switch (module->ModelType()) {
    case 22:
        for (int n = 1; n <= 3; ++n) {
            TModuleItemControls& c = Gi[size_t(n - 1)];
            c.NameTextBox->setText(setting("Input ", n));
            // ON shows for bit 0 clear, OFF for bit 0 set.
            showBit0(Usable(module, qPrintable(Numbered("Options ", n))), c.ActiveStateOnRadioButton,
                     c.ActiveStateOffRadioButton);
            c.ActiveStateOnRadioButton->setEnabled(editable);
            c.ActiveStateOffRadioButton->setEnabled(editable);
        }
        break;
    case 30:
        for (int n = 1; n <= 2; ++n) {
            TModuleItemControls& c = Gc[size_t(n - 1)];
            c.NameTextBox->setText(setting("Output ", n));
            TVariable* options = Usable(module, qPrintable(Numbered("Options ", n)));
            showBit0(options, c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton);
            c.NormalStateOpenRadioButton->setEnabled(editable);
            c.NormalStateClosedRadioButton->setEnabled(editable);
            // Bits 1-2 give the activation, e.g. options 0x0B gives (0x0B & 6) >> 1 = 1,
            // Maintained.
            if (options)
                c.ActivationComboBox->SetItemIndex(int((options->GetUInt() & 6) >> 1));
            c.ActivationComboBox->setEnabled(editable);
            TVariable* time = Usable(module, qPrintable(Numbered("Time ", n)));
            showReal(time, c.ActivationTimeSpinBox);
            c.ActivationTimeSpinBox->setEnabled(editable && time);
            // The time box follows the activation even when the module may not be edited.
            c.ActivationTimeSpinBox->setEnabled(c.ActivationComboBox->ItemIndex() == 0);
            TVariable* delay = Usable(module, qPrintable(Numbered("Delay ", n)));
            showReal(delay, c.DelaySpinBox);
            // The delay can be changed only when the module may be edited and its variable was
            // read.
            c.DelaySpinBox->setEnabled(editable && delay);
            if (options)
                c.InterlockedCheckBox->setChecked((options->GetUInt() & 8) == 8);
            c.InterlockedCheckBox->setEnabled(editable);
        }
        break;
    case 31:
        // The breaker's variables carry the side's name, e.g. "Time Open".
        for (auto [c, side] : {std::pair{&BcO, "Open"}, std::pair{&BcC, "Close"}}) {
            const QString suffix = QString::fromLatin1(side);
            TVariable* options = Usable(module, qPrintable(QStringLiteral("Options ") + suffix));
            showBit0(options, c->NormalStateOpenRadioButton, c->NormalStateClosedRadioButton);
            if (options)
                c->ActivationComboBox->SetItemIndex(int((options->GetUInt() & 6) >> 1));
            for (QWidget* w : std::initializer_list<QWidget*>{c->NormalStateOpenRadioButton,
                                                              c->NormalStateClosedRadioButton, c->ActivationComboBox})
                w->setEnabled(false);
            // The time and delay follow the same rule as the outputs'.
            TVariable* time = Usable(module, qPrintable(QStringLiteral("Time ") + suffix));
            showReal(time, c->ActivationTimeSpinBox);
            c->ActivationTimeSpinBox->setEnabled(editable && time);
            TVariable* delay = Usable(module, qPrintable(QStringLiteral("Delay ") + suffix));
            showReal(delay, c->DelaySpinBox);
            c->DelaySpinBox->setEnabled(editable && delay);
        }
        break;
    case 32:
    case 33:
    case 37: {
        // 32 has the command only, 37 the contacts only, and 33 both.
        const int32_t type = module->ModelType();
        const bool command = type != 37;
        const bool contacts = type != 32;
        ContactorCommandLayout->setVisible(command);
        ContactorStateTabControl->setVisible(contacts);
        CcsContactAddButton->setVisible(contacts);
        CcsContactRemoveButton->setVisible(contacts);
        // Without the command part the contacts take its place.
        const int contactsTop = command ? 200 : 0;
        ContactorStateTabControl->move(0, contactsTop);
        CcsContactRemoveButton->move(400, contactsTop);
        CcsContactAddButton->move(445, contactsTop);
        if (command) {
            // The command variables carry no number, unlike the outputs'.
            TVariable* options = Usable(module, "Options");
            showBit0(options, Ccs.NormalStateOpenRadioButton, Ccs.NormalStateClosedRadioButton);
            if (options)
                Ccs.ActivationComboBox->SetItemIndex(int((options->GetUInt() & 6) >> 1));
            for (QWidget* w : std::initializer_list<QWidget*>{Ccs.NormalStateOpenRadioButton,
                                                              Ccs.NormalStateClosedRadioButton, Ccs.ActivationComboBox})
                w->setEnabled(false);
            TVariable* time = Usable(module, "Time");
            showReal(time, Ccs.ActivationTimeSpinBox);
            Ccs.ActivationTimeSpinBox->setEnabled(editable && time);
            TVariable* delay = Usable(module, "Delay");
            showReal(delay, Ccs.DelaySpinBox);
            Ccs.DelaySpinBox->setEnabled(editable && delay);
        }
        if (contacts) {
            // The register or a project file may hold any number; the module has four contacts at most.
            if (TVariable* count = Usable(module, "Contacts"))
                ui::SetTag(ContactorStateTabControl, std::clamp(count->GetInt(), 0, kMaxContacts));
            // Names and states are filled for all four contacts, beyond the count too, so a
            // contact added later shows what the module holds.
            for (int n = 1; n <= kMaxContacts; ++n) {
                TModuleItemControls& c = CcsContact[size_t(n - 1)];
                c.NameTextBox->setText(setting("Contact ", n));
                showBit0(Usable(module, qPrintable(Numbered("Options ", n))), c.NormalStateOpenRadioButton,
                         c.NormalStateClosedRadioButton);
            }
            // Called without a sender: selects the first contact tab (none when the count is 0)
            // and sets the tabs' and buttons' enabled states for the new count.
            CcsAddRemoveContactsButtonsClick(nullptr);
        }
        break;
    }
    case 34:
        for (int n = 1; n <= 3; ++n) {
            TModuleItemControls& c = Pc[size_t(n - 1)];
            // Shown with two decimals, as the save writes it.
            if (const TVariable* weight = Usable(module, qPrintable(Numbered("Weight ", n))))
                c.WeightTextBox->setText(ui::FormatNumber(weight->GetFloat(), 2));
            c.WeightTextBox->setEnabled(editable);
            if (const TVariable* unit = Usable(module, qPrintable(Numbered("Unit ", n)))) {
                const uint32_t index = unit->GetUInt();
                // An index outside kPulseUnits shows the first unit.
                c.UnitComboBox->SetItemIndex(index < uint32_t(kPulseUnitCount) ? int(index) : 0);
            }
            c.UnitComboBox->setEnabled(editable);
        }
        break;
    default:
        // The measuring types share the default case; other types show nothing here.
        if (ui::StringComboBox* network = NetworkComboBox(module->ModelType())) {
            // The wiring and the supply side are shown as the module holds them, read or not.
            for (ui::StringComboBox* box : {MsNetwork1PhComboBox, MsNetwork1Ph3PhComboBox, MsNetwork3PhComboBox})
                box->setVisible(box == network);
            // Unlike the other variables, "Options" is not passed through Usable.
            const TVariable* options = module->FindVariable(QStringLiteral("Options"));
            const uint32_t value = options ? options->GetUInt() : 0;
            // The search runs from the last entry down and ends at -1 when the combo does not list
            // the module's code, e.g. the three-phase combo with 0x11. The combo then shows
            // nothing, and the save keeps the old code.
            int index = network->count() - 1;
            while (index >= 0 && ObjectCode(network, index) != int((value >> 8) & 0xFF))
                --index;
            network->SetItemIndex(index);
            network->setEnabled(editable);
            // A low byte of 1 shows upstream; any other value shows downstream.
            MsSupplyComboBox->SetItemIndex((value & 0xFF) == 1 ? 1 : 0);
            MsSupplyComboBox->setEnabled(editable);
            // Only model type 44 has a current transformer ratio.
            const bool ratio = module->ModelType() == 44;
            MsCtRatioLabel->setVisible(ratio);
            MsCtRatioTextBox->setVisible(ratio);
            // The ratio is shown even when its variable is not valid.
            if (const TVariable* ct = ratio ? module->FindVariable(QStringLiteral("CT Ratio")) : nullptr)
                MsCtRatioTextBox->setText(QString::number(ct->GetInt()));
        }
        break;
    }
}

// The block is offered only when every condition holds. The model has capability 3 and a network
// combo, the set has function (1, 4), and the set's type-30 module has Configuration 0 or 255.
bool TModulesForm::LoadSheddingShown(const TModule* module) const
{
    // Only the measuring types save the block: the adapted units with load-shedding capability show none.
    if (!module || !module->Model || module->Model->GetCapabilities(3) == 0 || !NetworkComboBox(module->ModelType()))
        return false;
    if (!ModuleSet || !ModuleSet->HasFunction(1, 4))
        return false;
    // No command module means there is no map position to pair with, so no block.
    const TModule* command = ModuleSet->FindModuleByType(30);
    return command && (command->Configuration == 0 || command->Configuration == 255);
}

void TModulesForm::ShowLoadShedding(TModule* module)
{
    // The block counts as on only when the command module's map position matches the measure's
    // high byte.
    const TModule* command = ModuleSet ? ModuleSet->FindModuleByType(30) : nullptr;
    const TVariable* position = command ? Usable(command, "Map position 1") : nullptr;
    const TVariable* measure = Usable(module, "Measure Ev1");
    // A block never configured (0) or switched off (0x8000) also matches its map position: it counts as off.
    const uint32_t code = measure ? measure->GetUInt() : 0;
    // e.g. measure 0x502A with map position 0x5000 is on; map position 0x8000 or a measure of 0 is
    // off.
    const bool active = position && measure && code != 0 && code != 0x8000 && position->GetUInt() == (code & 0xFF00);
    LoadSheddingDataLayout->setVisible(active);
    const int decimals = PowerDecimals(module);
    // The only entry is always selected.
    LsMeasureComboBox->SetItemIndex(0);
    if (!active) {
        // A block that is off shows the defaults: a threshold of 25 and the Start values of the
        // spin boxes.
        LsThresholdTextBox->setText(ui::FormatNumber(25, decimals));
        LsHysteresisSpinBox->SetValue(kHysteresis.Start);
        LsDelaySpinBox->SetValue(kShedDelay.Start);
        return;
    }
    const TVariable* factorVariable = Usable(module, "3P factor");
    // The stored threshold is divided by the factor that SaveMeasureSettings multiplied by, e.g.
    // 75 with a factor of 3 shows 25; a zero or unusable factor counts as 1.
    const int factor = factorVariable && factorVariable->GetInt() != 0 ? factorVariable->GetInt() : 1;
    if (const TVariable* threshold = Usable(module, "Threshold Ev1"))
        LsThresholdTextBox->setText(ui::FormatNumber(threshold->GetFloat() / factor, decimals));
    if (const TVariable* hysteresis = Usable(module, "Hysteresis Ev1"))
        LsHysteresisSpinBox->SetValue(hysteresis->GetFloat());
    if (const TVariable* delay = Usable(module, "Delay Ev1"))
        LsDelaySpinBox->SetValue(delay->GetFloat());
}

// ---- the rules while editing

void TModulesForm::GcActivationComboBoxesChange(ui::StringComboBox* sender)
{
    // The time box is found by name: "Gc1ActivationComboBox" gives "Gc1Activation" +
    // "TimeSpinBox", i.e. "Gc1ActivationTimeSpinBox".
    const QString name = sender->objectName();
    const QString timeName = name.left(name.indexOf(QStringLiteral("ComboBox"))) + QStringLiteral("TimeSpinBox");
    // Only Impulsive (index 0) uses an activation time; a missing box is skipped.
    if (auto* time = vgScene->findChild<ui::RealSpinBox*>(timeName))
        time->setEnabled(sender->ItemIndex() == 0);
    EditControlsChange();
}

void TModulesForm::GcInterlockedControlsChange(QObject* sender)
{
    // While a module is shown, each output keeps its own values and nothing is copied or counted
    // as an edit.
    if (m_showing)
        return;
    // The output is told by its name's prefix, "Gc1" or "Gc2".
    const bool first = sender->objectName().startsWith(QStringLiteral("Gc1"));
    TModuleItemControls& self = Gc[first ? 0 : 1];
    TModuleItemControls& other = Gc[first ? 1 : 0];
    if (sender == self.InterlockedCheckBox) {
        // Blocked so the copied mark does not run this rule again for the other box.
        const QSignalBlocker block(other.InterlockedCheckBox);
        other.InterlockedCheckBox->setChecked(self.InterlockedCheckBox->isChecked());
    }
    // After the mirroring both interlock boxes agree, so the first one decides whether the outputs
    // must stay alike.
    if (Gc[0].InterlockedCheckBox->isChecked()) {
        {
            // The combo is blocked while copying, and GcActivationComboBoxesChange then updates
            // the other output's time box by hand.
            const QSignalBlocker blockCombo(other.ActivationComboBox);
            other.ActivationComboBox->SetItemIndex(self.ActivationComboBox->ItemIndex());
        }
        other.ActivationTimeSpinBox->SetValue(self.ActivationTimeSpinBox->Value());
        other.DelaySpinBox->SetValue(self.DelaySpinBox->Value());
        GcActivationComboBoxesChange(other.ActivationComboBox);
    }
    // A change of the sender's own combo updates its time box, which also raises the edit; any
    // other sender raises the edit directly.
    if (sender == self.ActivationComboBox)
        GcActivationComboBoxesChange(self.ActivationComboBox);
    else
        EditControlsChange();
}

// Keeps the contact count in the tab control's tag, within 0..4. Add and remove select a tab and
// mark an edit; a null sender only resets the selection and the enabled states.
void TModulesForm::CcsAddRemoveContactsButtonsClick(QObject* sender)
{
    int count = int(ui::Tag(ContactorStateTabControl));
    // The new contact's tab is selected: with 2 contacts, tab index 2 ("Contact 3") is selected
    // and the count becomes 3.
    if (sender == CcsContactAddButton && count < kMaxContacts) {
        ContactorStateTabControl->SetItemIndex(count);
        EditControlsChange();
        ++count;
    } else if (sender == CcsContactRemoveButton && count > 0) {
        // When the last contact is the one selected, the selection moves back one; removing the
        // only contact selects index -1.
        if (ContactorStateTabControl->ItemIndex() == count - 1)
            ContactorStateTabControl->SetItemIndex(count - 2);
        EditControlsChange();
        --count;
    } else
        ContactorStateTabControl->SetItemIndex(count > 0 ? 0 : -1);
    const bool editable = Editable();
    for (int n = 1; n <= kMaxContacts; ++n)
        CcsContact[size_t(n - 1)].TabItem->setEnabled(editable && n <= count);
    CcsContactRemoveButton->setEnabled(editable && count > 0);
    CcsContactAddButton->setEnabled(editable && count < kMaxContacts);
    // SaveSettings writes this tag as "Contacts".
    ui::SetTag(ContactorStateTabControl, count);
}

void TModulesForm::PcWeightTextBoxChange(ui::TextBox* sender)
{
    // Unparsed text becomes 0, values above 10,000,000 are cut, and the box shows two decimals.
    sender->setText(ui::FormatNumber(std::clamp(TypedNumber(sender->text()), 0.0, 10000000.0), 2));
    EditControlsChange();
}

void TModulesForm::LsThresholdChange()
{
    const TModule* module = SelectedModule();
    // Unparsed text is -1, which the clamp raises to the minimum when P has limits.
    double value = TypedNumber(LsThresholdTextBox->text());
    double minimum = 0, maximum = 0;
    if (module && module->GetMeasureLimits(QStringLiteral("P"), minimum, maximum))
        value = std::clamp(value, minimum, maximum);
    // Without a selected module the value is shown with no decimals.
    LsThresholdTextBox->setText(ui::FormatNumber(value, module ? PowerDecimals(module) : 0));
    EditControlsChange();
}

void TModulesForm::LoadSheddingEnableButtonClick()
{
    // Shows the data part when it is hidden and hides it when it is shown; the save reads this
    // visibility as the block being on or off.
    LoadSheddingDataLayout->setVisible(LoadSheddingDataLayout->isHidden());
    // Focus goes to the block's first control when it opens.
    if (!LoadSheddingDataLayout->isHidden())
        LsMeasureComboBox->setFocus();
    EditControlsChange();
}

void TModulesForm::AdvancedTabControlChange(ui::TabControl* sender)
{
    ui::TabItem* item = sender->ActiveItem();
    // A control with no active tab has nothing to fade in.
    if (!item)
        return;
    // The effect belongs to the layout; the animation moves from layout to layout.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(item->ItemLayout()->graphicsEffect());
    if (!effect) {
        // The effect is made once per page layout and kept on it for later changes.
        effect = new QGraphicsOpacityEffect(item->ItemLayout());
        item->ItemLayout()->setGraphicsEffect(effect);
    }
    // A fade still running elsewhere ends at once: its layout must not stay half drawn.
    if (AdvancedTabControlAnimation->state() == QAbstractAnimation::Running) {
        // Jumping to the end leaves the previous page fully opaque before the animation is taken
        // over.
        AdvancedTabControlAnimation->setCurrentTime(AdvancedTabControlAnimation->duration());
        AdvancedTabControlAnimation->stop();
    }
    // The new page starts transparent and fades in over the animation's 500 ms.
    effect->setOpacity(0);
    AdvancedTabControlAnimation->setTargetObject(effect);
    AdvancedTabControlAnimation->start();
}

} // namespace dravik
