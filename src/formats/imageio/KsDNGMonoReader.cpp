#include "formats/imageio/KsDNGMonoReader.h"

#include "formats/imageio/KsRawDecoderDriver.h"

KsDNGMonoReader::KsDNGMonoReader() : m_driver(new KsRawDecoderDriver) {}

KsDNGMonoReader::~KsDNGMonoReader() = default;

KsFileReaderRef KsDNGMonoReader::clone() const { return KsFileReaderRef(new KsDNGMonoReader); }

QString KsDNGMonoReader::name() const { return QStringLiteral("DNG monochrome reader"); }

QString KsDNGMonoReader::filter() const { return QStringLiteral("DNG (*.dng)"); }

QString KsDNGMonoReader::extension(int) const { return QStringLiteral("dng"); }

void KsDNGMonoReader::open(const QString& path, KsScanlineFormat& format, KsStatus* status)
{
    m_driver->decodeMonochrome(path, format, status);
}

// The row index and the buffer size are checked by the driver.
void KsDNGMonoReader::readScanline(void* buffer, int bytes) { m_driver->readMonochromeRow(buffer, bytes); }

// The decoded image stays with the driver until the reader is released.
bool KsDNGMonoReader::close(bool abandoned) { return abandoned; }
