/*
 * A CR2 entry whose raw behaviour is all inherited from KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_CR2 : public KsRawReader
{
public:
    KsRawReader_CR2();
    KsFileReaderRef clone() const override;
};
