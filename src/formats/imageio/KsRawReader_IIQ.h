/*
 * Adds only an identity and cloning to KsRawReader, for IIQ files.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_IIQ : public KsRawReader
{
public:
    KsRawReader_IIQ();
    KsFileReaderRef clone() const override;
};
