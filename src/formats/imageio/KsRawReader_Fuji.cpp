/*
 * Identifies RAF files only; KsRawReader picks the decoder from the recorded make and model.
 */
#include "formats/imageio/KsRawReader_Fuji.h"

KsRawReader_Fuji::KsRawReader_Fuji() : KsRawReader("KSRaw Fuji RAF reader", "Fuji raw (*.raf)", {QStringLiteral("raf")}) {}

KsFileReaderRef KsRawReader_Fuji::clone() const { return KsFileReaderRef(new KsRawReader_Fuji); }
