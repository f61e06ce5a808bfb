#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"

#include <QString>

class KsStatus;
struct KsScanlineFormat;

// The reader of one image format. A prototype stands in the reader
// registry; every use of a reader starts from a fresh object made by
// clone(), which keeps the state of one open file between open() and
// close().
class KsFileReader : public KsRefCountBase
{
public:
    ~KsFileReader() override;

    virtual KsRefPtr<KsFileReader> clone() const = 0;
    virtual QString name() const = 0;
    virtual QString filter() const = 0;
    virtual int extensionCount() const = 0;
    // Lower case, without the dot.
    virtual QString extension(int i) const = 0;
    virtual bool isRaw() const;
    // A file that belongs with the image file; null by default.
    virtual QString companionFile(const QString& path) const;

    virtual void open(const QString& path, KsScanlineFormat& format, KsStatus* status) = 0;
    virtual void readScanline(void* buffer, int bytes) = 0;
    // True when reading stopped early (cancel or error), false after the
    // last row.
    virtual bool close(bool abandoned) = 0;
};

using KsFileReaderRef = KsRefPtr<KsFileReader>;
