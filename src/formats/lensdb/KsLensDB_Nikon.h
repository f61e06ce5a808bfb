#pragma once

#include "formats/lensdb/KsLensDB.h"

// The lens table of Nikon cameras. Rows are written with eight hex bytes
// (lens ID, f-stops, focal range, apertures, MCU version, lens variant)
// and stored under lens ID, f-stops, MCU version and variant. An image key
// that ends in " *" (the maker note lacked some bytes) finds every row of
// its lens ID.
class KsLensDB_Nikon : public KsLensDB
{
public:
    KsLensDB_Nikon();
    ~KsLensDB_Nikon() override;

    // "01 58 02 00" from LensID, LensFStops, LensMCUVersion and
    // LensVariant; ends in " *" at the first absent item, empty without
    // LensID.
    QString lensKey(const KsMeta_aux& aux) const override;
    // 1.4, 1.7 and 2.
    QList<float> teleconverterFactors() const override;
    QList<Lens> lookup(const QString& key) const override;

    // Elements 1, 2, 7 and 8 of an eight-element table key; any other
    // text is logged as malformed and kept whole.
    static QString shortenKey(const QString& tableKey);
};
