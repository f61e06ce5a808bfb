#pragma once

#include "formats/metadata/KsFileFormat.h"

#include <QString>
#include <QStringList>

#include <functional>

class KsByteStream;
class KsMetadata;

// The container parsers and the lens tables live in libraries above the
// metadata record. They install these hooks at start-up, so that loading
// reaches them without this library knowing them.

// Fills a record from a stream that a parser recognised. The stream is
// rewound and little-endian when it is called.
using KsParseFunction = std::function<void(KsByteStream& stream, KsMetadata& metadata)>;

// Recognises a stream (at offset 0) and answers the parse function with
// the matching format record, or an empty function and an empty record.
// The suffix (letter case ignored) picks the parsers tried first.
using KsParserDetectHook =
    std::function<KsParseFunction(KsByteStream& stream, const QString& suffix, KsFileFormat& format)>;

// The candidate lens names of a record and whether the user resolved them.
using KsLensIdentifyHook = std::function<QStringList(const KsMetadata& metadata, bool& userResolved)>;

// Null uninstalls. Install before loading starts; the hooks are read
// without a lock.
void ksSetParserDetectHook(const KsParserDetectHook& hook);
void ksSetLensIdentifyHook(const KsLensIdentifyHook& hook);

// What the installed hooks answer: no parser, and no lens candidates,
// while none is installed.
KsParseFunction ksDetectParser(KsByteStream& stream, const QString& suffix, KsFileFormat& format);
QStringList ksIdentifyLens(const KsMetadata& metadata, bool& userResolved);
