/*
 * A DNG entry that adds no decoding of its own to KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_DNG : public KsRawReader
{
public:
    KsRawReader_DNG();
    KsFileReaderRef clone() const override;
};
