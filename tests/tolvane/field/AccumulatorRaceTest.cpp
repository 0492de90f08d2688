/*
 * Checks that a recorder thread adding energy to a measure group and to load 5, while the main
 * thread copies both under their read locks, loses no addition: every copied sum stays within
 * twice the round count, and both final totals equal the round count.
 */
#include "SysDbFixture.h"

#include "tolvane/field/SystemDb.h"

#include <thread>

using namespace tolvane;

namespace {

// The recorder adds under the collections' read locks while a page copies loads and groups: run under
// ThreadSanitizer, nothing may race, and no addition may be lost.
TEST_F(SysDbFixture, AccumulatorsCopiedWhileTheRecorderAdds)
{
    m_app->CmdLineSwitches.nosample = 1;
    QString error;
    ASSERT_TRUE(OpenSystemDatabase(*m_app, error)) << error.toStdString();
    auto group = m_app->MeasureGroups.NewGroup();
    group->name = QStringLiteral("Floor");
    ASSERT_EQ(m_app->MeasureGroups.Insert(group, m_app->SystemDb), QString());
    const int32_t groupId = m_app->MeasureGroups.Get(0)->id;

    constexpr int kRounds = 2000;
    // Each round adds 1.0 for load 5 to the group and to the load itself, so after 2000 rounds
    // both totals reach kRounds.
    std::thread recorder([&] {
        for (int i = 0; i < kRounds; ++i) {
            m_app->MeasureGroups.AddEnergy({groupId, 0, 0, 0, 0}, 5, 1.0, 0);
            m_app->Loads.AddEnergy(5, 1.0, 0);
        }
    });
    double seen = 0.0;
    for (int i = 0; i < kRounds; ++i) {
        // Both guards stay held until the sum is taken, so each copy is made under its
        // collection's read lock.
        platform::ReadLockGuard groupsGuard(m_app->MeasureGroups.lock);
        const TMeasureGroup groupCopy = *m_app->MeasureGroups.FindById(groupId);
        platform::ReadLockGuard loadsGuard(m_app->Loads.lock);
        const TLoad loadCopy = *m_app->Loads.FindById(5);
        seen = std::max(seen, groupCopy.QuarterTotals()[0] + loadCopy.Energy(0));
    }
    recorder.join();
    // Neither term of a copied sum can exceed kRounds, so the sum can never pass 2 * kRounds.
    EXPECT_LE(seen, 2.0 * kRounds);
    EXPECT_DOUBLE_EQ(m_app->MeasureGroups.FindById(groupId)->Energies(0).at(5), kRounds);
    EXPECT_DOUBLE_EQ(m_app->Loads.FindById(5)->Energy(0), kRounds);
}

} // namespace
