/*
 * Adds only an identity and cloning to KsRawReader, for 3FR files.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_3FR : public KsRawReader
{
public:
    KsRawReader_3FR();
    KsFileReaderRef clone() const override;
};
