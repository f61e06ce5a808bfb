#include "formats/imageio/KsRawReader.h"

#include "core/KsEx.h"

KsRawReader::KsRawReader(const char* name, const char* filter, QStringList extensions)
    : m_name(QString::fromLatin1(name)), m_filter(QString::fromLatin1(filter)), m_extensions(std::move(extensions))
{
}

QString KsRawReader::extension(int i) const { return i >= 0 && i < m_extensions.size() ? m_extensions[i] : QString(); }

void KsRawReader::open(const QString&, KsScanlineFormat&, KsStatus*)
{
    throw KsEx("KsRawReader: Scanline interface not supported");
}

void KsRawReader::readScanline(void*, int) { throw KsEx("KsRawReader: Scanline interface not supported"); }

bool KsRawReader::close(bool) { throw KsEx("KsRawReader: Scanline interface not supported"); }
