#pragma once

#include "formats/lensdb/KsLensDB.h"

// The lens table of Pentax and Ricoh cameras, keyed by the two numbers of
// the maker note's lens type ("3 44"). Exact lookup, no teleconverter factors.
class KsLensDB_Pentax : public KsLensDB
{
public:
    KsLensDB_Pentax();
    ~KsLensDB_Pentax() override;
};
