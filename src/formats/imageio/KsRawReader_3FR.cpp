/*
 * Gives the shared raw reader its Hasselblad strings; a clone is built afresh, copying nothing.
 */
#include "formats/imageio/KsRawReader_3FR.h"

KsRawReader_3FR::KsRawReader_3FR() : KsRawReader("KSRaw Hasselblad 3FR reader", "Hasselblad raw (*.3fr)", {QStringLiteral("3fr")}) {}

KsFileReaderRef KsRawReader_3FR::clone() const { return KsFileReaderRef(new KsRawReader_3FR); }
