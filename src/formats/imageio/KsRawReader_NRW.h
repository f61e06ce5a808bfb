/*
 * An NRW entry with no fields beyond those of KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_NRW : public KsRawReader
{
public:
    KsRawReader_NRW();
    KsFileReaderRef clone() const override;
};
