#pragma once

#include "core/KsAlignedArray.h"
#include "formats/imageio/KsFileReader.h"
#include "formats/imageio/KsFileWriter.h"
#include "pixel/KsDecimator.h"
#include "pixel/KsPixel.h"
#include "color/KsColorTransform.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class KsMetadata;
class KsOutputSettings;
class KsStatus;
class KsXMP;
struct KsImageFileFacts;
struct KsScanlineFormat;

// The process-wide reader and writer registries, and saving rendered
// images into place. Everything is written under a
// temporary name inside a private folder made on the output's own file
// system and then renamed over the output, so an existing output is only
// ever replaced by a complete new one, even when the process dies.
class KsImageIO
{
    Q_DECLARE_TR_FUNCTIONS(KsImageIO)

public:
    // The registries, filled on the first call, under the registry's lock,
    // by explicit calls in registry order; only read after that.
    static const QList<KsFileReaderRef>& readers();
    static const QList<KsFileWriterRef>& writers();

    // A new reader for the file, or null. Without facts (or with an empty
    // format key) the path's suffix is the key and the monochrome DNG and
    // X-Trans rules are skipped.
    static KsFileReaderRef readerForFile(const QString& path, const KsImageFileFacts* facts);
    // The same for a metadata record as filled by KsMetadata::load.
    static KsFileReaderRef readerForFile(const QString& path, const KsMetadata* record);
    // The monochrome DNG rule on its own.
    static bool isMonochromeDng(const KsImageFileFacts& facts);
    // The X-Trans rule on its own: the 25 RAF models, compared exactly.
    static bool isXTransModel(const QString& model);

    static QStringList openFilters();
    static QString openFilterString();
    static QString extensionForOpenFilter(const QString& filter);
    static QString openFilterForSuffix(const QString& suffix);
    static bool canRead(const QString& suffix);

    // --- Decoding rows --------------------------------------------------------

    // The largest side and pixel count a file may declare: sizes from a
    // file header are checked against them before any buffer of the whole
    // image (the raster's pyramid, a preview) is made.
    static const int kMaxImageSide = 1 << 20;
    static const int64_t kMaxImagePixels = int64_t(1) << 29;

    // Throws KsEx naming the file when the reported size or row layout is
    // not one that can be held; returns the row size in bytes.
    static int checkScanlineFormat(const QString& path, const KsScanlineFormat& format);

    // Prepares the transform from the file's pixels and profile to the
    // internal RGB space: tables sampled in gamma-2 space for 8-bit and
    // 16-bit data, a direct linear transform for float data. A profile from which no transform can be built is logged
    // and replaced by the default of the colour model.
    static void initInputTransform(KsColorTransform& transform, const KsScanlineFormat& format,
                                   const QString& path);

    // Turns a row of file pixels into 32-bit QImage pixels: the input
    // transform into the internal space, then the output transform into
    // 8-bit RGB. Both sides of every transform meet in linear internal RGB
    // on the 0 to 256 scale: the gamma-2 form is only the space the
    // integer transforms sample their tables in, so float rows (linear
    // transform) and 8-bit or 16-bit rows (sampled transform) reach the
    // output alike and need no conversion between them.
    class PreviewRowConverter
    {
    public:
        PreviewRowConverter(const KsColorTransform& input, const KsColorTransform& output, int width);
        void convert(const void* row, int width, QRgb* destination);

    private:
        KsColorTransform m_input;
        KsColorTransform m_output;
        int m_width;
        KsAlignedArray<KsPixel> m_floatRow;
        KsAlignedArray<uint8_t> m_byteRow;
    };

    // Receives the last halving of the direct decoder and writes each row
    // into the next scanline of the image. Rows beyond the image's height
    // or wider than it are refused with a KsEx.
    class QImageAdapter : public KsDecimator::OutputAdapter
    {
    public:
        QImageAdapter(QImage& image, const KsColorTransform& input, const KsColorTransform& output);
        void putScanline(int depth, const void* row, int width) override;
        int rowsWritten() const { return m_row; }

    private:
        QImage& m_image;
        int m_row = 0;
        PreviewRowConverter m_converter;
    };

    // Decodes the file straight into an RGB32 QImage, halved while the
    // larger side is at least twice the limit (at least 1); a null QImage
    // when cancelled. The record, when given, supplies the profile of a
    // file without its own.
    static QImage loadScanlinesToQImage(const QString& path, int limit, const KsFileReaderRef& reader,
                                        const KsColorProfileRef& outputProfile, KsMetadata* record,
                                        KsStatus* status);

    static QStringList saveFilters();
    static QString saveFilterString();
    static QString extensionForSaveFilter(const QString& filter);
    static QString saveFilterForSuffix(const QString& suffix);
    static bool canWrite(const QString& suffix);

    // What saving asks of an image document.
    class SaveSource
    {
    public:
        virtual ~SaveSource();
        // The image's output settings: output path, embed flag.
        virtual const KsOutputSettings& outputSettings() const = 0;
        // Whether shadow sidecars are kept ("app/shadow_xmp").
        virtual bool shadowXmp() const = 0;
        // Renders the output and its XMP at the given paths (see
        // writeOutputXmp); throws KsEx on any failure.
        virtual void writeOutputFile(const QString& outputPath, const QString& shadowPath,
                                     KsStatus* status) = 0;
    };

    // Renders and stores the output file named by the image's settings.
    static void saveImage(SaveSource& image, KsStatus* status);
    // Whether a save to the output path could write into its folder:
    // makes the folder and the private save folder inside it, as the save
    // does, and removes that again. Throws the KsEx the save would give,
    // so a caller can learn it before it renders anything.
    static void checkOutputFolder(const QString& outputPath);
    // Readies what a later saveImage with these settings can build ahead
    // of it (a JPEG output's colour conversion), for a caller that waits
    // for the image to develop first, and drops the bands an earlier wait
    // compressed ahead (KsJPEGWriter::compressAhead). Never throws:
    // whatever fails here is built, and reported, by the save.
    static void prepareSave(const KsOutputSettings& settings);

    // The formats an image is rendered to.
    enum class OutputFormat { Jpeg = 0, Tiff = 1 };
    // JPEG for "jpg", "jpeg" and "jpe", TIFF for "tif" and "tiff", any
    // case; else KsEx "Unsupported output file format '%1'".
    static OutputFormat outputFormatOf(const QString& outputPath);

    // A new writer for the output path's suffix: the JPEG writer for
    // "jpg", "jpeg" and "jpe", the TIFF writer for "tif" and "tiff" (any
    // case); the registry is not consulted. KsEx as outputFormatOf.
    static KsFileWriterRef outputWriterFor(const QString& outputPath);

    // What the output's XMP carries besides the record's schemas.
    struct OutputXmp {
        bool embedSettings = true;
        bool shadowXmp = false;
        bool sourceIsRaw = false;
        QString sourceFileName;
        // Writes the image's settings of all groups into the linked
        // namespace, under the image's read lock.
        std::function<void(KsXMP&)> writeSettings;
    };
    // Builds the output's XMP in the record's packet, embeds it into the
    // written file and, when asked, writes the shadow file. A failure is
    // logged and thrown as KsEx "Metadata update failed for %1: %2", so
    // the output is never moved into place without its metadata.
    static void writeOutputXmp(KsMetadata& record, const OutputXmp& what,
                               const QString& outputPath, const QString& shadowPath);

    // The pyramid level for a size fraction: halve while scale / fraction
    // is above 1.5, at most the last of the levels.
    static int outputLevel(double sizeFraction, int levels);
    // True when the TIFF orientation turns the picture by a quarter turn.
    static bool swapsSides(int tiffOrientation);

    // The image's ".xmp" sidecar: an existing one with the suffix in
    // lower, else upper case, else the lower-case name.
    static QString sidecarPath(const QString& imagePath);
    // Removes the private save folders of processes that no longer run,
    // left in the folder by a save that was killed.
    static void removeStaleSaveFolders(const QString& folder);
};
