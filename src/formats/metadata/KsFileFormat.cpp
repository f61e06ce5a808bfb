/*
 * Holds the table of known image formats as constants and hands it out in one list for each
 * container parser. allFileFormats joins these lists, and the suffix and raw tests build their
 * sets from the result, so a record left out of its parser's list is unknown to them. The name is
 * what other code compares, while suffix and MIME type decide how a file is classed.
 */
#include "formats/metadata/KsFileFormat.h"

KsFileFormat::KsFileFormat(const QString& suffix_, const QString& name_, const QString& description_,
                           const QString& mimeType_)
    : suffix(suffix_), name(name_), description(description_), mimeType(mimeType_)
{
}

namespace {

// These must stand before the records: constants in one source file are built from top to bottom,
// and each record copies its MIME type.
const QString kRaw = QStringLiteral("image/x-raw");
const QString kJpeg = QStringLiteral("image/jpeg");
const QString kTiff = QStringLiteral("image/tiff");

const KsFileFormat kCrw("crw", "CRW", "Canon CRW", kRaw);
// The three JPEG records differ only in suffix, so a test on the name treats them alike.
const KsFileFormat kJpg("jpg", "JPEG", "JPEG", kJpeg);
const KsFileFormat kJpegSuffix("jpeg", "JPEG", "JPEG", kJpeg);
const KsFileFormat kThm("thm", "JPEG", "JPEG", kJpeg);
const KsFileFormat kMrw("mrw", "MRW", "Minolta MRW", kRaw);
const KsFileFormat kRaf("raf", "RAF", "FujiFilm RAF", kRaw);
const KsFileFormat kTif("tif", "TIFF", "TIFF", kTiff);
const KsFileFormat kTiffSuffix("tiff", "TIFF", "TIFF", kTiff);
const KsFileFormat kExif("exif", "TIFF", "TIFF", kTiff);
const KsFileFormat kCr2("cr2", "CR2", "Canon CR2", kRaw);
const KsFileFormat kOrf("orf", "ORF", "Olympus ORF", kRaw);
const KsFileFormat kRw2("rw2", "RW2", "Panasanic RW2", kRaw);
const KsFileFormat kRwl("rwl", "RWL", "Leica RWL", kRaw);
// The suffix "raw" belongs to three records, this one, Kyocera's and Qualcomm's, so it cannot tell
// the format by itself.
const KsFileFormat kPanasonicRaw("raw", "RAW", "Panasonic RAW", kRaw);
// This MIME type is neither the raw nor the plain TIFF one, so "btf" does not count as a raw
// suffix.
const KsFileFormat kBtf("btf", "BTF", "BigTIFF", "image/x-tiff-big");
const KsFileFormat k3fr("3fr", "3FR", "Hassleblad 3FR", kRaw);
const KsFileFormat kDcr("dcr", "DCR", "Kodak DCR", kRaw);
const KsFileFormat kArw("arw", "ARW", "Sony ARW", kRaw);
const KsFileFormat kDng("dng", "DNG", "Adobe DNG", kRaw);
const KsFileFormat kErf("erf", "ERF", "Epson ERF", kRaw);
const KsFileFormat kHdp("hdp", "HDP", "Microsoft HD Photo", kRaw);
const KsFileFormat kIiq("iiq", "IIQ", "Phase One IIQ", kRaw);
const KsFileFormat kK25("k25", "K25", "Kodak DC25 raw", kRaw);
const KsFileFormat kKdc("kdc", "KDC", "Kodak KDC", kRaw);
const KsFileFormat kMef("mef", "MEF", "Mamiya MEF", kRaw);
const KsFileFormat kMos("mos", "MOS", "Creo Leaf Mosaic", kRaw);
const KsFileFormat kNef("nef", "NEF", "Nikon NEF", kRaw);
const KsFileFormat kNrw("nrw", "NRW", "Nikon NRW", kRaw);
const KsFileFormat kPef("pef", "PEF", "Pentax PEF", kRaw);
const KsFileFormat kKyoceraRaw("raw", "RAW", "Kyocera RAW", kRaw);
const KsFileFormat kSr2("sr2", "SR2", "Sony SR2", kRaw);
const KsFileFormat kSrf("srf", "SRF", "Sony SRF", kRaw);
const KsFileFormat kSrw("srw", "SRW", "Samsung SRW", kRaw);
const KsFileFormat kWdp("wdp", "WDP", "Windows Media Photo", kRaw);
const KsFileFormat kQcom("raw", "QCOM", "Qualcomm", kRaw);

} // namespace

// Returns copies of the constants, so it must not be called while another source file's statics
// are being built; the order between files is not fixed.
QList<KsFileFormat> ksTiffParserFormats()
{
    return {kTif, kTiffSuffix, kExif, kCr2, kOrf, kRw2, kRwl, kPanasonicRaw, kBtf, k3fr,
            kDcr, kArw, kDng, kErf, kHdp, kIiq, kK25, kKdc, kMef, kMos,
            kNef, kNrw, kPef, kKyoceraRaw, kSr2, kSrf, kSrw, kWdp};
}

QList<KsFileFormat> ksJpegParserFormats() { return {kJpg, kJpegSuffix, kThm}; }
QList<KsFileFormat> ksCrwParserFormats() { return {kCrw}; }
QList<KsFileFormat> ksRafParserFormats() { return {kRaf}; }
QList<KsFileFormat> ksMrwParserFormats() { return {kMrw}; }
QList<KsFileFormat> ksUnpackedParserFormats() { return {kQcom}; }

// Stands in none of the parser lists, so "unknown_tiff" never becomes a known suffix.
KsFileFormat ksUnknownTiffFormat()
{
    return KsFileFormat("unknown_tiff", "Unknown", "Unknown TIFF", kTiff);
}

// Nothing is merged here: suffixes and names that several records share appear several times.
QList<KsFileFormat> allFileFormats()
{
    QList<KsFileFormat> formats = ksTiffParserFormats();
    formats += ksJpegParserFormats();
    formats += ksCrwParserFormats();
    formats += ksRafParserFormats();
    formats += ksMrwParserFormats();
    formats += ksUnpackedParserFormats();
    return formats;
}
