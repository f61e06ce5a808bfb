#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

class KsXMP;

// A stand-in container parser for the loading tests: it recognises small
// text files that start with "KSFAKE raw", "KSFAKE dng" or "KSFAKE jpeg"
// and stores their "Name=value" lines in the record at priority 5. A line
// "XMP:" makes the rest of the file the record's main XMP packet.
// Registering it twice changes nothing.
void registerFakeParser();

// Writes the file and sets its modification time.
void writeFakeFile(const QString& path, const QString& text, const QDateTime& modified);
void writeXmpFile(const QString& path, const KsXMP& xmp, const QDateTime& modified);
void setModified(const QString& path, const QDateTime& modified);
QByteArray readBytes(const QString& path);

// A fixed moment, and moments that many seconds after it.
QDateTime fixtureTime(int seconds = 0);
