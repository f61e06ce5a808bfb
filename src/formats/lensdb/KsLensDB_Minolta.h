#pragma once

#include "formats/lensdb/KsLensDB.h"

// The lens table of Minolta, Konica Minolta and Sony cameras, keyed by the
// lens ID as decimal text. Older Minolta lenses stand under the five-digit
// form (10 v + 1) that Sony bodies report.
class KsLensDB_Minolta : public KsLensDB
{
public:
    KsLensDB_Minolta();
    ~KsLensDB_Minolta() override;
};
