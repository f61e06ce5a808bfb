#pragma once

class KsMetadata;
class KsTiffIFD;

// The Minolta and Konica Minolta maker note: the lens ID of tag 0x010C and
// the preview of tags 0x0088 and 0x0089 ("MinoltaPreview").
class KsMinoltaIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
