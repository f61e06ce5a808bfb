/*
 * An MRW entry that leaves opening and refusing scanlines to KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Minolta : public KsRawReader
{
public:
    KsRawReader_Minolta();
    KsFileReaderRef clone() const override;
};
