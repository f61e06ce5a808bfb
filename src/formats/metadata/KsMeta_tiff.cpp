/*
 * Holds the values of one TIFF directory or of a record's TIFF schema, exchanges the descriptive
 * ones with XMP and formats them for display. The full readXmp and writeXmp pair covers the
 * general schema, while narrower methods touch only resolution or orientation. The pixel-data
 * offsets stay out of XMP; shiftOffsets rebases them after a directory was read from an embedded
 * segment. The text functions turn codes into words for reportRows, and two free functions at the
 * end map orientations to and from transform codes.
 */
#include "formats/metadata/KsMeta_tiff.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsTiff;

// Keeps the low 16 bits and prints them without a sign: -1 gives "65535" and 70000 gives "4464".
// Going through uint32_t makes the conversion of negative values plain modulo arithmetic.
QString unsigned16(int32_t value)
{
    return QString::number(uint16_t(uint32_t(value)));
}

// A file offset shifted by delta, or false when it leaves 32 bits.
bool shifted(unsigned int offset, int delta, unsigned int& result)
{
    // The sum is formed in 64 bits, where neither a negative delta nor a large offset can wrap.
    // Offset 1000 with delta 12 gives 1012; offset 100 with delta -200 gives -100 and is refused.
    // On refusal result keeps its old value.
    const int64_t v = int64_t(offset) + delta;
    if (v < 0 || v > int64_t(UINT32_MAX))
        return false;
    result = unsigned(v);
    return true;
}

} // namespace

KsMeta_tiff::KsMeta_tiff() : KsMetaBase(QStringLiteral("tiff"))
{
    // The last ten items, from CFARepeatPatternDim on, are registered with the base class but
    // appear in neither readXmp nor writeXmp: they describe the layout and role of one directory
    // in one file.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{
             &BitsPerSample, &Compression, &ImageLength, &ImageWidth, &Make, &Model, &Orientation,
             &PhotometricInterpretation, &PlanarConfiguration, &PrimaryChromaticities, &ReferenceBlackWhite,
             &ResolutionUnit, &SamplesPerPixel, &TransferFunction, &WhitePoint, &XResolution, &YResolution,
             &YCbCrCoefficients, &YCbCrPositioning, &YCbCrSubSampling, &CFARepeatPatternDim, &StripByteCounts,
             &StripOffsets, &RowsPerStrip, &JPEGInterchangeFormat, &JPEGInterchangeFormatLength, &NewSubfileType,
             &DirectoryName, &IsThumbnail, &IsMakernotePreview})
        addItem(i);
}

KsMeta_tiff::~KsMeta_tiff() = default;

// Technical values from a packet never outrank a parser's: priority 0.
void KsMeta_tiff::readXmp(const KsXMP& x, int)
{
    readIntArray(x, NS, "BitsPerSample", BitsPerSample, 0);
    readInt(x, NS, "Compression", Compression, 0);
    readInt(x, NS, "ImageLength", ImageLength, 0);
    readInt(x, NS, "ImageWidth", ImageWidth, 0);
    readString(x, NS, "Make", Make, 0);
    readString(x, NS, "Model", Model, 0);
    readInt(x, NS, "Orientation", Orientation, 0);
    readInt(x, NS, "PhotometricInterpretation", PhotometricInterpretation, 0);
    readInt(x, NS, "PlanarConfiguration", PlanarConfiguration, 0);
    readRationalArray(x, NS, "PrimaryChromaticities", PrimaryChromaticities, 0);
    readRationalArray(x, NS, "ReferenceBlackWhite", ReferenceBlackWhite, 0);
    readInt(x, NS, "ResolutionUnit", ResolutionUnit, 0);
    readInt(x, NS, "SamplesPerPixel", SamplesPerPixel, 0);
    readIntArray(x, NS, "TransferFunction", TransferFunction, 0);
    readRationalArray(x, NS, "WhitePoint", WhitePoint, 0);
    readRational(x, NS, "XResolution", XResolution, 0);
    readRational(x, NS, "YResolution", YResolution, 0);
    readRationalArray(x, NS, "YCbCrCoefficients", YCbCrCoefficients, 0);
    readInt(x, NS, "YCbCrPositioning", YCbCrPositioning, 0);
    readIntArray(x, NS, "YCbCrSubSampling", YCbCrSubSampling, 0);
}

// Mirrors the twenty properties of readXmp, in the same order; the two lists have to be changed
// together.
void KsMeta_tiff::writeXmp(KsXMP& x)
{
    writeIntArray(x, NS, "BitsPerSample", BitsPerSample);
    writeInt(x, NS, "Compression", Compression);
    writeInt(x, NS, "ImageLength", ImageLength);
    writeInt(x, NS, "ImageWidth", ImageWidth);
    writeString(x, NS, "Make", Make);
    writeString(x, NS, "Model", Model);
    writeInt(x, NS, "Orientation", Orientation);
    writeInt(x, NS, "PhotometricInterpretation", PhotometricInterpretation);
    writeInt(x, NS, "PlanarConfiguration", PlanarConfiguration);
    writeRationalArray(x, NS, "PrimaryChromaticities", PrimaryChromaticities);
    writeRationalArray(x, NS, "ReferenceBlackWhite", ReferenceBlackWhite);
    writeInt(x, NS, "ResolutionUnit", ResolutionUnit);
    writeInt(x, NS, "SamplesPerPixel", SamplesPerPixel);
    writeIntArray(x, NS, "TransferFunction", TransferFunction);
    writeRationalArray(x, NS, "WhitePoint", WhitePoint);
    writeRational(x, NS, "XResolution", XResolution);
    writeRational(x, NS, "YResolution", YResolution);
    writeRationalArray(x, NS, "YCbCrCoefficients", YCbCrCoefficients);
    writeInt(x, NS, "YCbCrPositioning", YCbCrPositioning);
    writeIntArray(x, NS, "YCbCrSubSampling", YCbCrSubSampling);
}

void KsMeta_tiff::writeResolutionXmp(KsXMP& x) const
{
    // The unit goes with the two numbers, because 300 per inch and 300 per centimetre are
    // different resolutions. Other properties of the packet are not touched here.
    writeInt(x, NS, "ResolutionUnit", ResolutionUnit);
    writeRational(x, NS, "XResolution", XResolution);
    writeRational(x, NS, "YResolution", YResolution);
}

void KsMeta_tiff::writeOrientationXmp(KsXMP& x, int parts) const
{
    // Uses setInt directly, so an item that is not set still writes a definite 1, the upright
    // orientation, over whatever the packet held. With parts of 7 nothing happens; with 8 or 15
    // the property is written.
    if (parts & 8)
        x.setInt(NS, "Orientation", Orientation.isSet() ? int(Orientation.value) : 1);
}

void KsMeta_tiff::readOrientationXmp(const KsXMP& x)
{
    // Priority 1 here, against 0 in readXmp, lets a packet's orientation outrank one that came
    // from an ordinary XMP read, yet not one that IFD0 stored at 2.
    readInt(x, NS, "Orientation", Orientation, 1);
}

// The shifted values keep the priority of the directory they came from
// (IFD0 stores at 2, full-resolution directories at 3).
bool KsMeta_tiff::shiftOffsets(int delta)
{
    // The JPEG offset and the strip list are judged separately: one may be cleared while the other
    // is shifted, and the result is then false. Values are assigned directly rather than through
    // set(), which would need a priority. Each call adds delta again, so it must run once per
    // directory. Lengths and byte counts do not depend on the position and stay as they are.
    bool ok = true;
    if (JPEGInterchangeFormat.isSet()) {
        unsigned int v = 0;
        if (shifted(JPEGInterchangeFormat.value, delta, v)) {
            JPEGInterchangeFormat.value = v;
        } else {
            JPEGInterchangeFormat.setState(KsItemBase::Cleared);
            ok = false;
        }
    }
    if (StripOffsets.isSet()) {
        // Works on a copy, so that a failure halfway cannot leave the item with some offsets
        // shifted and others not.
        QList<unsigned int> list = StripOffsets.value;
        bool listOk = true;
        // After the first failure listOk stops further shifting. Passing offset as both input and
        // output is fine, since shifted takes the input by value.
        for (unsigned int& offset : list)
            listOk = listOk && shifted(offset, delta, offset);
        if (listOk) {
            StripOffsets.value = list;
        } else {
            // One bad strip drops the whole list: offsets 100 and 5000 with delta -200 fail at the
            // first, and 5000 is not kept alone, as the strips would no longer match their byte
            // counts.
            StripOffsets.setState(KsItemBase::Cleared);
            ok = false;
        }
    }
    return ok;
}

QString KsMeta_tiff::displayMake(const QString& fallback) const
{
    // The fallback serves only when Make is not set; a Make that is set but empty is returned
    // empty. A match on the prefix replaces the whole text, including anything that follows it.
    const QString text = Make.isSet() ? Make.value : fallback;
    if (text.startsWith(QLatin1String("Nikon Corporation"), Qt::CaseInsensitive))
        return QStringLiteral("Nikon");
    return text;
}

QString KsMeta_tiff::displayModel(const QString& fallback) const
{
    // The blank ending each entry makes it match a whole word and is cut off with it. The first
    // match wins, so a two-word maker must stand before the shorter entry that begins it, or its
    // second word would remain in the model name.
    static const char* const makers[] = {"Canon ", "Nikon ", "FujiFilm ", "Hasselblad ", "Sony ", "Samsung ",
                                         "Konica Minolta ", "Konica ", "Minolta ", "Olympus ", "Kodak ",
                                         "Mamiya ", "Panasonic ", "Pentax ", "Phase One "};
    const QString text = Model.isSet() ? Model.value : fallback;
    for (const char* maker : makers) {
        const QLatin1String word(maker);
        // Removes one maker at most and keeps the spelling of the rest. A text that is just the
        // maker's name without a following blank matches nothing and comes back unchanged.
        if (text.startsWith(word, Qt::CaseInsensitive))
            return text.mid(word.size());
    }
    return text;
}

QString KsMeta_tiff::compressionText(CompressionEnum value)
{
    // The enumeration has no named members but a fixed 32-bit base, so any number from a file is a
    // valid value and unknown ones reach the default branch. Only the first text is a translatable
    // phrase; the others are proper names.
    switch (value) {
    case 1: return tr("Uncompressed");
    case 5: return QStringLiteral("LZW");
    case 6: return QStringLiteral("JPEG");
    case 7: return QStringLiteral("JPEG2");
    case 8: return QStringLiteral("Adobe Deflate");
    case 34713: return QStringLiteral("Nikon NEF");
    case 65000: return QStringLiteral("Kodak DCR");
    case 65535: return QStringLiteral("Pentax PEF");
    default: return QStringLiteral("Unknown (%1)").arg(unsigned16(value));
    }
}

QString KsMeta_tiff::orientationText(OrientationEnum value)
{
    switch (value) {
    case 1: return tr("Rotate 0 degrees");
    case 2: return tr("Flip horizontal");
    case 3: return tr("Rotate 180 degrees");
    case 4: return tr("Flip vertical");
    case 5: return tr("Transpose left");
    case 6: return tr("Rotate 90 degrees");
    case 7: return tr("Transpose right");
    case 8: return tr("Rotate 270 degrees");
    default: return tr("Unknown");
    }
}

QString KsMeta_tiff::photometricText(PhotometricEnum value)
{
    switch (value) {
    case 0: return tr("Zero is white");
    case 1: return tr("Zero is black");
    case 2: return tr("RGB");
    case 3: return tr("RGB palette");
    case 4: return tr("Transparency mask");
    case 5: return tr("CMYK");
    case 6: return tr("YCbCr");
    case 8: return tr("CIE Lab");
    case 9: return tr("ICC Lab");
    case 10: return tr("ITU Lab");
    case 32803: return tr("Color filter array");
    case 32844: return tr("Pixar log-L");
    case 32845: return tr("Pixar log-Luv");
    case 34892: return tr("Linear raw");
    // Prints the full signed value, unlike the texts that go through unsigned16: 70000 appears as
    // 70000 here.
    default: return QStringLiteral("Unknown (%1)").arg(int32_t(value));
    }
}

QString KsMeta_tiff::planarConfigText(PlanarConfigEnum value)
{
    switch (value) {
    case 1: return tr("Chunky");
    case 2: return tr("Planar");
    default: return QStringLiteral("Invalid (%1)").arg(unsigned16(value));
    }
}

QString KsMeta_tiff::resolutionUnitText(ResolutionEnum value)
{
    switch (value) {
    case 1: return tr("None");
    case 2: return tr("px/in");
    case 3: return tr("px/cm");
    default: return QStringLiteral("Invalid (%1)").arg(unsigned16(value));
    }
}

QString KsMeta_tiff::subfileTypeText(SubfileEnum value)
{
    switch (value) {
    case 0: return tr("Full resolution");
    case 1: return tr("Reduced resolution");
    default: return QStringLiteral("Other (%1)").arg(unsigned16(value));
    }
}

QString KsMeta_tiff::resolutionText(const KsItem<float>& resolution) const
{
    // At most six significant digits without trailing zeros: 300 with unit 2 becomes "300 px/in".
    // Unit 1 means no unit, so it gives the bare number, just as a unit that is not set does. An
    // unexpected unit such as 7 shows up as "300 Invalid (7)".
    QString text = QString::number(double(resolution.value), 'g', 6);
    if (ResolutionUnit.isSet() && ResolutionUnit.value != 1)
        text += QLatin1Char(' ') + resolutionUnitText(ResolutionUnit.value);
    return text;
}

QString KsMeta_tiff::reportRows() const
{
    QString rows;
    auto px = [](int v) { return QStringLiteral("%1 px").arg(v); };
    if (NewSubfileType.isSet()) rows += ksReportRow(QStringLiteral("Subfile type"), subfileTypeText(NewSubfileType.value));
    if (ImageWidth.isSet()) rows += ksReportRow(QStringLiteral("Width"), px(ImageWidth.value));
    if (ImageLength.isSet()) rows += ksReportRow(QStringLiteral("Height"), px(ImageLength.value));
    if (Make.isSet()) rows += ksReportRow(QStringLiteral("Make"), Make.value);
    if (Model.isSet()) rows += ksReportRow(QStringLiteral("Model"), Model.value);
    if (Orientation.isSet()) rows += ksReportRow(QStringLiteral("Orientation"), orientationText(Orientation.value));
    if (XResolution.isSet()) rows += ksReportRow(QStringLiteral("XResolution"), resolutionText(XResolution));
    if (YResolution.isSet()) rows += ksReportRow(QStringLiteral("YResolution"), resolutionText(YResolution));
    if (PhotometricInterpretation.isSet())
        rows += ksReportRow(QStringLiteral("Pixel type"), photometricText(PhotometricInterpretation.value));
    if (CFARepeatPatternDim.isSet()) rows += ksReportRow(QStringLiteral("CFA pattern size"), CFARepeatPatternDim.value);
    if (SamplesPerPixel.isSet()) rows += ksReportRow(QStringLiteral("Samples per pixel"), SamplesPerPixel.value);
    if (BitsPerSample.isSet()) rows += ksReportRow(QStringLiteral("BitsPerSample"), BitsPerSample.value);
    if (PlanarConfiguration.isSet())
        rows += ksReportRow(QStringLiteral("Planar config"), planarConfigText(PlanarConfiguration.value));
    if (Compression.isSet()) rows += ksReportRow(QStringLiteral("Compression"), compressionText(Compression.value));
    if (ReferenceBlackWhite.isSet()) rows += ksReportRow(QStringLiteral("Ref. black/white"), ReferenceBlackWhite.value);
    if (PrimaryChromaticities.isSet()) rows += ksReportRow(QStringLiteral("Chromaticities"), PrimaryChromaticities.value);
    if (WhitePoint.isSet()) rows += ksReportRow(QStringLiteral("WhitePoint"), WhitePoint.value);
    if (TransferFunction.isSet()) rows += ksReportRow(QStringLiteral("TransferFunction"), TransferFunction.value);
    if (YCbCrCoefficients.isSet()) rows += ksReportRow(QStringLiteral("YCbCr coeffs"), YCbCrCoefficients.value);
    // The positioning code has no text function, so its number is shown.
    if (YCbCrPositioning.isSet()) rows += ksReportRow(QStringLiteral("YCbCr pos"), int(YCbCrPositioning.value));
    if (YCbCrSubSampling.isSet()) rows += ksReportRow(QStringLiteral("YCbCr subsampling"), YCbCrSubSampling.value);
    if (StripByteCounts.isSet()) rows += ksReportRow(QStringLiteral("Strip counts"), StripByteCounts.value);
    if (StripOffsets.isSet()) rows += ksReportRow(QStringLiteral("Strip offsets"), StripOffsets.value);
    if (RowsPerStrip.isSet()) rows += ksReportRow(QStringLiteral("RowsPerStrip"), int(RowsPerStrip.value));
    if (JPEGInterchangeFormat.isSet()) rows += ksReportRow(QStringLiteral("Jpeg offset"), int(JPEGInterchangeFormat.value));
    if (JPEGInterchangeFormatLength.isSet())
        rows += ksReportRow(QStringLiteral("Jpeg length"), int(JPEGInterchangeFormatLength.value));
    // The directory name is used only in the heading, so a directory of which nothing but the name
    // is known yields no section at all.
    if (rows.isEmpty())
        return rows;
    return ksReportHeadingRow(DirectoryName.isSet() ? DirectoryName.value : QStringLiteral("TIFF")) + rows;
}

unsigned orientationFromTiff(unsigned orientation)
{
    // Index 0 is not a TIFF orientation and maps to code 0, as does anything above 8, so damaged
    // values mean no transform. Orientation 6 gives code 1, a quarter turn clockwise, and 8 gives
    // code 3.
    static const unsigned codes[9] = {0, 0, 4, 2, 5, 6, 1, 7, 3};
    return orientation <= 8 ? codes[orientation] : 0;
}

unsigned orientationToTiff(unsigned code)
{
    // The exact inverse of the table above for orientations 1 to 8: 6 becomes code 1 and returns
    // as 6. A code above 7 gives 0, which is no TIFF orientation, so callers can tell it apart. A
    // change in one table needs the matching change in the other.
    static const unsigned values[8] = {1, 6, 3, 8, 2, 4, 5, 7};
    return code <= 7 ? values[code] : 0;
}
