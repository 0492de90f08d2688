// Module variables changed by the editor pages: stored in the project offline, written through the running loop
// online, with the first failure kept and nothing sent after it.
#include "tests/dravik/editor/EditorFixture.h"

#include "dravik/editor/ModuleValues.h"
#include "dravik/field/Globals.h"
#include "dravik/field/Module.h"
#include "dravik/field/Variable.h"

using namespace dravik;

namespace {

// These are the variable names the tests write. Each write finds its variable by name in the
// module, so a name the module lacks, like Options 9 below, makes the write return false.
const QString kOptions1 = QStringLiteral("Options 1");
const QString kOptions2 = QStringLiteral("Options 2");
const QString kMap1 = QStringLiteral("Map position 1");
const QString kAlarmTime1 = QStringLiteral("Alarm time 1");

// The inner request that writes a holding register of a module.
QByteArray WriteOf(uint16_t address) { return QByteArray("\x10", 1) + char(address >> 8) + char(address & 0xFF); }

class ModuleValuesTest : public EditorFixture {
protected:
    // Gives the bus address of the variable's holding register, so a test can preset or fault that
    // register on the simulated bus. It dereferences the lookup result, so the name must exist in
    // the module.
    uint16_t RegisterOf(const TModule* module, const QString& name)
    {
        return RegisterAddressOf(module->FindVariable(name)->Spec->Register);
    }
};

TEST_F(ModuleValuesTest, OfflineTheProjectTakesTheMaskedBitsAndTheValueCountsAsValid)
{
    // Each case traces (old & ~mask) | (value & mask): with old 0x33, value 0 and mask 0x22, bits
    // 0x22 are cleared, leaving 0x11; with old 0x01, value 0x16 and mask 0x16, the result is 0x01
    // | 0x16 = 0x17.
    struct Case {
        uint32_t old, value, mask, stored;
    } const cases[] = {
        {0x00, 0x3F, 0xFFFFFFFF, 0x3F},
        {0x33, 0x00, 0x22, 0x11},   // clearing bits 1 and 5 keeps the others
        {0x01, 0x16, 0x16, 0x17},
        {0xFF, 0x00, 0x00, 0xFF},   // an empty mask stores the value as it was
    };
    TModuleSet* set = AddSet(QStringLiteral("Offline"), 11);
    TModule* module = NewModule(22, false, 0x1100);
    set->AddModule(module);
    TVariable* options = module->FindVariable(kOptions1);
    for (const Case& c : cases) {
        // Each case resets the stored value, Valid and Modified, so the assertions below reflect
        // only this one write.
        options->Store(c.old);
        options->Valid = false;
        ModuleSets.Modified = false;
        // The constructor argument is false, meaning offline: the write only changes the project's
        // stored variable and sends nothing on the bus.
        TModuleValues values(false);
        EXPECT_TRUE(values.WriteUInt(module, kOptions1, c.value, c.mask));
        EXPECT_EQ(options->GetUInt(), c.stored) << c.old << " " << c.value << " " << c.mask;
        EXPECT_TRUE(options->Valid.load());
        EXPECT_TRUE(ModuleSets.Modified.load());
        EXPECT_FALSE(values.Failed());
    }

    TModuleValues values(false);
    EXPECT_TRUE(values.WriteReal(module, kAlarmTime1, 2.5));
    EXPECT_DOUBLE_EQ(module->FindVariable(kAlarmTime1)->GetFloat(), 2.5);

    // A variable the module lacks is skipped: no failure, the project untouched.
    ModuleSets.Modified = false;
    EXPECT_FALSE(values.WriteUInt(module, QStringLiteral("Options 9"), 1));
    // A null module is skipped like a missing name, returning false without recording a failure.
    EXPECT_FALSE(values.WriteReal(nullptr, kAlarmTime1, 1.0));
    EXPECT_FALSE(values.Failed());
    EXPECT_FALSE(ModuleSets.Modified.load());

    // Invalidate is static and needs no write; it only marks the variable as not read.
    TModuleValues::Invalidate(module, kMap1);
    EXPECT_FALSE(module->FindVariable(kMap1)->Valid.load());
}

TEST_F(ModuleValuesTest, OnlineTheModuleTakesTheWritesThroughTheLoop)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Field"), 11, {22});
    TModule* module = set->Modules[0];
    // Options 1 starts at 0x33 on the bus so that the masked write below has old bits to keep.
    Bus().setValues(module->IdCode, peers::BusArea::Holding, RegisterOf(module, kOptions1), {0x33});
    ModuleSets.SetPolling(nullptr, pmConfiguration);
    ModuleSets.VariablesLoop(true, 1, 0, global::Preferences.comPort);
    // The loop must finish a first pass before writing, because that pass reads the module's
    // values, including the old bits a masked write merges with.
    ASSERT_TRUE(WaitForFirstPass());
    ModuleSets.Modified = false;

    TModuleValues values(true);
    EXPECT_TRUE(values.WriteUInt(module, kOptions1, 0, 0x22));
    EXPECT_TRUE(values.WriteUInt(module, kMap1, 0x8000));
    EXPECT_TRUE(values.WriteReal(module, kAlarmTime1, 2.5));
    EXPECT_FALSE(values.Failed());
    EXPECT_TRUE(ModuleSets.Modified.load());
    // Clearing bits 0x22 from the 0x33 read by the loop leaves 0x11 in the module's register.
    EXPECT_EQ(FieldRegisters(module, kOptions1), QList<uint16_t>{0x11});
    EXPECT_EQ(FieldRegisters(module, kMap1), QList<uint16_t>{0x8000});
    // The value 2.5 reaches the register as 25, a factor of ten.
    EXPECT_EQ(FieldRegisters(module, kAlarmTime1), QList<uint16_t>{25});
}

TEST_F(ModuleValuesTest, TheFirstFailureIsKeptAndNothingIsSentAfterIt)
{
    TModuleSet* set = AddFieldSet(QStringLiteral("Field"), 11, {22});
    TModule* module = set->Modules[0];
    const uint16_t options2 = RegisterOf(module, kOptions2);
    const uint16_t map1 = RegisterOf(module, kMap1);

    struct Case {
        const char* what;
        bool loop;
        bool refuse;       // the module refuses the write of Options 2
        bool unread;       // Options 2 was never read
        bool codeExpected; // the failure carries the module's answer
    } const cases[] = {
        {"refused by the module", true, true, false, true},
        {"masked bits never read", true, false, true, false},
        {"no loop serving writes", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bus().clearFaults();
        // Map position 1 is preset to 7, so finding 7 afterwards proves the second write was never
        // sent.
        Bus().setValues(module->IdCode, peers::BusArea::Holding, map1, {7});
        if (c.loop) {
            ModuleSets.SetPolling(nullptr, pmConfiguration);
            ModuleSets.VariablesLoop(true, 1, 0, global::Preferences.comPort);
            ASSERT_TRUE(WaitForFirstPass());
        }
        // Every write request addressed to Options 2 gets an exception answer with code 4, which
        // the recorded failure carries as a nonzero Code.
        if (c.refuse)
            Bus().addFault(peers::BusFault(peers::BusFaultKind::InnerException)
                               .unit(module->IdCode)
                               .prefix(WriteOf(options2))
                               .with(4)
                               .repeat(-1));
        if (c.unread)
            module->FindVariable(kOptions2)->Valid = false;
        ModuleSets.Modified = false;

        TModuleValues values(true);
        // Both writes return false: the first fails, and the second is not sent because a failure
        // is already recorded. The kept failure still names Options 2.
        EXPECT_FALSE(values.WriteUInt(module, kOptions2, 0, 0x22));
        EXPECT_FALSE(values.WriteUInt(module, kMap1, 0x8000));
        ASSERT_TRUE(values.Failed());
        EXPECT_EQ(values.Failure()->Module, module);
        EXPECT_EQ(values.Failure()->Variable, kOptions2);
        EXPECT_EQ(values.Failure()->Code != 0, c.codeExpected) << values.Failure()->Code;
        EXPECT_EQ(FieldRegisters(module, kMap1), QList<uint16_t>{7});
        EXPECT_FALSE(ModuleSets.Modified.load());
        // Stops the loop so the next case starts with no loop running; the third case relies on
        // that state.
        ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto"));
    }
}

} // namespace
