/*
 * A RAF entry; the choice of decoder stays in the base class.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Fuji : public KsRawReader
{
public:
    KsRawReader_Fuji();
    KsFileReaderRef clone() const override;
};
