/*
 * Passes the Phase One strings to the base, which holds them for each new clone.
 */
#include "formats/imageio/KsRawReader_IIQ.h"

KsRawReader_IIQ::KsRawReader_IIQ() : KsRawReader("KSRaw IIQ raw reader", "Phase One raw (*.iiq)", {QStringLiteral("iiq")}) {}

KsFileReaderRef KsRawReader_IIQ::clone() const { return KsFileReaderRef(new KsRawReader_IIQ); }
