/*
 * Adds only an identity and cloning to KsRawReader, for unpacked raw files.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Unpacked : public KsRawReader
{
public:
    KsRawReader_Unpacked();
    KsFileReaderRef clone() const override;
};
