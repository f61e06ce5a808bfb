/*
 * Unlike a plain raw entry, this one also names a companion file, the .thm thumbnail.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_CRW : public KsRawReader
{
public:
    KsRawReader_CRW();
    KsFileReaderRef clone() const override;
    QString companionFile(const QString& path) const override;
};
