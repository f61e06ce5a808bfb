/*
 * Describes Nikon NEF to the base reader; clones are new objects sharing no state.
 */
#include "formats/imageio/KsRawReader_NEF.h"

KsRawReader_NEF::KsRawReader_NEF() : KsRawReader("KSRaw NEF reader", "Nikon raw (*.nef)", {QStringLiteral("nef")}) {}

KsFileReaderRef KsRawReader_NEF::clone() const { return KsFileReaderRef(new KsRawReader_NEF); }
