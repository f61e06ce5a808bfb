/*
 * Hands the base the Olympus strings; the caller of clone() receives a separately built reader.
 */
#include "formats/imageio/KsRawReader_Olympus.h"

KsRawReader_Olympus::KsRawReader_Olympus() : KsRawReader("KSRaw Olympus raw reader", "Olympus raw (*.orf)", {QStringLiteral("orf")}) {}

KsFileReaderRef KsRawReader_Olympus::clone() const { return KsFileReaderRef(new KsRawReader_Olympus); }
