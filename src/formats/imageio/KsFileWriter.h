#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"

#include <QString>

class KsImageCore;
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
    // The image is the document (KsImage) seen from below the image layer:
    // its lock, metadata record and base layer.
    virtual void write(KsImageCore& image, const QString& path, KsMetadata& output, KsStatus* status) = 0;
};

using KsFileWriterRef = KsRefPtr<KsFileWriter>;
