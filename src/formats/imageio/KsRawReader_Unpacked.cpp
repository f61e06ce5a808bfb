/*
 * Sets the strings of the unpacked raw entry; a clone is default-built, not copied.
 */
#include "formats/imageio/KsRawReader_Unpacked.h"

KsRawReader_Unpacked::KsRawReader_Unpacked() : KsRawReader("KSRaw unpacked RAW reader", "Unpacked (*.raw)", {QStringLiteral("QCOM")}) {}

KsFileReaderRef KsRawReader_Unpacked::clone() const { return KsFileReaderRef(new KsRawReader_Unpacked); }
