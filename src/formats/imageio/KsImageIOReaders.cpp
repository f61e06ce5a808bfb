/*
 * Holds the reader and writer registries and answers every lookup on them. Each registry is a list
 * of prototypes filled on first use; readerForFile tries two rules based on file facts, then
 * matches a format key against the readers' extensions and hands out a clone. The filter functions
 * walk the same lists to build file dialog texts and to map between filters and suffixes. Registry
 * order matters, because it sets both the order of the filters and which entry wins a shared
 * extension.
 */
#include "formats/imageio/KsImageIO.h"

#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsPathUtils.h"
#include "formats/imageio/KsDNGMonoReader.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsJPEGReader.h"
#include "formats/imageio/KsJPEGWriter.h"
#include "formats/imageio/KsRawReader_3FR.h"
#include "formats/imageio/KsRawReader_CR2.h"
#include "formats/imageio/KsRawReader_CRW.h"
#include "formats/imageio/KsRawReader_DNG.h"
#include "formats/imageio/KsRawReader_Fuji.h"
#include "formats/imageio/KsRawReader_IIQ.h"
#include "formats/imageio/KsRawReader_Kodak.h"
#include "formats/imageio/KsRawReader_Minolta.h"
#include "formats/imageio/KsRawReader_NEF.h"
#include "formats/imageio/KsRawReader_NRW.h"
#include "formats/imageio/KsRawReader_Olympus.h"
#include "formats/imageio/KsRawReader_Panasonic.h"
#include "formats/imageio/KsRawReader_Pentax.h"
#include "formats/imageio/KsRawReader_Samsung.h"
#include "formats/imageio/KsRawReader_Sony.h"
#include "formats/imageio/KsRawReader_Unpacked.h"
#include "formats/imageio/KsTiffReader.h"
#include "formats/imageio/KsTiffWriter.h"
#include "formats/imageio/KsXTransReaderHook.h"

#include <QCoreApplication>

#include <iterator>

namespace
{
// The raw readers follow the JPEG and TIFF readers in the registry.
void registerRawReaders(QList<KsFileReaderRef>& list)
{
    // For an extension claimed twice, readerForFile takes the later entry and openFilterForSuffix
    // the earlier one, so moving a line here can change both results.
    list.append(KsFileReaderRef(new KsRawReader_CRW));
    list.append(KsFileReaderRef(new KsRawReader_CR2));
    list.append(KsFileReaderRef(new KsRawReader_NEF));
    list.append(KsFileReaderRef(new KsRawReader_NRW));
    list.append(KsFileReaderRef(new KsRawReader_DNG));
    list.append(KsFileReaderRef(new KsRawReader_Fuji));
    list.append(KsFileReaderRef(new KsRawReader_3FR));
    list.append(KsFileReaderRef(new KsRawReader_Kodak));
    list.append(KsFileReaderRef(new KsRawReader_Minolta));
    list.append(KsFileReaderRef(new KsRawReader_Olympus));
    list.append(KsFileReaderRef(new KsRawReader_Panasonic));
    list.append(KsFileReaderRef(new KsRawReader_Pentax));
    list.append(KsFileReaderRef(new KsRawReader_Samsung));
    list.append(KsFileReaderRef(new KsRawReader_Sony));
    list.append(KsFileReaderRef(new KsRawReader_IIQ));
    list.append(KsFileReaderRef(new KsRawReader_Unpacked));
}

// A RAF model missing from this table goes on to the ordinary extension search in readerForFile.
const char* const xTransModels[] = {"X-Pro1", "X-Pro2", "X-Pro3", "X-E1",  "X-E2",  "X-E2S", "X-E3",
                                    "X-H1",   "X100S",  "X100T",  "X100F", "X100V", "X20",   "X30",
                                    "X70",    "X-M1",   "XQ1",    "X-T1",  "X-T2",  "X-T3",  "X-T4",
                                    "XQ2",    "X-T10",  "X-T20",  "X-T30"};

QString suffixOf(const QString& path) { return ksFileExtension(ksFileNameOf(path)); }

} // namespace

const QList<KsFileReaderRef>& KsImageIO::readers()
{
    static KsMutex mutex;
    static QList<KsFileReaderRef> list;
    KsMutexLocker locker(mutex);
    // An empty list means not yet filled. Callers go on using the returned reference after the
    // lock is released, so the list must not change once it is filled.
    if (list.isEmpty()) {
        list.append(KsFileReaderRef(new KsJPEGReader));
        list.append(KsFileReaderRef(new KsTiffReader));
        registerRawReaders(list);
    }
    return list;
}

const QList<KsFileWriterRef>& KsImageIO::writers()
{
    static KsMutex mutex;
    static QList<KsFileWriterRef> list;
    KsMutexLocker locker(mutex);
    if (list.isEmpty()) {
        list.append(KsFileWriterRef(new KsJPEGWriter));
        list.append(KsFileWriterRef(new KsTiffWriter));
    }
    return list;
}

// Needs the "IFD0.0" directory, as the record-level photometric value is not consulted.
// Photometric 34892 with one sample of 16 bits passes; the same with three samples does not.
bool KsImageIO::isMonochromeDng(const KsImageFileFacts& facts)
{
    if (facts.formatKey != QLatin1String("DNG") || !facts.hasIfd0)
        return false;
    // Unset counts as 2, which cannot pass the test below.
    const int photometric = facts.ifd0Photometric < 0 ? 2 : facts.ifd0Photometric;
    return photometric == 34892 && facts.ifd0SamplesPerPixel == 1 && facts.ifd0BitsPerSample == 16;
}

bool KsImageIO::isXTransModel(const QString& model)
{
    for (const char* name : xTransModels)
        if (model == QLatin1String(name))
            return true;
    return false;
}

KsFileReaderRef KsImageIO::readerForFile(const QString& path, const KsImageFileFacts* facts)
{
    // Both special rules must come before the extension search, which sees only the key and would
    // treat these files like any other DNG or RAF.
    if (facts && isMonochromeDng(*facts))
        return KsFileReaderRef(new KsDNGMonoReader);
    // The X-Trans reader is installed by the pipeline stages; without it an
    // X-Trans RAF gets no reader rather than the Bayer path, which cannot
    // decode it.
    if (facts && facts->formatKey == QLatin1String("RAF") && isXTransModel(facts->model)) {
        const KsFileReaderRef prototype = ksXTransReaderPrototype();
        return prototype ? prototype->clone() : KsFileReaderRef();
    }
    // The format found in the file outranks its name: a file called photo.tif whose format key is
    // "DNG" is looked up as DNG.
    const QString key = facts && !facts->formatKey.isEmpty() ? facts->formatKey : suffixOf(path);
    // The search does not stop at a match, so the last matching reader replaces earlier ones. The
    // caller gets a clone, never the registry's own instance, and null when nothing matches.
    KsFileReaderRef candidate;
    for (const KsFileReaderRef& reader : readers())
        for (int i = 0; i < reader->extensionCount(); ++i)
            if (ksPathsEqual(reader->extension(i), key))
                candidate = reader->clone();
    return candidate;
}

QStringList KsImageIO::openFilters()
{
    // Patterns are gathered with a trailing space each, so extensions jpg and jpeg add "*.jpg
    // *.jpeg ". An extension listed by two readers appears twice.
    QString all;
    QString raw;
    for (const KsFileReaderRef& reader : readers())
        for (int i = 0; i < reader->extensionCount(); ++i) {
            const QString piece = QStringLiteral("*.") + reader->extension(i) + QLatin1Char(' ');
            all += piece;
            if (reader->isRaw())
                raw += piece;
        }
    QStringList list;
    // The two combined entries come first, so the reader at registry index 0 has its filter at
    // index 2.
    list << tr("All formats (%1)").arg(all) << tr("Raw formats (%1)").arg(raw);
    for (const KsFileReaderRef& reader : readers())
        list << reader->filter();
    return list;
}

// Qt's file dialogs expect ";;" between filters.
QString KsImageIO::openFilterString() { return openFilters().join(QStringLiteral(";;")); }

// Compares the whole filter text exactly, and only with the readers' own filters, not with the
// combined entries of openFilters. The result is the reader's first extension.
QString KsImageIO::extensionForOpenFilter(const QString& filter)
{
    for (const KsFileReaderRef& reader : readers())
        if (reader->filter() == filter)
            return reader->extensionCount() > 0 ? reader->extension(0) : QString();
    return QString();
}

// Stops at the first match, unlike readerForFile.
QString KsImageIO::openFilterForSuffix(const QString& suffix)
{
    for (const KsFileReaderRef& reader : readers())
        for (int i = 0; i < reader->extensionCount(); ++i)
            if (ksPathsEqual(reader->extension(i), suffix))
                return reader->filter();
    return QString();
}

// Relies on every registered reader having a non-empty filter text, since an empty one would look
// like no match. It judges the suffix alone, so readerForFile may still return null for a
// particular file.
bool KsImageIO::canRead(const QString& suffix) { return !openFilterForSuffix(suffix).isEmpty(); }

// There are no combined entries here, so positions equal those in writers().
QStringList KsImageIO::saveFilters()
{
    QStringList list;
    for (const KsFileWriterRef& writer : writers())
        list << writer->filter();
    return list;
}

QString KsImageIO::saveFilterString() { return saveFilters().join(QStringLiteral(";;")); }

QString KsImageIO::extensionForSaveFilter(const QString& filter)
{
    for (const KsFileWriterRef& writer : writers())
        if (writer->filter() == filter)
            return writer->defaultExtension();
    return QString();
}

// Each writer is known here by its default extension alone; other spellings of a suffix are not
// tried.
QString KsImageIO::saveFilterForSuffix(const QString& suffix)
{
    for (const KsFileWriterRef& writer : writers())
        if (ksPathsEqual(writer->defaultExtension(), suffix))
            return writer->filter();
    return QString();
}

// Answers from the writers' default extensions, whereas saveImage goes by outputFormatOf. A new
// output format therefore has to be added in both places.
bool KsImageIO::canWrite(const QString& suffix) { return !saveFilterForSuffix(suffix).isEmpty(); }
