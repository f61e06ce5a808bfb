/*
 * Adds only an identity and cloning to KsRawReader, for PEF files.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Pentax : public KsRawReader
{
public:
    KsRawReader_Pentax();
    KsFileReaderRef clone() const override;
};
