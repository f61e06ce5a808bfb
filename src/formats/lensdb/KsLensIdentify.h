#pragma once

#include "formats/lensdb/KsLensDB.h"
#include "formats/metadata/KsItem.h"

class KsMetadata;
class KsMeta_aux;
class KsMeta_exif;
class KsMeta_tiff;

// Lens identification: the ordered candidate lens names of an image, from
// the lens table of its camera's maker, what the camera wrote about the
// lens, and the user's lens choices and aliases.
//
// focal is the shot's focal length (0 when unknown); aperture the F-number
// of the maximum aperture (0 when unknown, see maxApertureFNumber).

// The candidate names, the first to show and use; userResolved tells
// whether the user decided the order. Holds lensLock for reading.
QStringList identifyLens(const KsMeta_tiff& tiff, const KsMeta_aux& aux, float focal, float aperture,
                         bool& userResolved);

// The same, with the shot's focal length and maximum aperture read from
// the EXIF schema (each unknown when unset).
QStringList identifyLens(const KsMeta_tiff& tiff, const KsMeta_exif& exif, const KsMeta_aux& aux,
                         bool& userResolved);

// The same for a whole record: its TIFF, EXIF and aux schemas.
QStringList identifyLens(const KsMetadata& metadata, bool& userResolved);

// Installs identifyLens as the lens hook of metadata loading. Called once
// at start-up (and by tests); calling it again changes nothing.
void ksInstallLensIdentification();

// The scored candidate records. Reads the alias list: the caller holds
// lensLock.
QList<KsLensDB::Lens> lensCandidates(const KsLensDB& table, const KsMeta_tiff& tiff, const KsMeta_aux& aux,
                                     float focal, float aperture);

// Keeps the records that score below twice the best score or below 1,
// sorted by score; returns the best score (1e38 for an empty list).
float keepBestCandidates(QList<KsLensDB::Lens>& records);

// The table of the camera make (the empty table for makes without one);
// each is built on first use and kept for the rest of the process.
const KsLensDB& lensTableForMake(const QString& make);

bool hasBuiltInLens(const QString& make, const QString& model);
bool isBuiltInLensCamera(const QString& name);
const QStringList& builtInLensCameras();

// Drops a doubled maker word ("Nikon Nikon ..."); "----" becomes empty.
QString normalizeLensMaker(const QString& text);

// 2^(v/2) of the EXIF MaxApertureValue; 0 (unknown) when it is not set,
// so that a missing value is never taken for f/1.0.
float maxApertureFNumber(const KsItem<float>& maxApertureValue);
