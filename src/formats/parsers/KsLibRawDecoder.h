#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class KsByteStream;
class KsStatus;

// The one place that talks to LibRaw: the image readers decode through it
// and the container parsers identify through it. Its header defines short
// macro names, so only this class's source includes it. Every object is
// made, and identifies its file, one at a time (LibRaw's constructor fills
// shared tables, its identification uses the C library's time-zone
// state). LibRaw reads every file through a source of this class that
// bounds its reads and seeks in proportion to the file's size, and works
// within the same limits: LibRaw's memory cap, the Phase One directory
// checked before LibRaw walks it, the declared size checked against what
// the file's kind of data can hold, and the strips or tiles of the file's
// own directories checked against its end. Unpacking runs in parallel.
// One object serves one file: decode() identifies the file and unpacks
// the raw data, identify() only reads what identification finds; the
// accessors read back what it found. A plain one-sample mosaic is read in
// place from LibRaw's unpacked buffer; any other layout is first spread
// into LibRaw's four-channel photosites (raw2image), as LibRaw itself
// does before processing.
// Progress and cancellation reach the caller's status through a context
// of this decode, never through shared state.
class KsLibRawDecoder
{
public:
    KsLibRawDecoder();
    ~KsLibRawDecoder();
    KsLibRawDecoder(const KsLibRawDecoder&) = delete;
    KsLibRawDecoder& operator=(const KsLibRawDecoder&) = delete;

    // False when the status asked to cancel (also while waiting for its
    // turn to identify). A failure throws KsEx with the reason: "Cannot
    // decode file" for a file that is no raw file LibRaw knows, a text
    // naming the file when its data is cut short or corrupt, or LibRaw's.
    bool decode(const QString& path, KsStatus* status);
    // Runs LibRaw's identification over the stream, which LibRaw reads
    // piece by piece within its size (nothing is copied whole); the stream
    // must stay open while the object is used and its position is lost.
    // True when LibRaw recognised a file it decodes and the declared size
    // fits the stream; what its maker-note parsing found (nikonLensKey) is
    // readable either way. Never throws for the stream's content.
    bool identify(KsByteStream& stream);

    uint32_t filters() const;
    // Colour (0..2) of photosite (row, column) of an X-Trans mosaic
    // (filters() == 9), in the decoded image's coordinates.
    int xtransColor(int row, int column) const;
    int colors() const;
    int width() const;
    int height() const;
    // Black of a library colour (0..3): the common black plus that
    // colour's own offset.
    uint16_t black(int color) const;
    uint16_t maximum() const;
    QString make() const;
    QString model() const;
    float cameraMultiplier(int i) const;
    // The sensor's size as identification names it (margins included).
    int rawWidth() const;
    int rawHeight() const;
    // The width of a photosite over its height (1 for square ones).
    double pixelAspect() const;
    // The linear maximum that LibRaw read from a Sony file's private
    // directory; 0 when it found none.
    long linearMaximum() const;
    // The eight bytes of the Nikon lens key (the seven of the lens data
    // and the lens type) in one number, first byte highest; all ones while
    // no lens data was found.
    unsigned long long nikonLensKey() const;
    // The raw data went through one of the compressed-data loaders
    // (lossless JPEG, Canon's CRW compression, Sony's ARW2 compression).
    bool compressed() const;
    // The width samples of a row (0 <= row < height()): each photosite's
    // own value, the one that stands in its colour's channel (channel 0 of
    // monochrome data). Points into LibRaw's buffer when the data is read
    // in place, else into scratch, which must hold width() samples.
    // Valid after decode(); safe to call from several threads at once.
    const uint16_t* sampleRow(int row, uint16_t* scratch) const;
    // The raw data is read in place (no four-channel copy was made).
    bool readsInPlace() const;
    // Always spread the data into four-channel photosites, even where it
    // could be read in place; for comparing the two ways.
    void setAlwaysSpread(bool always);

    // The XYZ-to-camera matrix (rows R, G, B; columns X, Y, Z) that
    // identification found for the file: the file's own (a DNG's colour
    // matrix) or LibRaw's built-in one for the camera. False, with the
    // matrix untouched, when it found none.
    bool cameraMatrix(float matrix[9]) const;
    // LibRaw's built-in matrix for a camera, as its colour table files it:
    // the maker by LibRaw's maker name (compared without case), the model
    // as the table spells it after the maker; the table's longest model
    // that begins the given one answers. Uses this object as scratch (what
    // an earlier identification found is lost). False, with the matrix
    // untouched, for an unknown maker or a model the table has no numbers
    // for.
    bool builtinMatrix(const QString& maker, const QString& model, float matrix[9]);

    // LibRaw's version text, such as "0.20.2".
    static QString libraryVersion();

    // The memory cap handed to LibRaw. Besides it, the photosites a file
    // declares must fit the bytes its kind of data needs for them, so that
    // a tiny hostile file cannot make LibRaw allocate gigabytes.
    static constexpr unsigned maxRawMemoryMb = 2048;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
