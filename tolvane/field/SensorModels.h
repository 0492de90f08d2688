#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace tolvane {

class TSensor;

// One row of the device model table.
struct TSensorModel {
    int32_t code = 0;
    int32_t classType = 0;
    QString displayName;
    QString modelName;
    int32_t column7 = 0;
    int32_t channelCount = 0;  // 0: a counter model (the meter behind one concentrator channel)
    bool isConcentrator = false;
    int32_t measureType = 0;   // 0 electricity, 1 gas, 2 water; negative none
    uint32_t optionFlags = 0;  // bit 0 supply side, bit 1 interface address, bit 2 register settings
    QObject* maintenanceForm = nullptr;    // not owned
    QObject* configurationForm = nullptr;  // not owned
};

// The device model table: filled on the main thread at start-up, read without a lock afterwards.
class TSensorModels {
public:
    // Finds an application form by name without regard to case; null when there is none.
    using FormFinder = std::function<QObject*(const QString& formName)>;

    TSensorModels() = default;
    TSensorModels(const TSensorModels&) = delete;
    TSensorModels& operator=(const TSensorModels&) = delete;

    // The forms that later Load calls link their rows to; without a finder every form pointer stays null.
    void SetFormFinder(FormFinder finder);

    // Appends one model per line; a line with fewer than 7 fields throws std::runtime_error naming the line,
    // and the rows before it stay.
    void Load(const QString& text, int32_t base);
    // Forgets every row (tests that link rows to forms of their own start from an empty table).
    void Clear();

    int Count() const;
    const TSensorModel* Get(int index) const;
    const TSensorModel* FindDeviceModel(int32_t code) const;
    const TSensorModel* FindCounterModel(int32_t code) const;
    const TSensorModel* FindDeviceModelByType(int32_t classType) const;
    const TSensorModel* FindCounterModelByType(int32_t classType) const;

private:
    std::vector<std::unique_ptr<TSensorModel>> m_models;
    FormFinder m_findForm;
};

// The program's one model table.
extern TSensorModels SensorModels;

// A new device of the family class of the device model with that code, or null when there is no such model or
// its class type has no family. The caller owns the result.
TSensor* CreateSensor(const QString& name, uint8_t unitId, int32_t model, int32_t id, int32_t channel = 0,
                      int32_t counterId = -1);

} // namespace tolvane
