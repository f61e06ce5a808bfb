/*
 * An SRW entry that relies on KsRawReader for everything but cloning.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Samsung : public KsRawReader
{
public:
    KsRawReader_Samsung();
    KsFileReaderRef clone() const override;
};
