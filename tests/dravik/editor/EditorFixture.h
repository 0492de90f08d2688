#pragma once

// The editor's pages in process: the main window and every form on a temporary profile (DravikFixture), the test
// catalogue, and a project whose modules answer on the simulated bus (Bus()).

#include "dravik/field/ModelTables.h"
#include "dravik/field/ModuleSets.h"
#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"

#include <QCoreApplication>

#include <chrono>

class EditorFixture : public DravikFixture {
protected:
    // The model type of a display module in the test catalogue.
    static constexpr int32_t kDisplayType = 48;

    EditorFixture()
    {
        CreateForms();
        ShowMainWindow();
        // The shipped catalogue of the start-up gives way to the test one: one model per model type.
        Reset();
        LoadCatalogue();
        dravik::ModuleSets.InterfaceAddress = 248;
    }

    ~EditorFixture() override { dravik::ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto")); }

    // A set of the project at the group address with one module per type; each module answers on the bus with id
    // 0x100 * address + i, a display keeping group names. Without units, the modules take the ids of units an
    // earlier call put on the bus.
    dravik::TModuleSet* AddFieldSet(const QString& name, uint8_t address, std::initializer_list<int32_t> types,
                                    bool addUnits = true)
    {
        dravik::TModuleSet* set = AddSet(name, address);
        uint64_t id = 0x100u * address;
        for (int32_t type : types) {
            peers::BusUnit unit = TableUnit(type, address, id);
            if (type == kDisplayType)
                unit.display();
            if (addUnits)
                Bus().addUnit(unit);
            set->AddModule(NewModule(type, false, id));
            ++id;
        }
        return set;
    }

    // Waits, bounded, for the running variables loop to finish its first pass over every set.
    static bool WaitForFirstPass()
    {
        return testsupport::waitFor([] {
            return dravik::ModuleSets.CommThread.load() && dravik::ModuleSets.LoopFirstPass.load() == 0;
        });
    }

    static bool LoopRunning() { return dravik::ModuleSets.CommThread.load() != nullptr; }

    // A module variable's registers as the simulated module holds them.
    QList<uint16_t> FieldRegisters(const dravik::TModule* module, const QString& variable)
    {
        const dravik::TVariable* v = module->FindVariable(variable);
        const uint32_t reg = v->Spec->Register;
        const int words = std::max(1, int(dravik::FormatValueSize(v->Spec->Format) / 2));
        const peers::BusArea area = dravik::RegisterAreaOf(reg) == dravik::raInputRegisters
                                        ? peers::BusArea::Input
                                        : peers::BusArea::Holding;
        return Bus().values(module->IdCode, area, uint16_t(dravik::RegisterAddressOf(reg)), words);
    }
};
