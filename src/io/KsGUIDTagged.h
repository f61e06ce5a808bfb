#pragma once

#include "core/KsGUID.h"

class KsByteStream;

// The tagged binary form of a GUID: object type 10022, version 1, one
// item with tag 1 holding the four words as an unsigned 32-bit array.
// Reading skips other tags and leaves the GUID unchanged without tag 1.
KsByteStream& operator<<(KsByteStream& stream, const KsGUID& guid);
KsByteStream& operator>>(KsByteStream& stream, KsGUID& guid);
