#include "tolvane/shell/SensorIcons.h"

#include "shared/ui/ListBox.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"

namespace {

const char16_t* CommIcon(const TSensor& device)
{
    const TGateway* gateway = device.gateway;
    if (!device.sampled || !gateway || !gateway->sampled)
        return u"IconCommunicationOff";
    const int gatewayState = gateway->commState;
    const int deviceState = device.commState;
    if (gatewayState == 1 && deviceState == 1) {
        const int config = device.configState;
        if (config == 1)
            return u"IconCommunicationOk";
        if (config == 2)
            return u"IconConfigurationKo";
    }
    if (deviceState == 2 || gatewayState == 2)
        return u"IconCommunicationKo";
    return nullptr;
}

const char16_t* BreakerIcon(const TSensor& device)
{
    const TVariable* state = device.GetVariable(QStringLiteral("State"));
    if (!state || !state->valid)
        return nullptr;
    switch (state->GetInt()) {
    case 0:
        return u"IconBreakerOpened";
    case 1:
        return u"IconBreakerClosed";
    case 2:
        return u"IconBreakerTripped";
    default:
        return nullptr;
    }
}

int ShowIcon(ui::ListBoxItem& item, const QString& binding, const char16_t* icon)
{
    QWidget* part = item.FindBinding(binding);
    if (!part)
        return 0;
    if (part->isHidden() == (icon != nullptr))
        part->setVisible(icon != nullptr);
    return icon && item.SetBindingStyle(binding, QString::fromUtf16(icon)) ? 1 : 0;
}

} // namespace

int UpdateSensorIcons(ui::ListBoxItem& item)
{
    const auto* device = ui::TagObject<const TSensor>(&item);
    if (!device)
        return 0;
    static const QString comm = QStringLiteral("commstatus");
    static const QString breaker = QStringLiteral("breakerstate");
    return ShowIcon(item, comm, CommIcon(*device)) + ShowIcon(item, breaker, BreakerIcon(*device));
}
