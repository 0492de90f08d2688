#pragma once

// The live and grid views on the simulated module bus: sets of table modules declared in a line each, their values
// set in the simulator, the pages opened from the menu as the user does.

#include "tests/dravik/app/DravikFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/RefreshUntil.h"

#include "dravik/app/View.h"
#include "shared/ui/ListBox.h"
#include "dravik/field/ModelTables.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"

#include <QCoreApplication>

#include <cstring>

class LiveViewFixture : public DravikFixture {
protected:
    void SetUp() override
    {
        CreateForms();
        ShowMainWindow();
        // The start-up loaded the shipped catalogue: the sets here are made of the test one's models.
        dravik::ModuleModels.Clear();
        LoadCatalogue();
        dravik::ModuleSets.InterfaceAddress = 248;
        Bus();
        view = qobject_cast<dravik::TViewForm*>(ui::FindForm(dravik::kViewFormName));
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override { dravik::ModuleSets.VariablesLoop(false, 0, 0, QString()); }

    // A module of the type in the set at the address (made when missing), answering on the bus as id.
    dravik::TModule* Unit(uint8_t address, int32_t type, uint64_t id)
    {
        Bus().addUnit(TableUnit(type, address, id));
        dravik::TModuleSet* set = dravik::ModuleSets.FindSetByAddress(address);
        if (!set)
            set = AddSet(QStringLiteral("Set %1").arg(address), address);
        dravik::TModule* module = NewModule(type, false, id);
        set->AddModule(module);
        return module;
    }

    static const dravik::TVariableSpec& Spec(int32_t type, const char* name)
    {
        uint32_t count = 0;
        const dravik::TVariableSpec* table = dravik::GetVariableTable(type, count);
        for (uint32_t i = 0; i < count; ++i)
            if (std::strcmp(table[i].Name, name) == 0)
                return table[i];
        ADD_FAILURE() << "type " << type << " has no " << name;
        return table[0];
    }

    static peers::BusArea AreaOf(uint32_t reg)
    {
        switch (dravik::RegisterAreaOf(reg)) {
        case dravik::raCoils: return peers::BusArea::Coils;
        case dravik::raDiscreteInputs: return peers::BusArea::DiscreteInputs;
        case dravik::raInputRegisters: return peers::BusArea::Input;
        default: return peers::BusArea::Holding;
        }
    }

    // The value of a module variable in the simulator: a bit, or the first register of a register variable.
    void SetValue(uint64_t id, int32_t type, const char* name, uint16_t value)
    {
        const dravik::TVariableSpec& spec = Spec(type, name);
        Bus().setValues(id, AreaOf(spec.Register), dravik::RegisterAddressOf(spec.Register), {value});
    }
    uint16_t Value(uint64_t id, int32_t type, const char* name)
    {
        const dravik::TVariableSpec& spec = Spec(type, name);
        return Bus().values(id, AreaOf(spec.Register), dravik::RegisterAddressOf(spec.Register), 1).value(0);
    }

    // Requests on the wire to the set's group that read or write the variable's register with the function.
    int Requests(uint8_t group, int32_t type, const char* name, int function)
    {
        const uint16_t address = dravik::RegisterAddressOf(Spec(type, name).Register);
        int n = 0;
        for (const peers::BusRequest& r : Bus().requests()) {
            const QByteArray& pdu = r.tunnel ? r.inner : r.pdu;
            n += (r.tunnel ? r.group : r.slave) == group && pdu.size() >= 3 && uint8_t(pdu[0]) == function &&
                         (uint8_t(pdu[1]) << 8 | uint8_t(pdu[2])) == address
                     ? 1
                     : 0;
        }
        return n;
    }

    // Opens the live view as the menu's View button does.
    void OpenView()
    {
        menu->UpdateButtons();
        Click(menu->ViewButton);
        ASSERT_EQ(mainForm->currentPage, view);
    }

    // The live view refreshed until done holds (values come from the loop thread).
    bool ViewUntil(const std::function<bool()>& done)
    {
        return RefreshUntil([this] { view->UpdateTimerTimer(); }, done);
    }

    static dravik::TVariable* Variable(dravik::TModule* module, const char* name)
    {
        return module->FindVariable(QString::fromLatin1(name));
    }
    static bool Valid(dravik::TModule* module, const char* name)
    {
        const dravik::TVariable* v = Variable(module, name);
        return v && v->ReadState.load() == 1 && v->Valid.load();
    }

    // The poll masks of every module of the project, set by set.
    static QList<QList<uint32_t>> Masks()
    {
        QList<QList<uint32_t>> masks;
        for (const dravik::TModuleSet* set : dravik::ModuleSets.Sets) {
            QList<uint32_t> row;
            for (const dravik::TModule* module : set->Modules)
                row.append(module->PollMask.load());
            masks.append(row);
        }
        return masks;
    }

    QStringList ListedNames() const
    {
        QStringList names;
        for (int i = 0; i < view->ListBox->Count(); ++i)
            names << view->ListBox->ItemAt(i)->Text();
        return names;
    }

    dravik::TViewForm* view = nullptr;
};
