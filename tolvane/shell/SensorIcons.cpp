/*
 * Picks the communication and breaker icons of a sensor list entry from the sensor and its
 * gateway, then shows, hides or restyles the entry's two bound parts. Each picker returns a
 * pointer to one of the shared style names, or null. ShowIcon turns null into a hidden part and a
 * name into a style change, and the two counts are added.
 */
#include "tolvane/shell/SensorIcons.h"

#include "shared/ui/ListBox.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"

namespace tolvane {

namespace {

// The icon styles, made once: the pass runs every second over every entry.
const QString kCommOff = QStringLiteral("IconCommunicationOff");
const QString kCommOk = QStringLiteral("IconCommunicationOk");
const QString kConfigKo = QStringLiteral("IconConfigurationKo");
const QString kCommKo = QStringLiteral("IconCommunicationKo");
const QString kBreakerIcons[] = {QStringLiteral("IconBreakerOpened"), QStringLiteral("IconBreakerClosed"),
                                 QStringLiteral("IconBreakerTripped")};
const QString kState = QStringLiteral("State");
const QString kCommBinding = QStringLiteral("commstatus");
const QString kBreakerBinding = QStringLiteral("breakerstate");

// Null: no icon applies, the binding is hidden.
const QString* CommIcon(const TSensor& device)
{
    const TGateway* gateway = device.gateway;
    // A missing gateway, or an unsampled device or gateway, shows communication off before any
    // state is read.
    if (!device.sampled || !gateway || !gateway->sampled)
        return &kCommOff;
    const int gatewayState = gateway->commState;
    const int deviceState = device.commState;
    // With both states 1, config 1 gives the Ok icon and config 2 the configuration icon. Any
    // other config falls through; neither state is 2 then, so the icon hides.
    if (gatewayState == 1 && deviceState == 1) {
        const int config = device.configState;
        if (config == 1)
            return &kCommOk;
        if (config == 2)
            return &kConfigKo;
    }
    // A state of 2 on either side shows the communication fault icon. Any other mix, for example
    // gateway 1 with device 0, hides the icon.
    if (deviceState == 2 || gatewayState == 2)
        return &kCommKo;
    return nullptr;
}

const QString* BreakerIcon(const TSensor& device)
{
    const TVariable* state = device.GetVariable(kState);
    // A missing or invalid State variable hides the breaker icon.
    if (!state || !state->valid)
        return nullptr;
    const int value = state->GetInt();
    // The value indexes the three breaker styles; for example, 1 picks IconBreakerClosed. Values
    // outside 0..2 hide the icon.
    return value >= 0 && value <= 2 ? &kBreakerIcons[value] : nullptr;
}

int ShowIcon(ui::ListBoxItem& item, const QString& binding, const QString* icon)
{
    QWidget* part = item.FindBinding(binding);
    // An entry whose style has no such binding is left alone and counts 0.
    if (!part)
        return 0;
    // Visibility is written only when it differs, so the pass leaves unchanged parts untouched.
    if (part->isHidden() == (icon != nullptr))
        part->setVisible(icon != nullptr);
    // A hidden part counts 0. A shown one counts 1 only when SetBindingStyle reports that it
    // applied the style.
    return icon && item.SetBindingStyle(binding, *icon) ? 1 : 0;
}

} // namespace

int UpdateSensorIcons(ui::ListBoxItem& item)
{
    // Entries whose tag holds no TSensor are skipped and count 0.
    const auto* device = ui::TagObject<const TSensor>(&item);
    if (!device)
        return 0;
    return ShowIcon(item, kCommBinding, CommIcon(*device)) + ShowIcon(item, kBreakerBinding, BreakerIcon(*device));
}

} // namespace tolvane
