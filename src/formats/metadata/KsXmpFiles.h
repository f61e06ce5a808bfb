#pragma once

#include <QByteArray>
#include <QString>

#include <exempi/xmp.h>

class KsXMP;

// XMP embedded in image files, moved through the toolkit's file handlers,
// and the merge of a JPEG file's extended XMP. Every failure is a KsEx
// naming the file. All of it blocks the calling thread and takes no lock.

// The toolkit's file type for a path's extension: JPEG for "jpg"/"jpeg",
// TIFF for "tif"/"tiff", else unknown (the handler is chosen by content,
// which is also what the toolkit does for every file it opens here).
XmpFileType xmpFileFormatForPath(const QString& path);

// Replaces the destination's packet by the file's (empty for a file
// without XMP).
void readXmpFromFile(KsXMP& destination, const QString& path);

// Puts the whole source packet into the file: up to 13 attempts with a
// pause of 250 ms after each failed one but the last. With safeUpdate the
// toolkit updates a copy of the file beside it, which is then renamed over
// the file in one step: the file is whole under its name at every moment,
// and a failure or a kill leaves the original as it was; every caller
// writing into an original asks for it. Without it the toolkit updates
// the file itself. A close that fails counts as a failed attempt. Copies
// that writers which died left beside the file are removed.
void saveXmpToFile(const KsXMP& source, const QString& path, bool safeUpdate);

// Merges the source into the file's packet (empty values delete), stamps
// xmp:MetadataDate and saves, in a single attempt.
void pasteXmpToFile(const KsXMP& source, const QString& path, bool safeUpdate);

// Parses the main packet into the destination and, when it announces an
// extended packet whose GUID is exactly the given one, merges that in and
// drops the announcement. An empty GUID names no extended packet.
void parseXmpWithExtension(KsXMP& destination, const QByteArray& mainPacket,
                           const QByteArray& extendedPacket, const QByteArray& guid);

// The pause between save attempts (ksSleep); tests put their own in its
// place. Null restores the ordinary one.
using KsXmpPauseFunction = void (*)(int milliseconds);
void ksSetXmpSavePause(KsXmpPauseFunction pause);
