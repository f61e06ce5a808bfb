#include "plugins/common/PsFilterData.h"

PsFilterData::~PsFilterData() = default;
