#include "tolvane/field/MeasureGroups.h"

#include "tolvane/field/Gateways.h"
#include "tolvane/field/Loads.h"

TMeasureGroups::TMeasureGroups(TGateways& gateways, const TLoads& loads) : m_gateways(gateways), m_loads(loads) {}

TMeasureGroups::~TMeasureGroups() = default;
