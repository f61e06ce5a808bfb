/*
 * Fixes the strings that identify Canon CR2; clone() makes a new default-built reader.
 */
#include "formats/imageio/KsRawReader_CR2.h"

KsRawReader_CR2::KsRawReader_CR2() : KsRawReader("KSRaw CR2 reader", "Canon CR2 (*.cr2)", {QStringLiteral("cr2")}) {}

KsFileReaderRef KsRawReader_CR2::clone() const { return KsFileReaderRef(new KsRawReader_CR2); }
