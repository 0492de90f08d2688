#pragma once

#include "tolvane/field/Sensor.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <limits>

namespace tolvane {

// Panel meter that reads every public value directly.
class TSensorKelm10Kelm20 : public TSensor {
public:
    TSensorKelm10Kelm20(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    bool SupportsEqCheck() const override;
    int32_t GeneralLayout() const override;
};

// Panel meter with averages, maxima and harmonics, all read directly.
class TSensorKelm40Kelm60 : public TSensor {
public:
    TSensorKelm40Kelm60(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    bool SupportsEqCheck() const override;
    int32_t GeneralLayout() const override;
};

// Single-phase meter whose active power and power factor keep their signs in registers of their own.
class TSensorParvikHesk2 : public TSensor {
public:
    TSensorParvikHesk2(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
    void OnVariableRead(TVariable* variable) override;
};

// Three-phase direct meter: signed powers from magnitude and sign registers.
class TSensorParvikHesk4Pd : public TSensor {
public:
    TSensorParvikHesk4Pd(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
    void OnVariableRead(TVariable* variable) override;
};

// Three-phase transformer meter: powers and energies scaled by the product of the transformer ratios.
class TSensorParvikHesk4Pt : public TSensor {
public:
    TSensorParvikHesk4Pt(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
    void OnVariableRead(TVariable* variable) override;

    // NaN until the ratios have been read; communication thread only.
    double powerScale = std::numeric_limits<double>::quiet_NaN();
    double energyScale = std::numeric_limits<double>::quiet_NaN();
};

// Single-phase meter that reads every public value directly.
class TSensorParvikHesk1 : public TSensor {
public:
    TSensorParvikHesk1(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    int32_t GeneralLayout() const override;
};

// Multifunction meter: ratio-scaled powers and energies, voltage quantities named by the wiring it reports.
class TSensorLumaro : public TSensor {
public:
    TSensorLumaro(const QString& name, uint8_t unitId, int32_t model, int32_t id);

    bool SupportsEqCheck() const override;
    int32_t GeneralLayout() const override;
    bool IsVariableSupported(const TVariable* variable) const override;
    int32_t CheckConfiguration() override;
    void OnVariableRead(TVariable* variable) override;

    // NaN until the ratios have been read; communication thread only.
    double powerScale = std::numeric_limits<double>::quiet_NaN();
    double energyScale = std::numeric_limits<double>::quiet_NaN();
    // Set by the configuration check; pages read them through IsVariableSupported.
    std::atomic<bool> neutral{false};    // wired with a neutral: the "UV" registers carry phase voltages
    std::atomic<bool> harmonics{false};  // the meter measures harmonics
};

} // namespace tolvane
