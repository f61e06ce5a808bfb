/*
 * Puts three Sony extensions under one reader; extension(i) gives srf, sr2 and arw for 0, 1 and 2.
 */
#include "formats/imageio/KsRawReader_Sony.h"

KsRawReader_Sony::KsRawReader_Sony() : KsRawReader("KSRaw Sony raw reader", "Sony raw (*.srf *.sr2 *.arw)", {QStringLiteral("srf"), QStringLiteral("sr2"), QStringLiteral("arw")}) {}

KsFileReaderRef KsRawReader_Sony::clone() const { return KsFileReaderRef(new KsRawReader_Sony); }
