/*
 * Describes Nikon NRW, which has a reader of its own apart from the NEF one.
 */
#include "formats/imageio/KsRawReader_NRW.h"

KsRawReader_NRW::KsRawReader_NRW() : KsRawReader("KSRaw NRW reader", "Nikon NRW (*.nrw)", {QStringLiteral("nrw")}) {}

KsFileReaderRef KsRawReader_NRW::clone() const { return KsFileReaderRef(new KsRawReader_NRW); }
