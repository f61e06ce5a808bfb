#pragma once

#include <QString>

class KsMetadata;
class KsTiffIFD;
struct KsTiffContext;
struct KsTiffEntry;

// Finds the directory of a maker note by the camera make and the note's
// own header (its base, byte order and start), reads it bounds-checked
// and hands it to the reader of its make.
class KsMakernoteReader
{
public:
    static void read(const KsTiffContext& parent, const KsTiffEntry& entry, KsMetadata& metadata);
    // The speed a camera shows for a computed one: on the third-stop scale
    // its nominal value (125, not 126), else the rounded speed.
    static int nominalIso(double speed);

private:
    static void dispatch(const QString& make, const KsTiffIFD& ifd, KsMetadata& metadata);
};
