#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"

#include <QString>

class KsImage;
class KsMetadata;
class KsStatus;

// The writer of one output format: renders an image into a file with the
// output record's metadata.
class KsFileWriter : public KsRefCountBase
{
public:
    ~KsFileWriter() override;

    virtual KsRefPtr<KsFileWriter> clone() const = 0;
    virtual QString name() const = 0;
    virtual QString filter() const = 0;
    virtual QString defaultExtension() const = 0;
    virtual void write(KsImage& image, const QString& path, KsMetadata& output, KsStatus* status) = 0;
};

using KsFileWriterRef = KsRefPtr<KsFileWriter>;
