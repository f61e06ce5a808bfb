/*
 * Hands out one shared lens table that holds no rows.
 */
#include "formats/lensdb/KsLensDB_Null.h"

KsLensDB_Null::KsLensDB_Null() = default;

KsLensDB_Null::~KsLensDB_Null() = default;

KsLensDB_Null& KsLensDB_Null::instance()
{
    static KsLensDB_Null table;
    return table;
}
