/*
 * Supplies what a reader inherits unless it overrides it: not raw, no companion file.
 */
#include "formats/imageio/KsFileReader.h"

KsFileReader::~KsFileReader() = default;

bool KsFileReader::isRaw() const { return false; }

QString KsFileReader::companionFile(const QString&) const { return QString(); }
