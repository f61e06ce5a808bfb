#pragma once

// The L*a*b* curve's threshold, slope and offset and those of its inverse,
// shared by the scalar rows and their vector form, which must give the
// same bits.
namespace ksLabCurveConstants {

constexpr float kEpsilon = 0.008856452f;
constexpr float kKappaSlope = 7.7870374f;
constexpr float kOffset = 0.13793103f;
constexpr float kInverseThreshold = 0.2068998f;
constexpr float kInverseSlope = 0.12841855f;

} // namespace ksLabCurveConstants
