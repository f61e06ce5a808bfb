#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class KsStatus;

// The one place that talks to LibRaw. Its header defines short macro
// names, so only this class's source includes it. One object decodes one
// file: decode() identifies the file, unpacks the raw data and spreads it
// into four-channel photosites; the accessors read back what it found.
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
    // The four channels of photosite (row, column); valid after decode().
    const uint16_t* photosite(int row, int column) const;

    // Upper bound of the photosites a file may declare per byte of its
    // size, so that a tiny hostile file cannot make LibRaw allocate
    // gigabytes; and the memory cap handed to LibRaw.
    static constexpr int64_t maxPhotositesPerByte = 256;
    static constexpr unsigned maxRawMemoryMb = 2048;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
