#pragma once

#include <QByteArray>
#include <QString>

// Small image files written by the tests themselves: a 16 x 16 JPEG and
// an uncompressed 2 x 2 grey TIFF, both without XMP.
void writeJpegFixture(const QString& path);
void writeTiffFixture(const QString& path);

// exiftool's value of one tag (-s3 output, trimmed); null when exiftool
// is not installed or fails.
QString exiftoolValue(const QString& path, const QString& tag);
bool haveExiftool();
