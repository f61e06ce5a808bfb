#pragma once

#include <QString>

// What kind of file a suffix, a format name or a path names. Every part of
// the program asks these, not the reader registry. Each set is filled once
// from the format table on first use; after that a question is one hash
// look-up. Any thread may ask. Only isRawFile can throw.

// A raw file suffix (no dot), in any letter case.
bool isRawSuffix(const QString& suffix);
// A raw format name, as KsFileFormat::name or a record's format key holds.
bool isRawFormat(const QString& name);
// "thm", "xmp" or "xip" in any letter case.
bool isSidecarSuffix(const QString& suffix);
// A suffix some reader of the program opens (sidecars excluded).
bool isReadableSuffix(const QString& suffix);
// A suffix the program lists as an image: the readable ones and the
// common image kinds it cannot open.
bool isImageSuffix(const QString& suffix);
// True for a path with a raw suffix, and for a ".tif"/".tiff" file that
// holds a Canon CR2 or Phase One IIQ container (the file is opened for
// those only; a missing file then throws KsEx "Error opening ...").
bool isRawFile(const QString& path);
