/*
 * Accepts a headerless raw dump when LibRaw's identification gives a model ending in "QCOM" and a
 * positive width and height. Detection and parsing run this same check, so parse takes the streams
 * that detect reports and fills the record from the identity found.
 */
#include "formats/parsers/KsUnpackedParser.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsLibRawInfo.h"
#include "io/KsByteStream.h"

namespace {

// A bare unpacked dump; other headerless files of LibRaw's size table
// have other layouts.
bool identifyUnpacked(KsByteStream& stream, KsLibRawIdentity& identity)
{
    return ksLibRawIdentify(stream, identity) && identity.model.endsWith(QLatin1String("QCOM"))
        && identity.width > 0 && identity.height > 0;
}

} // namespace

QList<KsFileFormat> KsUnpackedParser::formats() const
{
    return ksUnpackedParserFormats();
}

QList<KsFileFormat> KsUnpackedParser::detect(KsByteStream& stream)
{
    KsLibRawIdentity identity;
    // A stream that fails the check gives an empty list here, while parse throws for it.
    if (!identifyUnpacked(stream, identity))
        return {};
    return ksUnpackedParserFormats();
}

void KsUnpackedParser::parse(KsByteStream& stream, KsMetadata& md)
{
    KsLibRawIdentity identity;
    if (!identifyUnpacked(stream, identity))
        throw KsEx(QStringLiteral("Invalid unpacked raw file"));
    md.tiff.Make.set(identity.make, 1);
    md.tiff.Model.set(identity.model, 1);
    md.tiff.ImageWidth.set(identity.width, 1);
    md.tiff.ImageLength.set(identity.height, 1);
}
