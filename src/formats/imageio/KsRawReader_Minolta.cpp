/*
 * Sets the Minolta strings once at construction; a clone gets them by running the same
 * constructor.
 */
#include "formats/imageio/KsRawReader_Minolta.h"

KsRawReader_Minolta::KsRawReader_Minolta() : KsRawReader("KSRaw Minolta raw reader", "Minolta raw (*.mrw)", {QStringLiteral("mrw")}) {}

KsFileReaderRef KsRawReader_Minolta::clone() const { return KsFileReaderRef(new KsRawReader_Minolta); }
