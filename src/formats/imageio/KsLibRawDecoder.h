#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class KsStatus;

// The one place that talks to LibRaw. Its header defines short macro
// names, so only this class's source includes it. One object decodes one
// file: decode() identifies the file and unpacks the raw data; the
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

    // False when the status asked to cancel. A failure throws KsEx with
    // LibRaw's reason, or with an empty message when it gave none.
    bool decode(const QString& path, KsStatus* status);

    uint32_t filters() const;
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

    // Upper bound of the photosites a file may declare per byte of its
    // size, so that a tiny hostile file cannot make LibRaw allocate
    // gigabytes; and the memory cap handed to LibRaw.
    static constexpr int64_t maxPhotositesPerByte = 256;
    static constexpr unsigned maxRawMemoryMb = 2048;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
