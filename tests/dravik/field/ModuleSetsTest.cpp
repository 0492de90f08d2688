/*
 * Tests the project-wide set registry, ModuleSets, through the shared ModuleFixture: default names
 * and free addresses for new sets, lookups by name, address and id, the Modified flag, link
 * bookkeeping when modules or sets are deleted, the combined communication status, copying and
 * ordering, and request queues. Sets are built with the fixture's AddSet. Links are built with the
 * local Link helper, so each one goes through ModuleSets.AddLink, which the tests expect to file
 * it in the project list and on its partner modules. The table-driven name and address tests call
 * Reset before each case so that sets from one case cannot take names or addresses from the next.
 */
#include "tests/dravik/field/ModuleFixture.h"

#include "shared/UiText.h"

#include <algorithm>
#include <functional>

using namespace dravik;

namespace {

// Adds two helpers to the fixture: one builds and registers a link, and one counts how often a
// link sits in a list.
class ModuleSetsTest : public ModuleFixture {
protected:
    // Allocates the link and hands it to ModuleSets.AddLink. The tests expect AddLink to record
    // the link in the project's Links and in the Links of each non-null partner. The action may be
    // null for a link with no target.
    static TModulesLink* Link(TModule* trigger, TModule* action)
    {
        auto* link = new TModulesLink;
        link->Trigger = trigger;
        link->Action = action;
        ModuleSets.AddLink(link);
        return link;
    }
    // Counts occurrences rather than testing membership, because a link whose trigger and action
    // are the same module appears twice in that module's list.
    static int Count(const std::vector<TModulesLink*>& links, const TModulesLink* link)
    {
        return int(std::count(links.begin(), links.end(), link));
    }
};

} // namespace

// NewSetName(12) yields "Group 12" unless that exact name is taken. In that case it uses the first
// free " (n)" suffix, counting from 1. Matching is case-sensitive, and a taken suffixed name on
// its own does not push the base name aside.
TEST_F(ModuleSetsTest, NewSetNames)
{
    struct Case {
        std::vector<const char*> taken;
        const char* name;
    };
    const Case cases[] = {
        {{}, "Group 12"},
        {{"Group 12"}, "Group 12 (1)"},
        {{"Group 12", "Group 12 (1)"}, "Group 12 (2)"},
        {{"Group 12", "Group 12 (1)", "Group 12 (2)"}, "Group 12 (3)"},
        {{"group 12"}, "Group 12"},  // another case is not taken
        {{"Group 12 (1)"}, "Group 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Each taken name gets its own address starting at 1, so only the names can collide.
        uint8_t address = 1;
        for (const char* name : c.taken)
            AddSet(QString::fromUtf8(name), address++);
        EXPECT_EQ(ModuleSets.NewSetName(12), QString::fromLatin1(c.name));
    }
    // A translation that does not fit its arguments falls back to the English default.
    Reset();
    AddSet(QStringLiteral("Gruppe 12"), 1);
    // The source answers only the two name keys and gives the default text for every other key.
    // The translated base name makes "Gruppe 12", which is taken, so the suffixed key is
    // consulted, and its "%s" text is the one that does not fit.
    SetUiTextSource([](const QString&, const QString& key, const QString& defaultText) {
        return key == QLatin1String("DefaultBaseName") ? QStringLiteral("Gruppe %u")
                                                       : key == QLatin1String("DefaultBaseNameN") ? QStringLiteral("%s")
                                                                                                  : defaultText;
    });
    EXPECT_EQ(ModuleSets.NewSetName(12), QStringLiteral("Group 12 (1)"));
    // An empty source restores the built-in texts so that later tests are not translated.
    SetUiTextSource({});
}

// In plain mode, when only addresses up to 19 are taken, the lowest free address from 11 is
// returned: 15 fills a gap, and 20 follows a full 11..19. A taken address above 19 gives one past
// it, so 23 gives 24 and 247 gives 248, while 5 lies below the range and leaves 11. In advanced
// mode the result is one past the highest, wrapping from 255 to 1 and stepping over taken
// addresses, so {1, 2, 255} gives 3.
TEST_F(ModuleSetsTest, NextFreeAddress)
{
    struct Case {
        bool advanced;
        std::vector<uint8_t> addresses;
        uint8_t next;
    };
    const Case cases[] = {
        {false, {}, 11},
        {true, {}, 1},
        {false, {5}, 11},
        {false, {23}, 24},
        {false, {11, 12, 13, 14, 16, 17, 18, 19}, 15},
        {false, {11, 12, 13, 14, 15, 16, 17, 18, 19}, 20},
        {false, {19}, 11},
        {false, {247}, 248},
        {true, {5, 3}, 6},
        {true, {255, 2}, 1},
        {true, {1, 2, 255}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.advanced << " " << int(c.next));
        Reset();
        ModuleSets.AdvancedAddressing = c.advanced;
        for (uint8_t a : c.addresses)
            AddSet(QStringLiteral("S%1").arg(a), a);
        EXPECT_EQ(ModuleSets.NextFreeAddress(), c.next);
    }
}

// FindSetByName is exact. FindSetByNameNoCase folds case, non-ASCII letters included, and returns
// the first match in set order. Address lookups match exactly.
TEST_F(ModuleSetsTest, Lookups)
{
    TModuleSet* first = AddSet(QStringLiteral("Group 11"), 11, {35});
    TModuleSet* second = AddSet(QStringLiteral("Gruppe Äußere"), 12, {22, 35});
    // This set's name differs from the first only in case, to show which set the case-folding
    // lookup returns.
    AddSet(QStringLiteral("group 11"), 13);
    // Only these two modules get codes, so FindModuleById must search the modules of every set to
    // find the second.
    first->Modules[0]->IdCode = 0x10;
    second->Modules[1]->IdCode = 0x20;

    EXPECT_EQ(ModuleSets.FindSetByName(QStringLiteral("Group 11")), first);
    EXPECT_EQ(ModuleSets.FindSetByName(QStringLiteral("GROUP 11")), nullptr);
    EXPECT_EQ(ModuleSets.FindSetByNameNoCase(QStringLiteral("GROUP 11")), first);  // first match wins
    EXPECT_EQ(ModuleSets.FindSetByNameNoCase(QStringLiteral("gruppe äUßERE")), second);
    EXPECT_EQ(ModuleSets.FindSetByNameNoCase(QStringLiteral("Group 1")), nullptr);
    EXPECT_EQ(ModuleSets.FindSetByAddress(12), second);
    EXPECT_EQ(ModuleSets.FindSetByGroupAddress(12), second);
    EXPECT_EQ(ModuleSets.FindSetByAddress(14), nullptr);
    EXPECT_EQ(ModuleSets.FindModuleById(0x20), second->Modules[1]);
    EXPECT_EQ(ModuleSets.FindModuleById(0x30), nullptr);

    // FindModuleByType matches each module's model type. Type 999 has no catalogue entry and also
    // yields null.
    EXPECT_EQ(second->FindModuleByType(35), second->Modules[1]);
    EXPECT_EQ(second->FindModuleByType(30), nullptr);
    EXPECT_EQ(second->FindModuleByType(999), nullptr);  // no such catalogue model
    EXPECT_EQ(second->FindModuleByModel(ModuleModels.FindByType(22)), second->Modules[0]);
    // The set-level FindVariable finds a name in whichever of its modules has it, and null when
    // none does.
    EXPECT_EQ(second->FindVariable(QStringLiteral("Options 1")), second->Modules[0]->FindVariable(QStringLiteral("Options 1")));
    EXPECT_EQ(second->FindVariable(QStringLiteral("I1")), second->Modules[1]->FindVariable(QStringLiteral("I1")));
    EXPECT_EQ(second->FindVariable(QStringLiteral("Nothing")), nullptr);
    // HasFunction is true when a module of the set matches both arguments. With an all-ones mask,
    // the arguments 1 and 5 still find nothing for these two models.
    EXPECT_TRUE(second->HasFunction(0, 0x10));   // type 22's inputs
    EXPECT_TRUE(second->HasFunction(3, 0x1));    // the meter's measures
    EXPECT_FALSE(second->HasFunction(1, 0xFFFFFFFF));
    EXPECT_FALSE(second->HasFunction(5, 0xFFFFFFFF));

    // A set reports the project's interface address rather than an address of its own.
    ModuleSets.InterfaceAddress = 247;
    EXPECT_EQ(second->GetInterfaceAddress(), 247);
    // SetInterfaceModel takes 0x1000 plus a catalogue type, so 0x1000 + 21 selects type 21. A
    // value with no catalogue entry sets the model to null.
    ModuleSets.SetInterfaceModel(0x1000 + 21);
    EXPECT_EQ(ModuleSets.InterfaceModel, ModuleModels.FindByType(21));
    ModuleSets.SetInterfaceModel(0x7777);
    EXPECT_EQ(ModuleSets.InterfaceModel, nullptr);
}

// Each change starts with Modified false. Adding or deleting a set, module or link sets the flag,
// even when the item to delete is not in the project. Clearing links and pure lookups leave it
// false.
TEST_F(ModuleSetsTest, EveryChangeSetsModified)
{
    TModuleSet* set = AddSet(QStringLiteral("A"), 11, {22, 30});
    TModule* a = set->Modules[0];
    TModule* b = set->Modules[1];
    // These objects are never added to the project, so deleting them exercises the absent cases.
    TModuleSet stranger;
    TModule loose;
    TModulesLink looseLink;
    // The cases run in order and build on each other: "delete link" removes the link just added,
    // and the module and set added earlier are deleted later, so the counts at the end match the
    // start.
    const struct {
        const char* what;
        std::function<void()> change;
        bool modifies;
    } cases[] = {
        {"add set", [] { AddSet(QStringLiteral("B"), 12); }, true},
        {"add module", [&] { set->AddModule(NewModule(31)); }, true},
        {"add link", [&] { Link(a, b); }, true},
        {"delete link", [&] { ModuleSets.DeleteLink(ModuleSets.Links.back()); }, true},
        {"delete absent link", [&] { ModuleSets.DeleteLink(&looseLink); }, true},
        {"delete module", [&] { set->DeleteModule(set->Modules.back()); }, true},
        {"delete absent module", [&] { set->DeleteModule(&loose); }, true},
        {"delete set", [] { ModuleSets.DeleteSet(ModuleSets.Sets.back()); }, true},
        {"delete absent set", [&] { ModuleSets.DeleteSet(&stranger); }, true},
        {"clear links", [&] { Link(a, b); ModuleSets.Modified = false; ModuleSets.ClearLinks(); }, false},
        {"lookups", [] { ModuleSets.FindSetByName(QStringLiteral("A")); ModuleSets.NewSetName(3); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleSets.Modified = false;
        const size_t sets = ModuleSets.Sets.size();
        const size_t modules = set->Modules.size();
        c.change();
        EXPECT_EQ(ModuleSets.Modified.load(), c.modifies);
        // Deleting an absent item must leave both the set and module counts unchanged.
        if (QByteArray(c.what).contains("absent")) {
            EXPECT_EQ(ModuleSets.Sets.size(), sets);
            EXPECT_EQ(set->Modules.size(), modules);
        }
    }
    // Only the first set and its two modules remain. "clear links" emptied both the project list
    // and the module's own list.
    EXPECT_EQ(ModuleSets.Sets.size(), 1u);
    EXPECT_EQ(set->Modules.size(), 2u);
    EXPECT_TRUE(ModuleSets.Links.empty());
    EXPECT_TRUE(a->Links.empty());
}

TEST_F(ModuleSetsTest, LinksNeverOutliveTheirModules)
{
    TModuleSet* first = AddSet(QStringLiteral("A"), 11, {22, 31});
    TModuleSet* second = AddSet(QStringLiteral("B"), 12, {33});
    TModule* inputs = first->Modules[0];
    TModule* breaker = first->Modules[1];
    TModule* contacts = second->Modules[0];

    TModulesLink* toBreaker = Link(inputs, breaker);
    TModulesLink* toContacts = Link(inputs, contacts);
    // A link from a module to itself is filed twice in that module's list.
    TModulesLink* self = Link(contacts, contacts);
    TModulesLink* open = Link(breaker, nullptr);
    // A link between two different modules is filed once in each of them.
    EXPECT_EQ(Count(inputs->Links, toBreaker) + Count(breaker->Links, toBreaker), 2);
    EXPECT_EQ(Count(contacts->Links, self), 2);
    EXPECT_EQ(Count(breaker->Links, open), 1);  // no action: the trigger's list only
    EXPECT_TRUE(first->HasLinks());

    // Deleting a module takes its links from the project and from the partner.
    first->DeleteModule(breaker);
    // Both of the breaker's links leave the project list, including the one with no action.
    EXPECT_EQ(Count(ModuleSets.Links, toBreaker), 0);
    EXPECT_EQ(Count(ModuleSets.Links, open), 0);
    EXPECT_EQ(Count(inputs->Links, toBreaker), 0);
    // The trigger keeps only its link into the other set.
    EXPECT_EQ(inputs->Links, std::vector<TModulesLink*>{toContacts});

    // Deleting a set takes every link of its modules, a module's link to itself included.
    ModuleSets.DeleteSet(second);
    // toContacts and self went with the second set, so no link is left in the project or on the
    // modules.
    EXPECT_TRUE(ModuleSets.Links.empty());
    EXPECT_TRUE(inputs->Links.empty());
    EXPECT_FALSE(first->HasLinks());
}

// GetCommStatus is the highest CommState among the set's modules, and 0 for a set with no modules.
TEST_F(ModuleSetsTest, CommStatusIsTheWorstOfTheModules)
{
    TModuleSet empty;
    EXPECT_EQ(empty.GetCommStatus(), 0);
    TModuleSet* set = AddSet(QStringLiteral("A"), 11, {22, 30, 35});
    const struct {
        int a, b, c, status;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {1, 2, 1, 2}, {0, 0, 2, 2}};
    for (const auto& c : cases) {
        set->Modules[0]->CommState = c.a;
        set->Modules[1]->CommState = c.b;
        set->Modules[2]->CommState = c.c;
        EXPECT_EQ(set->GetCommStatus(), c.status);
    }
}

TEST_F(ModuleSetsTest, DuplicateAndOrder)
{
    TModuleSet* set = AddSet(QStringLiteral("Main"), 21, {35, 22});
    set->Modules[0]->Name = QStringLiteral("Meter");
    set->Modules[1]->FindVariable(QStringLiteral("Options 2"))->Store(2);
    Link(set->Modules[1], set->Modules[0]);
    ModuleSets.Modified = false;

    // Copying keeps the module models, names and stored values. It drops the set name, sets the
    // address to 1, gives each copied module the copy as owner and copies no links.
    auto* copy = new TModuleSet(*set);
    EXPECT_TRUE(copy->Name.isEmpty());
    EXPECT_EQ(copy->Address, 1);
    ASSERT_EQ(copy->Modules.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy->Modules[i], set->Modules[i]);
        EXPECT_EQ(copy->Modules[i]->Model, set->Modules[i]->Model);
        EXPECT_EQ(copy->Modules[i]->Owner, copy);
        EXPECT_TRUE(copy->Modules[i]->Links.empty());
    }
    EXPECT_EQ(copy->Modules[0]->Name, QStringLiteral("Meter"));
    EXPECT_EQ(copy->Modules[1]->FindVariable(QStringLiteral("Options 2"))->GetUInt(), 2u);
    EXPECT_FALSE(copy->HasLinks());
    copy->Name = QStringLiteral("Copy");
    copy->Address = 22;
    // Registering the copy through AddSet sets Modified.
    ModuleSets.AddSet(copy);
    EXPECT_TRUE(ModuleSets.Modified);

    // Sets order by address, so 21 comes before 22.
    EXPECT_LT(CompareModuleSetsByAddress(set, copy), 0);
    EXPECT_GT(CompareModuleSetsByAddress(copy, set), 0);
    EXPECT_EQ(CompareModuleSetsByAddress(set, set), 0);
    // CompareModulesByModelType returns the difference of the model types: 35 minus 22 gives 13.
    EXPECT_EQ(CompareModulesByModelType(set->Modules[0], set->Modules[1]), 13);
    std::vector<TModule*> modules = set->Modules;
    // Sorting on the sign of that difference puts type 22 first.
    std::sort(modules.begin(), modules.end(),
              [](const TModule* a, const TModule* b) { return CompareModulesByModelType(a, b) < 0; });
    EXPECT_EQ(modules.front()->ModelType(), 22);
}

// Push and Pop work first-in first-out. Pop on an empty queue yields std::nullopt, and filling a
// module's queue leaves the set's RequestResult at 0.
TEST_F(ModuleSetsTest, RequestQueuesKeepTheirOrder)
{
    TModuleSet* set = AddSet(QStringLiteral("A"), 11, {22});
    TRequestQueue& queue = set->Modules[0]->Requests;
    for (TExtCommRequest code : {ecLedToggle, ecLedOn, ecLedOff})
        queue.Push(code);
    EXPECT_EQ(queue.Pop(), ecLedToggle);
    EXPECT_EQ(queue.Pop(), ecLedOn);
    EXPECT_FALSE(queue.Empty());
    EXPECT_EQ(queue.Pop(), ecLedOff);
    EXPECT_EQ(queue.Pop(), std::nullopt);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(set->RequestResult, 0u);
}
