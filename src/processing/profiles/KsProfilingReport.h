#pragma once

#include "processing/profiles/KsProfileDataSet.h"

#include <QString>

// Orders the data sets by ascending exposure: a selection sort that
// exchanges only on a strictly smaller exposure (not stable).
void ksSortByExposure(KsProfileDataSetList& sets);

// The fitted values of the data sets as an HTML table, one column per
// data set in exposure order, in stops or raw levels with a units column.
QString ksProfilingReport(KsProfileDataSetList sets);
