#pragma once

#include "formats/lensdb/KsLensDB.h"

// The lens table of Leica cameras, keyed by lens code and sub-code ("6 0").
// A key without a row of its own falls back to its lens code alone.
class KsLensDB_Leica : public KsLensDB
{
public:
    KsLensDB_Leica();
    ~KsLensDB_Leica() override;

    // The row of "code sub-code", else the row of the code alone.
    QList<Lens> lookup(const QString& key) const override;
};
