#pragma once

#include "formats/lensdb/KsLensDB.h"

// The table of every make without a table of its own: no rows, no words.
class KsLensDB_Null : public KsLensDB
{
public:
    KsLensDB_Null();
    ~KsLensDB_Null() override;

    // The process-wide instance, built on first use.
    static KsLensDB_Null& instance();
};
