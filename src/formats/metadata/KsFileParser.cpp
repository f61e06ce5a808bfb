/*
 * Keeps a registry of container parser factories and picks the parser for a stream by its content.
 * Registration stores each kind's formats, so detection can sort by suffix without building
 * parsers. The registry is guarded by one lock, but detection works on a copy, so factories and
 * detect run outside it.
 */
#include "formats/metadata/KsFileParser.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "io/KsByteStream.h"

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace {

struct Registered
{
    QString name;
    KsFileParserFactory factory;
    QList<KsFileFormat> formats;
};

KsCriticalSection& registryLock()
{
    static KsCriticalSection lock;
    return lock;
}

std::vector<Registered>& registry()
{
    static std::vector<Registered> parsers;
    return parsers;
}

std::vector<Registered> snapshot()
{
    KsCriticalSectionLocker locker(registryLock());
    return registry();
}

bool ownsSuffix(const Registered& parser, const QString& suffix)
{
    for (const KsFileFormat& format : parser.formats)
        if (format.suffix.compare(suffix, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The list must not be empty, since the fallback takes its first record.
KsFileFormat chooseRecord(const QList<KsFileFormat>& answered, const QString& suffix)
{
    for (const KsFileFormat& format : answered)
        if (format.suffix.compare(suffix, Qt::CaseInsensitive) == 0)
            return format;
    return answered.first();
}

} // namespace

void ksRegisterFileParser(const QString& name, const KsFileParserFactory& factory)
{
    // A throwaway parser is built before the lock is taken, just to ask for its formats; the
    // factory must not return null.
    std::unique_ptr<KsFileParser> probe(factory());
    Registered entry{name, factory, probe->formats()};
    KsCriticalSectionLocker locker(registryLock());
    for (Registered& existing : registry()) {
        if (existing.name == name) {
            existing = std::move(entry);
            return;
        }
    }
    registry().push_back(std::move(entry));
}

QStringList ksRegisteredFileParsers()
{
    QStringList names;
    for (const Registered& parser : snapshot())
        names << parser.name;
    return names;
}

KsFileParser* detectFileParser(KsByteStream& stream, const QString& suffix, KsFileFormat& format)
{
    format = KsFileFormat();
    const std::vector<Registered> parsers = snapshot();
    // The pointers refer to the local copy, which must outlive them and stay unchanged.
    std::vector<const Registered*> order;
    for (const Registered& parser : parsers)
        if (!suffix.isEmpty() && ownsSuffix(parser, suffix))
            order.push_back(&parser);
    // Owners of the suffix stand in the order twice. If only B of A, B, C owns it, the order is B,
    // A, B, C; a second refusal costs time but does not change the result.
    for (const Registered& parser : parsers)
        order.push_back(&parser);
    for (const Registered* parser : order) {
        std::unique_ptr<KsFileParser> candidate(parser->factory());
        stream.rewind();
        QList<KsFileFormat> answered;
        try {
            answered = candidate->detect(stream);
        } catch (const KsEx&) {
            continue; // too short or unreadable for this kind
        }
        if (answered.isEmpty())
            continue;
        // Detection may leave the stream anywhere, so the caller gets it back at the start, as
        // also when no parser answers.
        stream.rewind();
        format = chooseRecord(answered, suffix);
        return candidate.release();
    }
    stream.rewind();
    return nullptr;
}
