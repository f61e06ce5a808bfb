/*
 * Plugs forward and inverse 8 x 8 transforms and two weight tables into KsDCTFilter through
 * overrides; the noise engine runs it through base-class pointers and references.
 */
#pragma once

#include "processing/noise/KsDCTFilter.h"

// Block-DCT shrinkage on 8 x 8 blocks.
class KsDCTFilter8x8 : public KsDCTFilter
{
public:
    KsDCTFilter8x8();
    ~KsDCTFilter8x8() override;
    // Copying is deleted because a member-wise copy would leave two objects holding the same raw
    // table pointers.
    KsDCTFilter8x8(const KsDCTFilter8x8&) = delete;
    KsDCTFilter8x8& operator=(const KsDCTFilter8x8&) = delete;

    void forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    void inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    const float* activityWeights() const override { return m_activity; }
    const float* thresholdWeights() const override { return m_threshold; }

private:
    float* m_activity = nullptr;
    float* m_threshold = nullptr;
};
