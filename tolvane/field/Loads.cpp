#include "tolvane/field/Loads.h"

#include "tolvane/field/Gateways.h"
#include "tolvane/field/MeasureGroups.h"

TLoads::TLoads(TGateways& gateways, TMeasureGroups& groups) : m_gateways(gateways), m_groups(groups) {}

TLoads::~TLoads() = default;
