#pragma once

#include "dravik/field/ModModels.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "tests/dravik/field/CommFixture.h"
#include "tests/dravik/field/TestCatalogue.h"

#include <QStringList>

#include <initializer_list>

// The program's catalogue with one model per model type of the tables (object code 0x1000 + type, model code the
// type), and an empty project; both reset before and after each case, OfflineEditing cleared.
class ModuleFixture : public CommLogFixture {
protected:
    ModuleFixture() { Reset(); LoadCatalogue(); }
    ~ModuleFixture() override { Reset(); }

    static void LoadCatalogue() { LoadTestCatalogue(); }

    static void Reset()
    {
        using dravik::ModuleSets;
        ModuleSets.CloseWriteSlot();
        ModuleSets.WriteTakeBound = dravik::TModuleSets::kWriteTakeBound;
        ModuleSets.ClearLinks();
        while (!ModuleSets.Sets.empty())
            ModuleSets.DeleteSet(ModuleSets.Sets.back());
        ModuleSets.Modified = false;
        ModuleSets.ProjectLoaded = false;
        ModuleSets.InterfaceAddress = 0;
        ModuleSets.InterfaceModel = nullptr;
        ModuleSets.AdvancedAddressing = false;
        ModuleSets.FieldLinksRead = false;
        ModuleSets.DisplayAddress = 255;
        ModuleSets.DisplayObjectCode = 0;
        dravik::ModuleModels.Clear();
        dravik::OfflineEditing = false;
    }

    // A module of the type's catalogue model (none for a type the catalogue lacks), not in any set.
    static dravik::TModule* NewModule(int32_t type, bool defaults = false, uint64_t id = 0)
    {
        auto* module = new dravik::TModule;
        module->SetModel(dravik::ModuleModels.FindByType(type), defaults);
        module->IdCode = id;
        return module;
    }

    // A set at the address, added to the project, with a module of each type.
    static dravik::TModuleSet* AddSet(const QString& name, uint8_t address, std::initializer_list<int32_t> types = {})
    {
        auto* set = new dravik::TModuleSet;
        set->Name = name;
        set->Address = address;
        for (int32_t type : types)
            set->AddModule(NewModule(type));
        dravik::ModuleSets.AddSet(set);
        return set;
    }
};
