/*
 * An ORF entry that inherits its whole open path from KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Olympus : public KsRawReader
{
public:
    KsRawReader_Olympus();
    KsFileReaderRef clone() const override;
};
