#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"
#include "io/KsDate.h"
#include "io/KsLangAlt.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <cstdint>

// The capture properties of the EXIF namespace: exposure, aperture,
// focal length, flash, ISO, capture dates and sensor description, held in
// the units of the EXIF standard (APEX values stay APEX). Four items that
// only the EXIF directories carry are kept for the report alone.
class KsMeta_exif : public KsMetaBase
{
    Q_DECLARE_TR_FUNCTIONS(KsMeta_exif)

public:
    // Each holds whatever EXIF code a file or packet carries.
    enum ColorSpaceEnum : int32_t {};
    enum ContrastEnum : int32_t {};
    enum CustomRenderedEnum : int32_t {};
    enum ExposureModeEnum : int32_t {};
    enum ExposureProgramEnum : int32_t {};
    enum ResolutionUnit : int32_t {};
    enum GainControlEnum : int32_t {};
    enum LightSourceEnum : int32_t {};
    enum MeteringModeEnum : int32_t {};
    enum SaturationEnum : int32_t {};
    enum SceneCaptureEnum : int32_t {};
    enum SensingMethodEnum : int32_t {};
    enum SharpnessEnum : int32_t {};
    enum SubjectDistanceEnum : int32_t {};
    enum WhiteBalanceEnum : int32_t {};
    enum CFAColorEnum : int32_t {};

    // The first three ISO speed values; 0 means no such value.
    struct ISOInfo
    {
        ISOInfo() = default;
        ISOInfo(int s1, int s2, int s3) : speed1(s1), speed2(s2), speed3(s3) {}
        bool operator==(const ISOInfo& o) const
        {
            return speed1 == o.speed1 && speed2 == o.speed2 && speed3 == o.speed3;
        }
        int speed1 = 0;
        int speed2 = 0;
        int speed3 = 0;
    };

    struct FlashInfo
    {
        bool operator==(const FlashInfo& o) const
        {
            return fired == o.fired && returnStatus == o.returnStatus && mode == o.mode
                && function == o.function && redEyeMode == o.redEyeMode;
        }
        bool fired = false;
        int returnStatus = 0; // 0 no detection, 1 reserved, 2 not detected, 3 detected
        int mode = 0;         // 0 not given, 1 compulsory firing, 2 compulsory suppression, 3 auto
        bool function = false; // true: the camera has no flash function
        bool redEyeMode = false;
    };

    struct CFAPatternInfo
    {
        bool operator==(const CFAPatternInfo& o) const
        {
            return rows == o.rows && columns == o.columns && values == o.values;
        }
        uint16_t rows = 0;
        uint16_t columns = 0;
        QList<CFAColorEnum> values; // row by row
    };

    struct DeviceSettings
    {
        bool operator==(const DeviceSettings& o) const
        {
            return columns == o.columns && rows == o.rows && settings == o.settings;
        }
        int columns = 0;
        int rows = 0;
        QStringList settings;
    };

    // The layout of the OECF and spatial-frequency-response tables.
    struct OECFInfo
    {
        bool operator==(const OECFInfo& o) const
        {
            return columns == o.columns && names == o.names && rows == o.rows && values == o.values;
        }
        int columns = 0;
        QStringList names;
        int rows = 0;
        QList<float> values; // row by row
    };

    KsMeta_exif();
    ~KsMeta_exif() override;

    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    // The f-number and the exposure time of APEX aperture and time values,
    // 2^(Av/2) and 2^-Tv, rounded as cameras write them: the f-number to a
    // tenth; a time up to a quarter second as 1/n with n whole, a longer
    // one to a tenth of a second. 0 for a value out of range.
    static float fNumberFromApex(double av);
    static float exposureTimeFromApex(double tv);

    static QString cfaColorText(CFAColorEnum value);
    static QString colorSpaceText(ColorSpaceEnum value);
    static QString contrastText(ContrastEnum value);
    static QString customRenderedText(CustomRenderedEnum value);
    static QString flashModeText(int mode);
    static QString flashReturnText(int returnStatus);
    static QString flashText(const FlashInfo& flash);
    static QString exposureModeText(ExposureModeEnum value);
    static QString exposureProgramText(ExposureProgramEnum value);
    static QString gainControlText(GainControlEnum value);
    static QString isoText(const ISOInfo& iso);
    static QString lightSourceText(LightSourceEnum value);
    static QString meteringModeText(MeteringModeEnum value);
    static QString resolutionUnitText(ResolutionUnit value);
    static QString saturationText(SaturationEnum value);
    static QString sceneCaptureText(SceneCaptureEnum value);
    static QString sensingMethodText(SensingMethodEnum value);
    static QString sharpnessText(SharpnessEnum value);
    static QString subjectDistanceText(SubjectDistanceEnum value);
    static QString whiteBalanceText(WhiteBalanceEnum value);
    static QString exposureTimeText(float seconds);
    // The EXIF flash code of a flash record.
    static unsigned flashCode(const FlashInfo& flash);

    KsItem<float> ApertureValue;
    KsItem<float> BrightnessValue;
    KsItem<CFAPatternInfo> CFAPattern;
    KsItem<ColorSpaceEnum> ColorSpace;
    KsListItem<int> ComponentsConfiguration;
    KsItem<float> CompressedBitsPerPixel;
    KsItem<ContrastEnum> Contrast;
    KsItem<CustomRenderedEnum> CustomRendered;
    KsItem<KsDate> DateTimeDigitized;
    KsItem<KsDate> DateTimeOriginal;
    KsItem<DeviceSettings> DeviceSettingsDescription;
    KsItem<float> DigitalZoomRatio;
    KsItem<QString> ExifVersion;
    KsItem<float> ExposureBiasValue;
    KsItem<float> ExposureIndex;
    KsItem<ExposureModeEnum> ExposureMode;
    KsItem<ExposureProgramEnum> ExposureProgram;
    KsItem<float> ExposureTime;
    KsItem<int> FileSource;
    KsItem<FlashInfo> Flash;
    KsItem<float> FlashEnergy;
    KsItem<QString> FlashpixVersion;
    KsItem<float> FNumber;
    KsItem<float> FocalLength;
    KsItem<int> FocalLengthIn35mmFilm;
    KsItem<ResolutionUnit> FocalPlaneResolutionUnit;
    KsItem<float> FocalPlaneXResolution;
    KsItem<float> FocalPlaneYResolution;
    KsItem<GainControlEnum> GainControl;
    KsItem<QString> ImageUniqueID;
    KsItem<ISOInfo> ISOSpeedRatings;
    KsItem<LightSourceEnum> LightSource;
    KsItem<float> MaxApertureValue;
    KsItem<MeteringModeEnum> MeteringMode;
    KsItem<OECFInfo> OECF;
    KsItem<int> PixelXDimension;
    KsItem<int> PixelYDimension;
    KsItem<QString> RelatedSoundFile;
    KsItem<SaturationEnum> Saturation;
    KsItem<SceneCaptureEnum> SceneCaptureType;
    KsItem<int> SceneType;
    KsItem<SensingMethodEnum> SensingMethod;
    KsItem<SharpnessEnum> Sharpness;
    KsItem<float> ShutterSpeedValue;
    KsItem<OECFInfo> SpatialFrequencyResponse;
    KsItem<QString> SpectralSensitivity;
    KsListItem<int> SubjectArea;
    KsItem<float> SubjectDistance;
    KsItem<SubjectDistanceEnum> SubjectDistanceRange;
    KsListItem<int> SubjectLocation;
    KsItem<KsLangAlt> UserComment;
    KsItem<WhiteBalanceEnum> WhiteBalance;
    KsItem<QString> InteroperabilityIndex;
    KsItem<int> RelatedImageWidth;
    KsItem<int> RelatedImageLength;
    KsItem<float> Gamma;

private:
    void readStructs(const KsXMP& xmp);
    void readDeviceSettings(const KsXMP& xmp, const char* name);
    void readIso(const KsXMP& xmp);
    void writeStructs(KsXMP& xmp) const;
    void writeIso(KsXMP& xmp) const;
    QString resolutionText(const KsItem<float>& resolution) const;
    void appendCaptureRows(QString& rows) const;
    void appendImageRows(QString& rows) const;
};
