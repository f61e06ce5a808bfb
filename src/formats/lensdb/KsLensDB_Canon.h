#pragma once

#include "formats/lensdb/KsLensDB.h"

// The lens table of Canon cameras, keyed by the lens-type number of the
// camera settings as decimal text. Rows for Canon's own lens and
// teleconverter combinations are rows like any other.
class KsLensDB_Canon : public KsLensDB
{
public:
    KsLensDB_Canon();
    ~KsLensDB_Canon() override;

    // 1.4 then 2.
    QList<float> teleconverterFactors() const override;
};
