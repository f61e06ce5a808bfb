#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"

#include <QCoreApplication>

#include <cstdint>

// The TIFF namespace's values: as the record's schema (image size,
// samples, resolution, camera make and model) and as the record of one
// image directory or embedded image (its name and pixel-data layout).
class KsMeta_tiff : public KsMetaBase
{
    Q_DECLARE_TR_FUNCTIONS(KsMeta_tiff)

public:
    // Each holds any 32-bit value a file or packet carries.
    enum CompressionEnum : int32_t {};
    enum OrientationEnum : int32_t {};
    enum PhotometricEnum : int32_t {};
    enum PlanarConfigEnum : int32_t {};
    enum ResolutionEnum : int32_t {};
    enum YCbCrPosEnum : int32_t {};
    enum SubfileEnum : int32_t {};

    KsMeta_tiff();
    ~KsMeta_tiff() override;

    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    void writeResolutionXmp(KsXMP& xmp) const;
    // With bit 8 of parts: "Orientation", 1 when not set. Nothing else.
    void writeOrientationXmp(KsXMP& xmp, int parts) const;
    void readOrientationXmp(const KsXMP& xmp);
    // Turns offsets read inside an embedded segment into file offsets.
    // An offset that would leave the 32-bit range is cleared (its data
    // cannot be found); false then.
    bool shiftOffsets(int delta);

    QString displayMake(const QString& fallback) const;
    QString displayModel(const QString& fallback) const;

    static QString compressionText(CompressionEnum value);
    static QString orientationText(OrientationEnum value);
    static QString photometricText(PhotometricEnum value);
    static QString planarConfigText(PlanarConfigEnum value);
    static QString resolutionUnitText(ResolutionEnum value);
    static QString subfileTypeText(SubfileEnum value);

    KsListItem<int> BitsPerSample;
    KsItem<CompressionEnum> Compression;
    KsItem<int> ImageLength;
    KsItem<int> ImageWidth;
    KsItem<QString> Make;
    KsItem<QString> Model;
    KsItem<OrientationEnum> Orientation;
    KsItem<PhotometricEnum> PhotometricInterpretation;
    KsItem<PlanarConfigEnum> PlanarConfiguration;
    KsListItem<float> PrimaryChromaticities;
    KsListItem<float> ReferenceBlackWhite;
    KsItem<ResolutionEnum> ResolutionUnit;
    KsItem<int> SamplesPerPixel;
    KsListItem<int> TransferFunction;
    KsListItem<float> WhitePoint;
    KsItem<float> XResolution;
    KsItem<float> YResolution;
    KsListItem<float> YCbCrCoefficients;
    KsItem<YCbCrPosEnum> YCbCrPositioning;
    KsListItem<int> YCbCrSubSampling;
    KsListItem<int> CFARepeatPatternDim;
    KsListItem<unsigned int> StripByteCounts;
    KsListItem<unsigned int> StripOffsets;
    KsItem<unsigned int> RowsPerStrip;
    KsItem<unsigned int> JPEGInterchangeFormat;
    KsItem<unsigned int> JPEGInterchangeFormatLength;
    KsItem<SubfileEnum> NewSubfileType;
    KsItem<QString> DirectoryName;
    KsItem<bool> IsThumbnail;
    KsItem<bool> IsMakernotePreview;

private:
    QString resolutionText(const KsItem<float>& resolution) const;
};

// Between TIFF orientation values and the pixel layer's transform codes
// (0 none, 1 quarter turn clockwise, 2 half turn, 3 quarter turn back,
// 4 mirror left-right, 5 mirror top-bottom, 6 transpose, 7 transverse).
unsigned orientationFromTiff(unsigned orientation);
unsigned orientationToTiff(unsigned code);
