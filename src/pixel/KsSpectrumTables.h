#pragma once

// Tabulated CIE data behind the process-wide spectra (see KsSpectrum).
constexpr int kKsCie1931Count = 95;     // 360 to 830 nm, 5 nm
constexpr int kKsCie1964Count = 95;     // 360 to 830 nm, 5 nm
constexpr int kKsDaylightCount = 107;   // 300 to 830 nm, 5 nm
constexpr int kKsIlluminantACount = 97; // 300 to 780 nm, 5 nm

extern const float kKsCie1931X[kKsCie1931Count];
extern const float kKsCie1931Y[kKsCie1931Count];
extern const float kKsCie1931Z[kKsCie1931Count];
extern const float kKsCie1964X[kKsCie1964Count];
extern const float kKsCie1964Y[kKsCie1964Count];
extern const float kKsCie1964Z[kKsCie1964Count];
extern const float kKsDaylightS0[kKsDaylightCount];
extern const float kKsDaylightS1[kKsDaylightCount];
extern const float kKsDaylightS2[kKsDaylightCount];
extern const float kKsIlluminantA[kKsIlluminantACount];
