#pragma once

// 8-bit RGB pixels from one RGB profile into another (perceptual intent,
// black-point compensation), as 32-bit words 0xAARRGGBB (QImage's RGB32;
// the top byte passes unchanged) or as packed R, G, B bytes. Source and
// destination may be the same buffer.
//
// When both profiles are matrix-and-curve profiles (Adobe RGB, sRGB, most
// displays), the conversion runs on tables built once for the pair: per
// input byte, the matrix column times the linear value of its curve (so a
// pixel is two vector additions), and an output table indexed by the
// floating-point bits of the linear value, whose steps are finest near
// black where the inverse curves are steepest. The tables are accepted only when
// they agree with Little CMS in double precision within kMaxTableError on
// a grid of test colours (which also catches black-point compensation
// that moves a black point); otherwise, and for table-based profiles, the
// pixels go through Little CMS's own 8-bit transform.
//
// An object does not change after construction; any number of threads may
// convert through it at once.

#include "color/KsColorProfile.h"

#include <cstdint>
#include <memory>

class KsRgb8Transform
{
public:
    // The largest difference, in 8-bit steps, from Little CMS in double
    // precision that the tables may show on the test colours.
    static constexpr double kMaxTableError = 0.75;

    // Throws KsEx when Little CMS cannot join the two profiles.
    KsRgb8Transform(const KsColorProfileRef& from, const KsColorProfileRef& to);
    ~KsRgb8Transform();
    KsRgb8Transform(const KsRgb8Transform&) = delete;
    KsRgb8Transform& operator=(const KsRgb8Transform&) = delete;

    // Whether the pair runs on the matrix-and-curve tables.
    bool isTabulated() const { return m_tables != nullptr; }

    void transformRgb32(const uint32_t* src, uint32_t* dst, int count) const;
    void transformRgb24(const uint8_t* src, uint8_t* dst, int count) const;

    // The process-wide transform of the pair, made on first use and kept
    // by the profiles' GUIDs; null when either profile is missing or
    // invalid, when both are the same profile, or when Little CMS cannot
    // join them.
    static std::shared_ptr<const KsRgb8Transform> cached(const KsColorProfileRef& from, const KsColorProfileRef& to);

private:
    struct Tables;
    struct LcmsTransforms;

    std::unique_ptr<Tables> m_tables;
    std::unique_ptr<LcmsTransforms> m_lcms;
};
