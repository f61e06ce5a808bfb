#pragma once

#include "formats/imageio/KsFileReader.h"
#include "formats/imageio/KsFileWriter.h"

#include <QList>
#include <QString>
#include <QStringList>

struct KsImageFileFacts;

// The process-wide reader and writer registries and the choices made
// from them.
namespace KsImageIO
{
// Filled on the first call, under the registry's lock, by explicit calls
// in registry order; only read after that.
const QList<KsFileReaderRef>& readers();
const QList<KsFileWriterRef>& writers();

// A new reader for the file, or null. Without facts (or with an empty
// format key) the path's suffix is the key and the monochrome DNG and
// X-Trans rules are skipped.
KsFileReaderRef readerForFile(const QString& path, const KsImageFileFacts* facts);
// The monochrome DNG rule on its own.
bool isMonochromeDng(const KsImageFileFacts& facts);
// The X-Trans rule on its own: the 25 RAF models, compared exactly.
bool isXTransModel(const QString& model);

QStringList openFilters();
QString openFilterString();
QString extensionForOpenFilter(const QString& filter);
QString openFilterForSuffix(const QString& suffix);
bool canRead(const QString& suffix);

QStringList saveFilters();
QString saveFilterString();
QString extensionForSaveFilter(const QString& filter);
QString saveFilterForSuffix(const QString& suffix);
bool canWrite(const QString& suffix);
} // namespace KsImageIO
