/*
 * Declares the 16 x 16 variant, which hands its transforms and weight tables to the base class
 * through overrides.
 */
#pragma once

#include "processing/noise/KsDCTFilter.h"

// Block-DCT shrinkage on 16 x 16 blocks.
class KsDCTFilter16x16 : public KsDCTFilter
{
public:
    KsDCTFilter16x16();
    ~KsDCTFilter16x16() override;
    // A copy would hold the same two table pointers, and both destructors would free them.
    KsDCTFilter16x16(const KsDCTFilter16x16&) = delete;
    KsDCTFilter16x16& operator=(const KsDCTFilter16x16&) = delete;

    void forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    void inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    const float* activityWeights() const override { return m_activity; }
    const float* thresholdWeights() const override { return m_threshold; }

private:
    // 256 floats, indexed u * 16 + v; allocated in the constructor and valid as long as the object
    // lives.
    float* m_activity = nullptr;
    float* m_threshold = nullptr;
};
