#pragma once

#include <cstdint>

// The stored layout of an image file's scanlines, as a reader reports it.
// A stored pixel is: leadingSamples samples, alpha when alphaMode is 1,
// the colour channels, alpha when alphaMode is 2, trailingSamples samples;
// every sample of one type, pixels back to back.
class KsPixelFormat
{
public:
    // Colour model codes: low byte the channel count, second byte the model.
    enum ColorModel { RGB = 0x003, Gray = 0x101, CMYK = 0x204, Lab = 0x303 };
    enum SampleType { UInt8 = 0, UInt16 = 1, Float32 = 2 };
    enum AlphaMode { NoAlpha = 0, AlphaFirst = 1, AlphaLast = 2 };

    KsPixelFormat() = default;

    int32_t colorModel() const { return m_colorModel; }
    void setColorModel(int32_t v) { m_colorModel = v; }
    int32_t sampleType() const { return m_sampleType; }
    void setSampleType(int32_t v) { m_sampleType = v; }
    int32_t reversed() const { return m_reversed; }
    void setReversed(int32_t v) { m_reversed = v; }
    int32_t bigEndian() const { return m_bigEndian; }
    void setBigEndian(int32_t v) { m_bigEndian = v; }
    int32_t alphaMode() const { return m_alphaMode; }
    void setAlphaMode(int32_t v) { m_alphaMode = v; }
    int32_t leadingSamples() const { return m_leadingSamples; }
    void setLeadingSamples(int32_t v) { m_leadingSamples = v; }
    int32_t trailingSamples() const { return m_trailingSamples; }
    void setTrailingSamples(int32_t v) { m_trailingSamples = v; }
    float scale() const { return m_scale; }
    // A scale of 0 would divide by zero when packing: it is stored as 1.
    void setScale(float v) { m_scale = v == 0.0f ? 1.0f : v; }

    int32_t colorChannels() const { return m_colorModel & 0xFF; }
    bool hasAlpha() const { return m_alphaMode != 0; }
    int32_t bytesPerSample() const;
    int32_t samplesPerPixel() const;

private:
    int32_t m_colorModel = RGB;
    int32_t m_sampleType = UInt16;
    int32_t m_reversed = 0;
    int32_t m_bigEndian = 0;
    int32_t m_alphaMode = NoAlpha;
    int32_t m_leadingSamples = 0;
    int32_t m_trailingSamples = 0;
    float m_scale = 256.0f;
};
