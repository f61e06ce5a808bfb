/*
 * Supplies the Samsung strings, with the single extension srw, and clones by building anew.
 */
#include "formats/imageio/KsRawReader_Samsung.h"

KsRawReader_Samsung::KsRawReader_Samsung() : KsRawReader("Samsung raw reader", "Samsung raw (*.srw)", {QStringLiteral("srw")}) {}

KsFileReaderRef KsRawReader_Samsung::clone() const { return KsFileReaderRef(new KsRawReader_Samsung); }
