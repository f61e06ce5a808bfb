/*
 * Puts Panasonic and Leica files under one reader; extension(i) returns raw, rw2 and rwl in the
 * order listed here.
 */
#include "formats/imageio/KsRawReader_Panasonic.h"

KsRawReader_Panasonic::KsRawReader_Panasonic() : KsRawReader("KSRaw Panasonic raw reader", "Panasonic/Leica raw (*.raw *.rw2 *.rwl)", {QStringLiteral("raw"), QStringLiteral("rw2"), QStringLiteral("rwl")}) {}

KsFileReaderRef KsRawReader_Panasonic::clone() const { return KsFileReaderRef(new KsRawReader_Panasonic); }
