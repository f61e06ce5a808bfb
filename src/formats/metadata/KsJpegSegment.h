#pragma once

#include <QByteArray>

#include <cstdint>

// One APPn segment of the source JPEG file (the Exif segment), kept so a
// rendered JPEG can carry it.
class KsJpegSegment
{
public:
    bool hasData() const { return !data.isEmpty(); }

    int16_t marker = 0;
    uint32_t offset = 0; // of the segment data in the source stream
    QByteArray data;
    bool fromSidecar = false;    // taken over from a sidecar by the merge
    bool holdsMakernote = false; // the EXIF data carries a MakerNote tag
};
