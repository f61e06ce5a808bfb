#pragma once

#include "core/KsRefCountBase.h"
#include "numerics/KsLUT.h"
#include "processing/profiles/KsNoiseProfileSample.h"

#include <QVector>

class KsByteStream;

// How strong the noise of an image is against the signal level, per
// channel (0 red, 1 green, 2 blue): a table of the noise standard
// deviation on x = 16 sqrt(level) (64 entries over 1..256 once cleared),
// the measured samples it was fitted to, and the kurtosis of the noise.
// Levels and noise are on the 0 to 256 scale.
//
// Counted so that the noise-reduction parameter can hold the profile in
// use; copying copies the profile's fields and never the count. Not
// locked: one thread builds, reads or blends a profile at a time.
class KsNoiseProfile : public KsRefCountBase
{
public:
    static constexpr int kTableSize = 64;
    // Most samples per channel that a stored profile may declare.
    static constexpr int kMaxSamples = 1 << 20;

    KsNoiseProfile();
    // A copy with every field, the clip levels included.
    KsNoiseProfile(const KsNoiseProfile& other);
    // Copies validity, tables, samples and kurtosis; the target keeps its
    // own clip levels.
    KsNoiseProfile& operator=(const KsNoiseProfile& other);
    ~KsNoiseProfile() override;

    // Invalid, every table 64 zeros on the grid, kurtosis 3; samples and
    // clip levels kept.
    void clear();
    // clear, and the samples emptied too.
    void clearAll();

    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }
    // Both throw KsEx for a channel outside 0..2.
    const KsLUT& lut(int channel) const;
    float kurtosis(int channel) const;
    void setLut(int channel, const KsLUT& table);
    void setKurtosis(int channel, float value);
    const QVector<KsNoiseProfileSample>& samples(int channel) const;
    QVector<KsNoiseProfileSample>& samples(int channel);

    // Stores 0.93 times each raw saturation level.
    void setClipLevels(float red, float green, float blue);
    float clipLevel(int channel) const;

    // Tables w * a + (1 - w) * b on x and y; valid when both are. Samples,
    // kurtosis and clip levels stay.
    void blend(const KsNoiseProfile& a, const KsNoiseProfile& b, float w);
    // The source's tables with every y times factor, and its validity.
    void copyScaled(const KsNoiseProfile& source, float factor);
    // Every y times sqrt(b / a).
    void scale(float a, float b);

    // Tagged object form: type 10028. The tables (tags 1 to 3) only when
    // valid, the samples (tags 4 to 6) only when asked, the kurtosis
    // (tags 7 to 9) always. Reading resets the profile and empties the
    // samples first; it is valid when all three tables were read. Sample
    // counts are checked against the bytes and kMaxSamples before the
    // vectors grow.
    void write(KsByteStream& stream, bool withSamples) const;
    void read(KsByteStream& stream, bool withSamples);

private:
    static void checkChannel(int channel, const char* message);
    static void readSamples(KsByteStream& nested, QVector<KsNoiseProfileSample>& samples);

    bool m_valid = false;
    QVector<KsNoiseProfileSample> m_samples[3];
    KsLUT m_tables[3];
    float m_kurtosis[3] = {3.0f, 3.0f, 3.0f};
    float m_clipLevels[3] = {250.0f, 250.0f, 250.0f};
};
