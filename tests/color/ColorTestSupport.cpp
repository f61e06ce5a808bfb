/*
 * Gives the colour tests their reference values: profile bytes and XYZ colours straight from
 * Little CMS, and matrices worked out from chromaticities with plain arithmetic. The two routes
 * are independent, so a test can hold one against the other. Matrices are row-major and act on
 * column vectors, and XYZ is scaled so that white has Y = 1.
 */
#include "ColorTestSupport.h"
#include "SampleFolder.h"

#include "io/KsMemoryStream.h"

#include <QFileInfo>
#include <cmath>

QByteArray iccBytesOf(const KsColorProfile& profile)
{
    // With a null buffer Little CMS only reports the size needed; the second call fills a buffer
    // of that size.
    cmsUInt32Number size = 0;
    if (!profile.handle() || !cmsSaveProfileToMem(profile.handle(), nullptr, &size))
        return {};
    QByteArray bytes(static_cast<int>(size), '\0');
    if (!cmsSaveProfileToMem(profile.handle(), bytes.data(), &size))
        return {};
    bytes.resize(static_cast<int>(size));
    return bytes;
}

QByteArray savedBytesOf(const KsColorProfile& profile)
{
    KsMemoryStream stream;
    profile.saveToMemory(stream);
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), static_cast<int>(size));
}

Triple toXYZ(const KsColorProfile& profile, const Triple& value, int lcmsIntent)
{
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Spaces other than gray and Lab are read as three RGB doubles; for gray only value[0] is
    // read.
    cmsUInt32Number format = TYPE_RGB_DBL;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.handle());
    if (space == cmsSigGrayData)
        format = TYPE_GRAY_DBL;
    else if (space == cmsSigLabData)
        format = TYPE_Lab_DBL;
    cmsHTRANSFORM transform = cmsCreateTransform(profile.handle(), format, xyz, TYPE_XYZ_DBL,
                                                 static_cast<cmsUInt32Number>(lcmsIntent), cmsFLAGS_NOCACHE);
    // NaN stays when no transform could be made, and it fails every EXPECT_NEAR, so the error
    // cannot pass as black.
    Triple out{NAN, NAN, NAN};
    if (transform) {
        cmsDoTransform(transform, value.data(), out.data(), 1);
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(xyz);
    return out;
}

namespace {

Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return c;
}

Matrix3 inverse(const Matrix3& m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // Transposed cofactors over the determinant; a singular matrix has det 0 and gives no finite
    // result.
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

} // namespace

Matrix3 bradfordAdaptation(const Triple& from, const Triple& to)
{
    const Matrix3 bradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const Triple source = transformed(bradford, from);
    const Triple target = transformed(bradford, to);
    // In the Bradford cone space, adaptation is one factor per channel, target white over source
    // white. The product below reads right to left: into cone space, scale, back to XYZ.
    const Matrix3 scale{target[0] / source[0], 0, 0, 0, target[1] / source[1], 0, 0, 0, target[2] / source[2]};
    return multiply(multiply(inverse(bradford), scale), bradford);
}

// Scales the colour to Y = 1, so y must not be 0. The sRGB blue (0.15, 0.06) gives (2.5, 1,
// 13.17).
Triple xyToXYZ(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

Triple transformed(const Matrix3& m, const Triple& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 rgbToXYZD50(double wx, double wy, double rx, double ry, double gx, double gy, double bx,
                    double by)
{
    const Triple r = xyToXYZ(rx, ry), g = xyToXYZ(gx, gy), b = xyToXYZ(bx, by);
    const Matrix3 p{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    // Chromaticities leave the strength of each primary open. Solving p * s = white finds the
    // three factors with which RGB (1, 1, 1) gives the white point.
    const Triple s = transformed(inverse(p), xyToXYZ(wx, wy));
    const Matrix3 m{p[0] * s[0], p[1] * s[1], p[2] * s[2], p[3] * s[0], p[4] * s[1],
                    p[5] * s[2], p[6] * s[0], p[7] * s[1], p[8] * s[2]};
    return multiply(bradfordAdaptation(xyToXYZ(wx, wy), kIccD50), m);
}

Triple labToXYZD50(const Triple& lab)
{
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    const auto finv = [](double t) {
        // The cube holds above 6/29 and a straight line below it. L = 50 gives fy = 0.569 and Y =
        // 0.184; L = 5 gives fy = 0.181, which takes the line to Y = 0.0055.
        return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
    };
    return {0.9642 * finv(fx), finv(fy), 0.8249 * finv(fz)};
}

QString samplePath(const QString& relative)
{
    const QString path = ksSamplePath(relative);
    return QFileInfo::exists(path) ? path : QString();
}
