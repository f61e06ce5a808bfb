#pragma once

#include "pixel/KsPixel.h"
#include "pixel/KsPixelLCH.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsPixelXYZ.h"
#include "pixel/KsPixelYUV.h"

class KsByteStream;

// The colour records as tagged objects: type ids 10017 (KsPixel), 10018
// (KsPixelXYZ), 10019 (KsPixelLab), 10020 (KsPixelYUV) and 10021
// (KsPixelLCH), version 1, with the fields as one float array under tag 1.
// Reading skips other tags and leaves the record unchanged when tag 1 is
// missing. Data that ends before the object's end tag is an error, and so
// is a tag-1 item that is not a float array or is too short; the record is
// then left unchanged.
KsByteStream& operator<<(KsByteStream& stream, const KsPixel& pixel);
KsByteStream& operator>>(KsByteStream& stream, KsPixel& pixel);
KsByteStream& operator<<(KsByteStream& stream, const KsPixelXYZ& pixel);
KsByteStream& operator>>(KsByteStream& stream, KsPixelXYZ& pixel);
KsByteStream& operator<<(KsByteStream& stream, const KsPixelLab& pixel);
KsByteStream& operator>>(KsByteStream& stream, KsPixelLab& pixel);
KsByteStream& operator<<(KsByteStream& stream, const KsPixelYUV& pixel);
KsByteStream& operator>>(KsByteStream& stream, KsPixelYUV& pixel);
KsByteStream& operator<<(KsByteStream& stream, const KsPixelLCH& pixel);
KsByteStream& operator>>(KsByteStream& stream, KsPixelLCH& pixel);
