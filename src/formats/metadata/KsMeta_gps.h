#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsMetaBase.h"
#include "io/KsDate.h"

#include <QCoreApplication>

#include <cstdint>

// Where and how an image was located: the GPS values of the EXIF GPS
// directory, which XMP keeps under the same names in the EXIF namespace.
class KsMeta_gps : public KsMetaBase
{
    Q_DECLARE_TR_FUNCTIONS(KsMeta_gps)

public:
    // The letter enumerations hold the character code of the EXIF letter.
    enum AltitudeEnum : int32_t {};
    enum DirectionEnum : int32_t {};
    enum DistanceUnit : int32_t {};
    enum DifferentialEnum : int32_t {};
    enum MeasureModeEnum : int32_t {};
    enum StatusEnum : int32_t {};

    // One latitude or longitude; the sign is told by the hemisphere alone.
    struct GPSCoord
    {
        bool operator==(const GPSCoord& o) const { return degrees == o.degrees && ref == o.ref; }
        double degrees = 0.0;
        char ref = 'N';
    };

    KsMeta_gps();
    ~KsMeta_gps() override;

    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    static QString altitudeRefText(AltitudeEnum value);
    static QString directionText(DirectionEnum value);
    static QString distanceUnitText(DistanceUnit value);
    static QString differentialText(DifferentialEnum value);
    static QString measureModeText(MeasureModeEnum value);
    static QString statusText(StatusEnum value);
    // "N 51 30.0000".
    static QString coordText(const GPSCoord& coord);
    // The XMP form "51,30.000000N".
    static QString coordToXmpText(const GPSCoord& coord);
    // Always gives a coordinate: what the leading numbers of the text make.
    static GPSCoord coordFromXmpText(const QString& text);
    static QString codeText(int code);

    KsItem<float> GPSAltitude;
    KsItem<AltitudeEnum> GPSAltitudeRef;
    KsItem<QString> GPSAreaInformation;
    KsItem<float> GPSDestBearing;
    KsItem<DirectionEnum> GPSDestBearingRef;
    KsItem<float> GPSDestDistance;
    KsItem<DistanceUnit> GPSDestDistanceRef;
    KsItem<GPSCoord> GPSDestLatitude;
    KsItem<GPSCoord> GPSDestLongitude;
    KsItem<DifferentialEnum> GPSDifferential;
    KsItem<float> GPSDOP;
    KsItem<float> GPSImgDirection;
    KsItem<DirectionEnum> GPSImgDirectionRef;
    KsItem<GPSCoord> GPSLatitude;
    KsItem<GPSCoord> GPSLongitude;
    KsItem<QString> GPSMapDatum;
    KsItem<MeasureModeEnum> GPSMeasureMode;
    KsItem<QString> GPSProcessingMethod;
    KsItem<QString> GPSSatellites;
    KsItem<float> GPSSpeed;
    KsItem<DistanceUnit> GPSSpeedRef;
    KsItem<StatusEnum> GPSStatus;
    KsItem<KsDate> GPSTimeStamp;
    KsItem<float> GPSTrack;
    KsItem<DirectionEnum> GPSTrackRef;
    KsItem<QString> GPSVersion;

private:
    QString speedText() const;
};
