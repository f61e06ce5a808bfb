#include "bridge/protocol/KsbTranSharedData.h"

KsbTranSharedData::~KsbTranSharedData() = default;
