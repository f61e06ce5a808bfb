/*
 * Supplies the Pentax strings; cloning repeats the default construction, since the object holds
 * nothing else.
 */
#include "formats/imageio/KsRawReader_Pentax.h"

KsRawReader_Pentax::KsRawReader_Pentax() : KsRawReader("KSRaw Pentax raw reader", "Pentax raw (*.pef)", {QStringLiteral("pef")}) {}

KsFileReaderRef KsRawReader_Pentax::clone() const { return KsFileReaderRef(new KsRawReader_Pentax); }
