#pragma once

#include "shared/SwUpdatr.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace skarvo {

// A product of the installation that the agent keeps up to date: its name (as its own resource library names it)
// and its key under the company's machine values.
struct TManagedProduct {
    QString name;
    QString data;
};

// The update agent's variant of the update thread: each cycle walks the managed products, gathers each one's data
// from its installation into the product entry and runs the engine's repository scan, server check and
// completion for it; a summary notice heads the cycle's notices when no installer is ready or the last server
// check failed. The agent's own identity (SetProgram) names the log headers, the server requests and the sender
// of every notice; its repositoryDir is the agent's application-data folder, where its own log lives.
class TSkarvoUpdaterThread final : public TSoftwareUpdaterThread {
public:
    TSkarvoUpdaterThread() = default;
    ~TSkarvoUpdaterThread() override;

    // Before start(); fixed afterwards.
    void SetManagedProducts(std::vector<TManagedProduct> products) { m_products = std::move(products); }
    const std::vector<TManagedProduct>& ManagedProducts() const { return m_products; }

    // The days of a period menu item's tag: 1 every day, 2 a week, 3 a month; any other tag 0, no periodic check.
    static int CheckPeriodDays(int menuTag);
    static void SetCheckPeriod(TSoftwareUpdaterThread* thread, int menuTag);
    using TSoftwareUpdaterThread::SetCheckPeriod;

    // Fills the product entry from the product's installation (machine values, executable, resource library) and
    // makes its repository folder; logs the outcome into the agent's own log. False when the data is unusable.
    bool GatherProductInfo(const QString& productName, const QString& registryKeyName);

protected:
    void BeginCycle() override;
    void RunCycle(std::int32_t action, std::vector<TUpdateNotification>& records) override;

private:
    void RunProduct(const TManagedProduct& product, std::int32_t action, std::vector<TUpdateNotification>& records);

    std::vector<TManagedProduct> m_products;
};

// The executable of an install folder: the first regular file, in name order, that its owner may run and whose
// name has no extension; empty when there is none.
QString FindProductExecutable(const QString& installDir);

} // namespace skarvo
