/*
 * Declares the 4 x 4 variant, which hands its transforms and weight tables to the base class
 * through overrides.
 */
#pragma once

#include "processing/noise/KsDCTFilter.h"

// Block-DCT shrinkage on 4 x 4 blocks.
class KsDCTFilter4x4 : public KsDCTFilter
{
public:
    KsDCTFilter4x4();
    ~KsDCTFilter4x4() override;
    // The destructor frees both tables, so a memberwise copy would lead to a second free.
    KsDCTFilter4x4(const KsDCTFilter4x4&) = delete;
    KsDCTFilter4x4& operator=(const KsDCTFilter4x4&) = delete;

    void forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    void inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    const float* activityWeights() const override { return m_activity; }
    const float* thresholdWeights() const override { return m_threshold; }

private:
    // 16 floats, indexed u * 4 + v, with DC at index 0; set by allocateTables in the constructor.
    float* m_activity = nullptr;
    float* m_threshold = nullptr;
};
