/*
 * Puts three Kodak extensions under one reader; the white-balance fallback depends on the recorded
 * make, not on this class.
 */
#include "formats/imageio/KsRawReader_Kodak.h"

KsRawReader_Kodak::KsRawReader_Kodak() : KsRawReader("KSRaw Kodak raw reader", "Kodak raw (*.k25 *.kdc *.dcr)", {QStringLiteral("k25"), QStringLiteral("kdc"), QStringLiteral("dcr")}) {}

KsFileReaderRef KsRawReader_Kodak::clone() const { return KsFileReaderRef(new KsRawReader_Kodak); }
