/*
 * Declares the 32 x 32 variant, which hands its transforms and weight tables to the base class
 * through overrides.
 */
#pragma once

#include "processing/noise/KsDCTFilter.h"

// Block-DCT shrinkage on 32 x 32 blocks.
class KsDCTFilter32x32 : public KsDCTFilter
{
public:
    KsDCTFilter32x32();
    ~KsDCTFilter32x32() override;
    // Each object frees its own tables, so two objects must never share the pointers.
    KsDCTFilter32x32(const KsDCTFilter32x32&) = delete;
    KsDCTFilter32x32& operator=(const KsDCTFilter32x32&) = delete;

    void forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const override;
    void forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    void inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const override;
    const float* activityWeights() const override { return m_activity; }
    const float* thresholdWeights() const override { return m_threshold; }

private:
    // 1024 floats, indexed u * 32 + v; the accessors lend the pointer out without giving up
    // ownership.
    float* m_activity = nullptr;
    float* m_threshold = nullptr;
};
