#pragma once

#include "params/KsSmartPresetMgr.h"

class KsMetadata;

// What the trained-preset stores need of an image, taken from its metadata
// record: the format key, the normalised display make and model, the
// normalised first lens candidate, the focal length, f-number, focus
// distance and ISO. Without a record (null) every name is empty and every
// optical value unknown (NaN), so a lookup finds no key and reports the
// poorest quality. Unset, non-finite or non-positive optical values stay
// unknown, except an infinite focus distance.
KsSmartPresetMgr::ImageInfo ksSmartPresetInfo(const KsMetadata* metadata);
