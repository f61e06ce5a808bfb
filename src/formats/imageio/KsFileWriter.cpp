/*
 * Anchors the writer base class by defining its destructor out of line.
 */
#include "formats/imageio/KsFileWriter.h"

KsFileWriter::~KsFileWriter() = default;
