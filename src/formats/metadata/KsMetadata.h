#pragma once

#include "formats/metadata/KsJpegSegment.h"
#include "formats/metadata/KsMeta_aux.h"
#include "formats/metadata/KsMeta_dc.h"
#include "formats/metadata/KsMeta_exif.h"
#include "formats/metadata/KsMeta_gps.h"
#include "formats/metadata/KsMeta_iptcCore.h"
#include "formats/metadata/KsMeta_photoshop.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "formats/metadata/KsMeta_xmp.h"
#include "formats/metadata/KsMeta_xmpRights.h"
#include "formats/metadata/KsOutputSettings.h"
#include "formats/metadata/KsMakernote.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsXMP.h"
#include "color/KsColorProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The complete metadata of one image file: the nine schemas, the file's
// identity and render settings, parsing problems, the parsed TIFF
// directories, the embedded ICC bytes, the Exif segment and maker note
// carried into rendered files, the raw XMP packets, the whole XMP of the
// image, the file date and the DNG colour matrix. The parsers fill it.
// No lock of its own and not safe for concurrent use (the profile queries
// write their caches); it crosses threads as a QSharedPointer and then
// belongs to the receiver. Copies are made with assign().
class KsMetadata
{
public:
    KsMetadata();
    ~KsMetadata();
    KsMetadata(const KsMetadata&) = delete;
    KsMetadata& operator=(const KsMetadata&) = delete;

    // Load flag: read only what the editor settings of a raw file depend
    // on (its .xmp sidecar and shadow file), without parsing the file.
    enum LoadFlags { SettingsOnly = 1 };

    // Fills the record from the image file, its sidecars and its shadow
    // file, then derives what cameras leave out; every priority ends at 0.
    // An unrecognised file gives the error "Unknown file format"; a file
    // that cannot be opened or parsed throws KsEx. Holds ksMetadataLock
    // for reading while the file is parsed, never on return.
    void load(const QString& path, int flags);
    // The parser's main XMP packet (with its extension) as the record's
    // XMP and schemas; errors are swallowed.
    void applyEmbeddedXmp();
    // Format key "XMP", the record's XMP and schemas from the file; errors
    // are swallowed.
    void loadXmpSidecar(const QString& xmpPath);
    // The largest width and height of the directory records, where the
    // record has none of its own.
    void sizeFromIfds();
    // Merges a sidecar record by item stamps and file dates.
    void mergeFrom(const KsMetadata& other, bool isXmpSidecar);
    // Replaces the program's namespaces of the record's XMP by those of
    // the shadow file, or creates the shadow file from the record.
    void readShadowXmp(const QString& shadowPath, const QString& imagePath);
    // The file-information page (HTML, values escaped).
    QString reportHtml() const;

    // Every schema item never set, a cleared XMP and default output
    // settings; errors, fileDate and the colour matrix are kept.
    void clear();
    // clear(), then the schemas, output settings, XMP, ICC bytes, profile
    // caches, Exif segment, maker note and fileDate of the other. Errors,
    // directories, packets and the colour matrix are not copied.
    void assign(const KsMetadata& other);

    void addError(const QString& message) { m_errors.append(message); }
    QStringList errors() const { return m_errors; }
    // The record owns the directory records it is given.
    void addIfd(KsMeta_tiff* ifd) { m_ifds.append(ifd); }
    QList<KsMeta_tiff*> ifds() const { return m_ifds; }
    KsMeta_tiff* findIfd(const QString& name) const;
    void deleteIfds();

    void setIccProfileData(const QByteArray& bytes) { m_iccProfile = bytes; }
    QByteArray iccProfileData() const { return m_iccProfile; }
    KsJpegSegment exifSegment() const { return m_exifSegment; }
    void setExifSegment(const KsJpegSegment& segment) { m_exifSegment = segment; }
    KsMakernote& makernote() { return m_makernote; }
    const KsMakernote& makernote() const { return m_makernote; }
    void setMakernote(const KsMakernote& makernote) { m_makernote = makernote; }
    void setXmpPackets(const QByteArray& main, const QByteArray& extended, const QByteArray& guid);
    QByteArray xmpPacket() const { return m_xmpPacket; }
    QByteArray xmpExtendedPacket() const { return m_xmpExtendedPacket; }
    QByteArray xmpExtendedGuid() const { return m_xmpExtendedGuid; }
    KsXMP& xmp() { return m_xmp; }
    const KsXMP& xmp() const { return m_xmp; }
    void setColorMatrix(const KsMatrix& matrix);
    bool hasColorMatrix() const { return m_hasColorMatrix; }
    const KsMatrix& colorMatrix() const { return m_colorMatrix; }
    // A DNG's second colour matrix, and the EXIF light sources (such as 17
    // standard light A, 21 D65) that the two are calibrated for; 0 when
    // not stated.
    void setColorMatrix2(const KsMatrix& matrix);
    bool hasColorMatrix2() const { return m_hasColorMatrix2; }
    const KsMatrix& colorMatrix2() const { return m_colorMatrix2; }
    void setCalibrationIlluminants(int first, int second);
    int calibrationIlluminant1() const { return m_calibrationIlluminant1; }
    int calibrationIlluminant2() const { return m_calibrationIlluminant2; }
    // The date of the source file; also the stamp of every schema item.
    void setFileDate(const QDateTime& date);
    QDateTime fileDate() const { return m_fileDate; }
    void resetPriorities();
    void shiftOffsets(int delta);

    bool isRaw() const;
    bool isDng() const;
    // The embedded profile, else what EXIF ColorSpace or the
    // interoperability index names, else the fallback. Cached while valid.
    KsColorProfileRef colorProfile(const KsColorProfileRef& fallback);
    // The space of the camera's embedded previews; sRGB unless the
    // interoperability index or ColorSpace says otherwise.
    KsColorProfileRef previewColorProfile();
    // In metres: the aux distances, EXIF SubjectDistance, else an estimate
    // from the focal length.
    float focusDistance() const;
    void orientedSize(int& width, int& height) const;
    bool hasOwnSettings() const;
    bool originalFile(QString& path) const;
    QByteArray settingsFingerprint() const;

    void readFromXmp(KsXMP& xmp);
    // The TIFF and XMP-basic items the packet holds replace the record's,
    // whatever source they came from: a pasted packet is what the user
    // chose. The other schemas and the record's packet stay as they are.
    void updateFromXmp(const KsXMP& xmp);
    // Filter 0 resolution and creator tool only, 1 plus rights, 2 plus the
    // descriptive schemas, 3 everything, merged into what the target holds.
    void writeToXmp(KsXMP& target);
    void readBrowserFields(KsXMP& xmp);
    // Bits: 0 Photo Mechanic Prefs, 1 Rating, 2 Label, 3 Orientation.
    void writeBrowserFields(KsXMP& target, int mask) const;
    // An integer exif:Flash becomes the structure, in the item and the XMP.
    void decodeFlash();

    KsMeta_aux aux;
    KsMeta_dc dc;
    KsMeta_exif exif;
    KsMeta_gps gps;
    KsMeta_iptcCore iptcCore;
    KsMeta_photoshop photoshop;
    KsMeta_tiff tiff;
    KsMeta_xmp xmpBasic;
    KsMeta_xmpRights xmpRights;
    KsOutputSettings output;

private:
    QList<KsMetaBase*> schemas();
    void loadFile(const QString& path, int flags, bool& settingsOnlyDone);
    void deriveValues();
    void mergeXmpPacket(const KsMetadata& other, bool isXmpSidecar);
    QString reportSummaryRows() const;
    QString reportTrailerRows() const;
    bool iptcFlag() const;

    QStringList m_errors;
    QList<KsMeta_tiff*> m_ifds;
    QByteArray m_iccProfile;
    KsColorProfileRef m_profile;
    KsColorProfileRef m_previewProfile;
    KsJpegSegment m_exifSegment;
    KsMakernote m_makernote;
    QByteArray m_xmpPacket;
    QByteArray m_xmpExtendedPacket;
    QByteArray m_xmpExtendedGuid;
    KsXMP m_xmp;
    QDateTime m_fileDate;
    bool m_hasColorMatrix = false;
    KsMatrix m_colorMatrix;
    bool m_hasColorMatrix2 = false;
    KsMatrix m_colorMatrix2;
    int m_calibrationIlluminant1 = 0;
    int m_calibrationIlluminant2 = 0;
};

class KsReadWriteLock;

// The process-wide lock of metadata loading (read) and of writing shadow
// files (write).
KsReadWriteLock* ksMetadataLock();

// A DNG format key, in any letter case.
bool isDngFormat(const QString& key);

// The file that holds an image's editable XMP: the existing .xmp sidecar
// of a raw file (of a DNG file only with DNG sidecars on), else the image.
QString metadataPathFor(const QString& imagePath);

// The cached "app/dng_sidecars" setting (default off), pushed by the
// application at start and when the preference changes (the push that
// ksInstallApplication installs).
void ksSetDngSidecars(bool on);
bool ksDngSidecars();
