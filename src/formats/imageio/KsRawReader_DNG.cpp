/*
 * Identifies DNG files only; KsRawReader::openRaw is what refuses X-Trans and linear layouts.
 */
#include "formats/imageio/KsRawReader_DNG.h"

KsRawReader_DNG::KsRawReader_DNG() : KsRawReader("KSRaw DNG reader", "Adobe DNG Raw (*.dng)", {QStringLiteral("dng")}) {}

KsFileReaderRef KsRawReader_DNG::clone() const { return KsFileReaderRef(new KsRawReader_DNG); }
