/*
 * One entry for the Sony formats, adding no state to KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Sony : public KsRawReader
{
public:
    KsRawReader_Sony();
    KsFileReaderRef clone() const override;
};
