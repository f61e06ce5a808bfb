#pragma once

#include <QList>
#include <QString>

// One kind of image file the program can recognise: its suffix (lower
// case, no dot; compared ignoring case), the format name the rest of the
// program tests (exactly), a text for people and a MIME type ("image/x-raw"
// for every raw format). Several records share a name or a suffix.
class KsFileFormat
{
public:
    KsFileFormat() = default;
    KsFileFormat(const QString& suffix, const QString& name, const QString& description,
                 const QString& mimeType);

    QString suffix;
    QString name;
    QString description;
    QString mimeType;
};

// The format table, as each container parser lists its part of it. The
// records are process-wide constants built at static initialisation.
QList<KsFileFormat> ksTiffParserFormats();
QList<KsFileFormat> ksJpegParserFormats();
QList<KsFileFormat> ksCrwParserFormats();
QList<KsFileFormat> ksRafParserFormats();
QList<KsFileFormat> ksMrwParserFormats();
QList<KsFileFormat> ksUnpackedParserFormats();

// The record the TIFF classifier makes when no record matches a header.
KsFileFormat ksUnknownTiffFormat();

// Every parser's formats in the order TIFF, JPEG, CRW, RAF, MRW, unpacked.
QList<KsFileFormat> allFileFormats();
