#pragma once

#include "core/KsMutex.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "pixel/KsDecimator.h"
#include "color/KsColorProfile.h"
#include "color/KsColorTransform.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <memory>
#include <vector>

class KsEnumParam;
class KsStatus;

// The source raster of an image opened from a non-raw file (JPEG, TIFF,
// and the finished pixels of the monochrome DNG and X-Trans readers). It
// stores the decoded image once, while the file is read, as the file's own
// packed samples (8-bit, 16-bit or float, one to five interleaved samples,
// alpha last, host byte order) in the tile cache, and builds its whole
// pyramid in that single pass with a decimator. Its tiles stay valid for
// the life of the raster; each read of a tile converts the packed pixels
// into the pipeline's float pixels through the input colour transform.
//
// The input profile is the one the file brought ("Auto") or one the user
// picks, among the installed and built-in profiles of the same colour
// space, with the parameter "ProfileSelector".
class KsPackedRaster : public KsRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 2>;

    // The choice of input profile, one table for every instance and group.
    // raster resolves profile descriptions read from XMP against the
    // raster's choices; it is a guarded pointer, so a record that outlives
    // its raster resolves nothing.
    class Settings : public KsFieldSettings<Settings>
    {
    public:
        static const Fields& fields();

        explicit Settings(KsPackedRaster* owner = nullptr) : raster(owner) { resetFields(); }

        // A record keeps the raster it was made for; one made without a
        // raster borrows the other's, which it follows only while that
        // raster lives.
        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;

        // 0: the automatic profile; any other value: inputIccProfile.
        int32_t iccProfileMode = 0;
        // After each transform build, the profile actually used; written
        // (by its description) only in a chosen mode.
        KsColorProfileRef inputIccProfile;
        QPointer<KsPackedRaster> raster;
    };

    // Receives the decimator's halved rows and stores them one level down.
    class DecimatorAdapter : public KsDecimator::OutputAdapter
    {
    public:
        explicit DecimatorAdapter(KsPackedRaster* owner) : raster(owner) {}
        void putScanline(int depth, const void* row, int width) override;

        KsPackedRaster* raster;
        // The caller's hold on the image's lock for the row being pushed.
        KsReadLocker* lock = nullptr;
    };

    KsPackedRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsPackedRaster() override;

    // --- Overrides of the raster -----------------------------------------

    // Passes the call on to the dependants only: the packed tiles never
    // change.
    void invalidate(KsReadLocker& lock) override;
    SettingsBase* newSettings() override;
    void loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker& lock) override;
    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;

    // --- Configuration ------------------------------------------------------

    // What the packed pixels hold: a decoded image file, X-Trans output
    // (float RGBA in the pipeline's space), or a monochrome or linear DNG
    // (16-bit grey).
    enum SourceKind : int32_t { ImageFileSource = 0, XTransSource = 1, MonoDngSource = 2 };
    void setSourceKind(int kind);
    int sourceKind() const { return m_sourceKind; }
    int channels() const { return m_channels; }
    int bitsPerSample() const;
    int colorModel() const { return m_colorModel; }
    bool hasAlpha() const { return m_hasAlpha; }
    int sampleType() const { return m_sampleType; }
    int pixelBytes() const { return m_pixelBytes; }
    int rowStride() const { return m_rowStride; }

    // Channels include alpha; colour model 0 Gray, 1 RGB, 2 CMYK, 3 Lab;
    // sample type 0 8-bit, 1 16-bit, 2 float. Must precede setDimensions,
    // since the tile width follows from the pixel size.
    void setPixelFormat(int channels, bool hasAlpha, int colorModel, int sampleType);

    void setAutoProfile(const KsColorProfileRef& profile, KsReadLocker& lock);
    KsColorProfileRef autoProfile() const { return m_autoProfile; }
    void setInputProfile(const KsColorProfileRef& profile, KsReadLocker& lock);
    // Builds the input transform for the profile, falling back to the
    // model's default when it cannot be used; returns the profile used.
    KsColorProfileRef makeInputTransform(const KsColorProfileRef& profile, KsReadLocker& lock);
    void buildProfileChoices(KsReadLocker& lock);
    KsColorProfileRef findProfileByDescription(const QString& text) const;
    int indexOfProfile(const KsColorProfileRef& profile) const;

    KsEnumParam* profileSelector() const { return m_profileSelector; }
    QList<KsColorProfileRef> profileChoices() const { return m_profileChoices; }
    // A copy of the current input transform.
    KsColorTransform inputTransform() const;

    // --- Storing the image ----------------------------------------------------

    void beginPyramid(KsReadLocker& lock);
    // One level-0 row of packed pixels; also feeds the decimator.
    void putScanline(const void* row, int width, KsReadLocker& lock);
    void putRow(int level, const void* row, int width, KsReadLocker& lock);
    void endPyramid();
    int rowsStored(int level) const { return m_rowCounters[size_t(level)]; }

    // The same operations under the names the file loaders use.
    int channelCount() const { return channels(); }
    // 8, 16 or 32; 0 for an unknown sample type.
    int channelDepth() const { return bitsPerSample(); }
    void beginFill(KsReadLocker& lock) { beginPyramid(lock); }
    void endFill(KsReadLocker& lock)
    {
        (void)lock;
        endPyramid();
    }

    // The settings-group copy of this stage between two XMP packets.
    static void copySettings(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                             const char* destinationNs, KsXMP& destination);

    // --- Diagnostic images (3300 x 2500); the status may be null. ----------

    void loadTestPatternRGB8(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternRGBA8(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternRGB16(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternRGBA16(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternGray8(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternGray16(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternRGBFloat(KsStatus* status, KsReadLocker& lock);
    void loadTestPatternGrayAlphaFloat(KsStatus* status, KsReadLocker& lock);

private:
    Settings* currentSettings() const;
    void setInputTransform(const KsColorTransform& transform);
    void unpinOpenTiles(bool dirty);
    void clearUnwrittenRows();
    void appendChoices(const QList<KsColorProfileRef>& profiles);
    // Fills the raster with a synthetic image; fill writes row y.
    template <class Fill>
    void loadTestPattern(const KsColorProfileRef& profile, int bytesPerPixel, KsStatus* status,
                         KsReadLocker& lock, Fill fill);

    int32_t m_sourceKind = ImageFileSource;
    int32_t m_colorModel = 1;
    int32_t m_channels = 3;
    bool m_hasAlpha = false;
    int32_t m_sampleType = 0;
    int32_t m_pixelBytes = 3;
    int32_t m_rowStride = 0;
    std::vector<int32_t> m_rowCounters;
    std::vector<std::vector<TileSlot*>> m_openTileRows;
    KsColorProfileRef m_autoProfile;
    mutable KsMutex m_transformMutex;
    KsColorTransform m_inputTransform;
    const void* fullWidthRow(const void* row, int width);

    std::unique_ptr<KsDecimator> m_decimator;
    // A short row padded with zeros to the full width: the decimator reads
    // whole rows.
    std::vector<uint8_t> m_paddedRow;
    KsRefPtr<DecimatorAdapter> m_decimatorAdapter;
    KsEnumParam* m_profileSelector = nullptr;
    QList<KsColorProfileRef> m_profileChoices;
};

// What the raster factory's registration of "KsPackedRaster" creates.
KsRaster* ksCreatePackedRaster(KsImageCore* image, KsReadLocker& lock);
