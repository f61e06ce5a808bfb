/*
 * Adds only an identity and cloning to KsRawReader, for NEF files.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_NEF : public KsRawReader
{
public:
    KsRawReader_NEF();
    KsFileReaderRef clone() const override;
};
