#pragma once

#include "formats/lensdb/KsLensDB.h"

// The lens table of Olympus cameras, keyed by the three-group lens type the
// maker note records ("0 01 00"). Exact lookup, no teleconverter factors.
class KsLensDB_Olympus : public KsLensDB
{
public:
    KsLensDB_Olympus();
    ~KsLensDB_Olympus() override;
};
