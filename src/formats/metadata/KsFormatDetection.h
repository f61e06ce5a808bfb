#pragma once

#include "formats/metadata/KsFileFormat.h"

class KsByteStream;

// The format record detection gives a stream, for callers that need only
// the record and not the parser (the raw-file predicate). Recognises the
// TIFF containers that carry raw data under a ".tif" name (Canon CR2 and
// Phase One IIQ); an empty record when the stream is neither. The stream
// is rewound first; a stream too short for a header is no match.
KsFileFormat detectFileFormat(KsByteStream& stream, const QString& suffix);
