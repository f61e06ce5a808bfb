/*
 * One entry for the k25, kdc and dcr files, otherwise plain KsRawReader.
 */
#pragma once

#include "formats/imageio/KsRawReader.h"

class KsRawReader_Kodak : public KsRawReader
{
public:
    KsRawReader_Kodak();
    KsFileReaderRef clone() const override;
};
