#pragma once

#include "formats/metadata/KsFileFormat.h"

#include <QList>
#include <QString>

#include <functional>

class KsByteStream;
class KsMetadata;

// A container parser: it recognises its kinds of file by their first bytes
// and pours what it finds into a metadata record. The concrete parsers
// live with the container code and register a factory here at start-up
// (ksRegisterFileParsers), so the metadata record reaches them without
// knowing them.
class KsFileParser
{
public:
    virtual ~KsFileParser() = default;

    // The format records this parser owns, in table order.
    virtual QList<KsFileFormat> formats() const = 0;
    // The records of formats() that the stream's content matches (empty:
    // not this parser's). The stream stands at 0; it is left anywhere.
    // Never throws for short or foreign content.
    virtual QList<KsFileFormat> detect(KsByteStream& stream) = 0;
    // Fills the record: schemas at the parser's priorities, directory
    // records, ICC bytes, Exif segment, maker note, XMP packets, colour
    // matrix. Problems inside a directory or segment are noted with
    // addError; container-level failures throw KsEx.
    virtual void parse(KsByteStream& stream, KsMetadata& metadata) = 0;
};

using KsFileParserFactory = std::function<KsFileParser*()>;

// Adds a parser kind at the end of the detection order. A second factory
// of the same name replaces the first in its place.
void ksRegisterFileParser(const QString& name, const KsFileParserFactory& factory);
// The registered kinds' names in detection order.
QStringList ksRegisteredFileParsers();

// Tries the parsers that own a format with the given suffix first (letter
// case ignored), then every parser in registration order; for each the
// stream is rewound and detect asked. The first that answers wins: a new
// parser of its kind is returned (the caller deletes it) and format gets
// the first answered record of that suffix, else the first answered one.
// Null, with format left empty, when none answers.
KsFileParser* detectFileParser(KsByteStream& stream, const QString& suffix, KsFileFormat& format);
