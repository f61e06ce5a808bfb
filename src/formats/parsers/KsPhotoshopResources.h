#pragma once

#include <QByteArray>

class KsMetadata;

// What readPhotoshopResources takes from the resource blocks.
enum KsPhotoshopFlags {
    KsPhotoshopIptc = 1,      // 0x0404 IPTC-NAA to the IIM reader
    KsPhotoshopDigest = 2,    // 0x0425 stored IPTC digest
    KsPhotoshopThumbnail = 4, // 0x040C JPEG thumbnail
};

// Walks the Photoshop image-resource blocks ("8BIM", id, padded Pascal
// name, size, padded data) of a JPEG's Photoshop segment or a TIFF's tag
// 34377. A damaged resource ends only itself: its problem is noted in the
// record's errors and the walk stops at the first header that does not
// fit, keeping what was read.
void readPhotoshopResources(const QByteArray& block, KsMetadata& metadata, int flags);
