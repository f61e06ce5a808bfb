/*
 * One entry for three extensions, with no decoding added to KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Panasonic : public KsRawReader
{
public:
    KsRawReader_Panasonic();
    KsFileReaderRef clone() const override;
};
