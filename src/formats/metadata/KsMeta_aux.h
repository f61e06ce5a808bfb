#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"

// The auxiliary namespace: lens and body facts the TIFF and EXIF schemas
// have no place for, the candidate lens names and the user's lens choice,
// and six maker-note values that only the program uses (no property).
class KsMeta_aux : public KsMetaBase
{
public:
    // Focal range and F-numbers at its ends; 0 carries no information.
    struct LensInfoStruct
    {
        float minFocal = 0.0f;
        float maxFocal = 0.0f;
        float wideFNumber = 0.0f;
        float teleFNumber = 0.0f;
    };

    KsMeta_aux();
    ~KsMeta_aux() override;

    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    // "n/d n/d n/d n/d"; false (record untouched) without eight numbers.
    static bool parseLensInfo(const QString& text, LensInfoStruct& info);
    static QString lensInfoXmpText(const LensInfoStruct& info);

    KsItem<float> ApproximateFocusDistance;
    KsItem<QString> Firmware;
    KsItem<float> FlashCompensation;
    KsItem<QString> ImageNumber;
    KsItem<QString> Lens;
    KsItem<QString> LensID;
    KsItem<LensInfoStruct> LensInfo;
    KsItem<QString> LensMake;
    KsItem<QString> LensModel;
    KsItem<QString> LensSerialNumber;
    KsItem<QString> OwnerName;
    KsItem<QString> SerialNumber;
    KsListItem<float> WBLevels;
    KsListItem<float> WBDaylight;
    KsItem<float> CameraTemperature;
    KsItem<float> FocusDistanceUpper;
    KsItem<float> FocusDistanceLower;
    KsListItem<QString> LensCandidates;
    KsItem<bool> LensUserResolved;
    KsItem<int> LensVariant;
    KsItem<int> LensMCUVersion;
    KsItem<float> LensFStops;
    KsItem<float> UserFocusDistanceEstimate;
    KsItem<int> MultiExposureMode;
    KsItem<int> WhiteLevel;

private:
    void readLensInfo(const KsXMP& xmp);
    void writeLensInfo(KsXMP& xmp) const;
    void writeLensCandidates(KsXMP& xmp) const;
};

QString ksLensInfoText(const KsMeta_aux::LensInfoStruct& info);
