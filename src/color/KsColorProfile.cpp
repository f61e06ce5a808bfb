/*
 * Loads, creates, describes and serialises ICC profiles through Little CMS. Loads pass through
 * openWith() and creations through createWith(); both empty the object, work in a fresh context
 * and call adopt() only on success, so a failure leaves an empty profile behind. The query methods
 * accept an empty profile and answer with a placeholder, an "unknown" index, zero or false, while
 * saveToMemory() throws. Built-in spaces come from a table that makeBuiltin() feeds to the same
 * public create methods, before it replaces the new GUID by the built-in's fixed one. The shared
 * built-ins and the null profile are made on first use under one lock.
 */
#include "color/KsColorProfile.h"

#include "core/KsAlignedFreeHolder.h"
#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "color/KsGammaCurve.h"
#include "color/KsLcmsContext.h"
#include "color/KsRGBPrimaries.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("KsColorProfile", text); }

// One row of kDeviceClasses. Callers of deviceClass() get the index of the row, not the ICC
// signature.
struct DeviceClassEntry
{
    cmsProfileClassSignature signature;
    const char* name;
};

// The order of the rows matters: canProof() tests for index 1, the Display row. New rows belong at
// the end, together with a higher kUnknownDeviceClass.
const DeviceClassEntry kDeviceClasses[] = {
    {cmsSigInputClass, "Input"},          {cmsSigDisplayClass, "Display"},
    {cmsSigOutputClass, "Output"},        {cmsSigLinkClass, "Device link"},
    {cmsSigColorSpaceClass, "Conversion"}, {cmsSigAbstractClass, "Abstract"},
    {cmsSigNamedColorClass, "Named color"},
};
// The number of rows above (indexes 0 to 6), used both as the loop bound of the search and as the
// result for "not found".
constexpr int kUnknownDeviceClass = 7;

struct ColorSpaceEntry
{
    cmsColorSpaceSignature signature;
    const char* name;
    // What channelCount() returns for a profile in this space.
    int channels;
};

const ColorSpaceEntry kColorSpaces[] = {
    {cmsSigXYZData, "CIE XYZ", 3},        {cmsSigLabData, "CIE Lab", 3},
    {cmsSigLuvData, "CIE Luv", 3},        {cmsSigYCbCrData, "YCrCb", 3},
    {cmsSigYxyData, "xyY", 3},            {cmsSigRgbData, "RGB", 3},
    {cmsSigGrayData, "Monochrome", 1},    {cmsSigHsvData, "HSV", 3},
    {cmsSigHlsData, "HLS", 3},            {cmsSigCmykData, "CMYK", 4},
    {cmsSigCmyData, "CMY", 3},            {cmsSigMCH5Data, "5-channel (MCH5)", 5},
    {cmsSigMCH6Data, "Hexachrome", 6},    {cmsSigMCH7Data, "Heptachrome", 7},
    {cmsSigMCH8Data, "Octachrome", 8},    {cmsSig2colorData, "2-channel", 2},
    {cmsSig3colorData, "3-channel", 3},   {cmsSig4colorData, "4-channel", 4},
    {cmsSig5colorData, "5-channel", 5},   {cmsSig6colorData, "6-channel", 6},
    {cmsSig7colorData, "7-channel", 7},   {cmsSig8colorData, "8-channel", 8},
    {cmsSig9colorData, "9-channel", 9},   {cmsSig10colorData, "10-channel", 10},
    {cmsSig11colorData, "11-channel", 11}, {cmsSig12colorData, "12-channel", 12},
    {cmsSig13colorData, "13-channel", 13}, {cmsSig14colorData, "14-channel", 14},
    {cmsSig15colorData, "15-channel", 15},
};
// Must equal the number of rows in kColorSpaces (indexes 0 to 28): a larger value would let the
// search read past the table, a smaller one would hide the last rows.
constexpr int kUnknownColorSpace = 29;

// The program numbers intents 0 perceptual, 1 relative colorimetric,
// 2 absolute colorimetric, 3 saturation; Little CMS swaps the last two.
cmsUInt32Number ksLcmsIntent(int intent)
{
    switch (intent) {
    case 1: return INTENT_RELATIVE_COLORIMETRIC;
    case 2: return INTENT_ABSOLUTE_COLORIMETRIC;
    case 3: return INTENT_SATURATION;
    // Covers 0 and also a number outside 0 to 3, which is treated as perceptual rather than
    // refused.
    default: return INTENT_PERCEPTUAL;
    }
}

// Stores the text as a one-entry multi-localised string. This is best effort: if the allocation or
// the write fails, the caller is not told and the profile simply lacks the text.
void ksWriteTextTag(cmsHPROFILE handle, cmsTagSignature tag, const QString& text)
{
    cmsMLU* mlu = cmsMLUalloc(cmsGetProfileContextID(handle), 1);
    if (!mlu)
        return;
    const std::wstring wide = text.toStdWString();
    cmsMLUsetWide(mlu, "EN", "us", wide.c_str());
    cmsWriteTag(handle, tag, mlu);
    // The profile keeps its own copy of a written tag, so the string is still ours to free.
    cmsMLUfree(mlu);
}

// Asks Little CMS for the size in bytes first, then for the text itself. The fallback is returned
// when either call reports nothing.
QString ksProfileInfoText(cmsHPROFILE handle, int infoType, const QString& fallback)
{
    const auto type = static_cast<cmsInfoType>(infoType);
    const cmsUInt32Number bytes = cmsGetProfileInfo(handle, type, "en", "US", nullptr, 0);
    if (bytes == 0)
        return fallback;
    // The size counts bytes, not characters, and one extra zero element is added. With a 4-byte
    // wchar_t, 20 bytes for "sRGB" and its terminator give 20 / 4 + 1 = 6 elements.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (cmsGetProfileInfo(handle, type, "en", "US", text.data(), bytes) == 0)
        return fallback;
    size_t length = text.size();
    // Strips the terminator and the spare element, which would otherwise end up as null characters
    // inside the QString. In the example above the length drops from 6 to 4.
    while (length > 0 && text[length - 1] == L'\0')
        --length;
    return QString::fromWCharArray(text.data(), static_cast<int>(length));
}

// An ICC profile starts with its size in bytes, big-endian. Little CMS
// quietly drops tags that lie beyond the bytes it was given, so a cut-off
// profile is refused here instead of being opened with part of its tags.
void ksCheckDeclaredSize(const unsigned char* header, qint64 available)
{
    // Too short to hold the size field; such data is left for Little CMS to reject.
    if (available < 4)
        return;
    const quint32 declared = quint32(header[0]) << 24 | quint32(header[1]) << 16 |
                             quint32(header[2]) << 8 | quint32(header[3]);
    // The bytes 00 00 02 0C declare 524 bytes, so 500 available bytes are refused. Data longer
    // than declared is accepted. The comparison is made in 64 bits, so a declared size of 2 GB or
    // more does not turn negative.
    if (declared > available)
        throw KsEx(QStringLiteral("Profile truncated: %1 of %2 bytes").arg(available).arg(declared));
}

void ksCheckFileSize(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is no error here: the open in loadFromFile() that follows fails
    // as well and supplies the reason.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray header = file.read(4);
    // If fewer than 4 bytes were read, that count is passed instead of the file size, so the check
    // returns before it touches header bytes that do not exist.
    ksCheckDeclaredSize(reinterpret_cast<const unsigned char*>(header.constData()),
                        header.size() < 4 ? header.size() : file.size());
}

// Maps 0..1 to 0..65535, rounding to nearest: 0.5 gives 32767.5 + 0.5 = 32768. Values above 1 are
// clamped to 65535.
cmsUInt16Number ksCurveValue16(float y)
{
    const double v = std::trunc(static_cast<double>(y) * 65535.0 + 0.5);
    // Written as a negated test so that NaN, for which every comparison is false, also yields 0
    // instead of reaching the integer cast.
    if (!(v > 0.0))
        return 0;
    return static_cast<cmsUInt16Number>(std::min(v, 65535.0));
}

// Passes on just the Y values; Little CMS takes a table as evenly spaced over the input range. The
// caller owns the returned curve. A curve with fewer than two points gives null, which
// ksCreateRGB() and ksCreateGray() turn into a failed creation.
cmsToneCurve* ksToneCurveFromGammaCurve(cmsContext context, const KsGammaCurve& curve)
{
    const int n = curve.size();
    if (n < 2)
        return nullptr;
    std::vector<cmsUInt16Number> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = ksCurveValue16(curve.getYCoord(i));
    return cmsBuildTabulatedToneCurve16(context, static_cast<cmsUInt32Number>(n), values.data());
}

// Adds the luminance Y = 1 that Little CMS expects beside a chromaticity.
cmsCIExyY ksXyY(const KsPointF& xy) { return {xy.x, xy.y, 1.0}; }

// Takes ownership of the three curves and frees them whether or not a profile results. A null
// curve means that no profile is attempted and null is returned.
cmsHPROFILE ksCreateRGB(cmsContext context, const KsRGBPrimaries& primaries, cmsToneCurve* curves[3])
{
    cmsHPROFILE handle = nullptr;
    if (curves[0] && curves[1] && curves[2]) {
        const cmsCIExyY white = ksXyY(primaries.white());
        const cmsCIExyYTRIPLE rgb = {ksXyY(primaries.red()), ksXyY(primaries.green()),
                                     ksXyY(primaries.blue())};
        handle = cmsCreateRGBProfileTHR(context, &white, &rgb, curves);
    }
    // Reached on the failure path too, where some entries may be null; those are skipped and the
    // others are released. The profile holds its own copies of the curves.
    cmsFreeToneCurveTriple(curves);
    return handle;
}

// Takes ownership of the curve, as ksCreateRGB() does. Of the primaries, just the white point
// matters for a gray profile.
cmsHPROFILE ksCreateGray(cmsContext context, const KsRGBPrimaries& primaries, cmsToneCurve* curve)
{
    cmsHPROFILE handle = nullptr;
    if (curve) {
        const cmsCIExyY white = ksXyY(primaries.white());
        handle = cmsCreateGrayProfileTHR(context, &white, curve);
    }
    cmsFreeToneCurve(curve);
    return handle;
}

// Guards the shared references in nullProfile() and builtin(). Being a function-local static, it
// is constructed on first use and so is ready even if a profile is requested during static
// initialisation.
KsCriticalSection& ksBuiltinProfileLock()
{
    static KsCriticalSection lock;
    return lock;
}

} // namespace

KsColorProfile::KsColorProfile() : m_guid(true) {}

KsColorProfile::KsColorProfile(int builtinId) : m_guid(true)
{
    // makeBuiltin() indexes its tables without a check of its own, so the range has to be tested
    // here.
    if (builtinId >= 0 && builtinId < BuiltinCount)
        makeBuiltin(builtinId);
}

KsColorProfile::~KsColorProfile() { clear(); }

// Returns the profile to the empty state. The GUID is replaced as well, so that the identity of
// the old content does not stay on an empty object.
void KsColorProfile::clear()
{
    // The profile was opened in m_context and still uses it while closing, so it has to be closed
    // before the context is released.
    if (m_handle)
        cmsCloseProfile(m_handle);
    m_handle = nullptr;
    m_context.reset();
    m_guid = KsGUID();
}

// One empty profile shared by its callers. They must not load or create into it, since the change
// would show up for everyone holding it.
KsColorProfileRef KsColorProfile::nullProfile()
{
    static KsColorProfileRef shared;
    KsCriticalSectionLocker hold(ksBuiltinProfileLock());
    if (!shared)
        shared = new KsColorProfile;
    return shared;
}

// Takes over a finished profile together with the context it lives in. The object must have been
// cleared before, because an old handle would be overwritten here without being closed.
void KsColorProfile::adopt(std::unique_ptr<KsLcmsContext> context, cmsHPROFILE handle)
{
    m_context = std::move(context);
    m_handle = handle;
    m_guid.generate();
}

// Opens a profile in a fresh context. Any error that Little CMS reports
// while opening fails the load, even when it hands back a profile.
void KsColorProfile::openWith(const std::function<cmsHPROFILE(cmsContext)>& open)
{
    clear();
    auto context = std::make_unique<KsLcmsContext>();
    cmsHPROFILE handle = open(context->id());
    // A handle returned along with an error is closed here, while its context still exists; the
    // context itself goes when the exception leaves this function.
    if (!handle || context->hasError()) {
        if (handle)
            cmsCloseProfile(handle);
        const QString reason = context->hasError() ? context->errorText() : QString();
        throw KsEx(reason.isEmpty() ? QStringLiteral("Unspecified reason") : reason);
    }
    adopt(std::move(context), handle);
}

// Replaces the content with the profile in the file. A failure of whatever kind reaches the caller
// as a KsEx naming the path, with the object empty.
void KsColorProfile::loadFromFile(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    try {
        // Runs before openWith() has cleared the object. If it throws, the old profile is still in
        // place, which is why the handlers below call clear() themselves.
        ksCheckFileSize(path);
        openWith([&](cmsContext context) {
            return cmsOpenProfileFromFileTHR(context, utf8.constData(), "r");
        });
    } catch (const KsEx& e) {
        clear();
        throw KsEx(tr("Failed to load color profile %1: %2").arg(path, e.message()));
    } catch (...) {
        // Other exceptions, such as a failed allocation, carry no text for the user and are
        // reported without a reason.
        clear();
        throw KsEx(tr("Failed to load color profile %1").arg(path));
    }
}

// The memory counterpart of loadFromFile(), with the same guarantee on failure. Little CMS copies
// the block when it opens it for reading, so the caller may release data afterwards.
void KsColorProfile::loadFromMemory(const void* data, unsigned size)
{
    try {
        // Null data skips the size check, which would read its first four bytes.
        if (data)
            ksCheckDeclaredSize(static_cast<const unsigned char*>(data), size);
        openWith([&](cmsContext context) {
            return cmsOpenProfileFromMemTHR(context, data, size);
        });
    } catch (const KsEx& e) {
        clear();
        throw KsEx(tr("Failed to load embedded color profile: %1").arg(e.message()));
    } catch (...) {
        clear();
        throw KsEx(tr("Failed to load embedded color profile"));
    }
}

// Little CMS is asked for the size first, then writes into a buffer of
// exactly that size. The size and the buffer are both checked before
// Little CMS is let loose on the memory.
void KsColorProfile::saveToMemory(KsByteStream& stream) const
{
    if (!m_handle)
        throw KsEx(QStringLiteral("Attempt to embed empty profile"));
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(m_handle, nullptr, &size) || size == 0)
        throw KsEx(QStringLiteral("Unable to determine size of color profile"));
    ksAlignedFreeHolder buffer(ksAlignedMalloc(size));
    if (!buffer.get()) {
        throw KsEx(QStringLiteral("Unable to embed color profile: no memory for %1 bytes")
                       .arg(static_cast<qulonglong>(size)));
    }
    // Little CMS takes the size by pointer and may change it, so it gets a copy.
    cmsUInt32Number capacity = size;
    if (!cmsSaveProfileToMem(m_handle, buffer.get(), &capacity))
        throw KsEx(QStringLiteral("Unable to embed color profile"));
    // The stream is first touched here, after serialisation has succeeded, so the failures above
    // leave nothing half-written in it.
    stream.write(buffer.get(), size);
}

QString KsColorProfile::description() const
{
    if (!m_handle)
        return tr("[Null profile]");
    return ksProfileInfoText(m_handle, cmsInfoDescription, QStringLiteral("[Unknown]"));
}

// Joins manufacturer and model with a space. Each part has its own fallback, so a profile with
// just a model gives "[Unknown make]" followed by that model.
QString KsColorProfile::makeAndModel() const
{
    if (!m_handle)
        return QStringLiteral("[Null profile]");
    return ksProfileInfoText(m_handle, cmsInfoManufacturer, QStringLiteral("[Unknown make]")) +
           QLatin1Char(' ') +
           ksProfileInfoText(m_handle, cmsInfoModel, QStringLiteral("[Unknown model]"));
}

// Returns the index of the matching row in kDeviceClasses, or kUnknownDeviceClass for an empty
// profile or an unlisted signature.
int KsColorProfile::deviceClass() const
{
    if (!m_handle)
        return kUnknownDeviceClass;
    // Kept as a plain number: a file may hold any value, not only the enum's.
    const cmsUInt32Number signature = cmsGetDeviceClass(m_handle);
    for (int i = 0; i < kUnknownDeviceClass; ++i) {
        if (static_cast<cmsUInt32Number>(kDeviceClasses[i].signature) == signature)
            return i;
    }
    return kUnknownDeviceClass;
}

QString KsColorProfile::deviceClassName() const
{
    const int value = deviceClass();
    // The "unknown" index is one past the last row, so it must not be used to read the table.
    return QString::fromLatin1(value < kUnknownDeviceClass ? kDeviceClasses[value].name : "Unknown");
}

// Works like deviceClass(), on kColorSpaces: an RGB profile gives 5, an empty or unlisted one
// gives 29.
int KsColorProfile::colorSpace() const
{
    if (!m_handle)
        return kUnknownColorSpace;
    const cmsUInt32Number signature = cmsGetColorSpace(m_handle);
    for (int i = 0; i < kUnknownColorSpace; ++i) {
        if (static_cast<cmsUInt32Number>(kColorSpaces[i].signature) == signature)
            return i;
    }
    return kUnknownColorSpace;
}

QString KsColorProfile::colorSpaceName() const
{
    const int value = colorSpace();
    return QString::fromLatin1(value < kUnknownColorSpace ? kColorSpaces[value].name : "Unknown");
}

// Gives 0 for an empty profile or an unlisted colour space, so callers must be ready for zero
// before they divide by it or size a buffer with it.
int KsColorProfile::channelCount() const
{
    const int value = colorSpace();
    return value < kUnknownColorSpace ? kColorSpaces[value].channels : 0;
}

bool KsColorProfile::supportsInputIntent(int intent) const
{
    return m_handle && cmsIsIntentSupported(m_handle, ksLcmsIntent(intent), LCMS_USED_AS_INPUT);
}

bool KsColorProfile::supportsOutputIntent(int intent) const
{
    return m_handle && cmsIsIntentSupported(m_handle, ksLcmsIntent(intent), LCMS_USED_AS_OUTPUT);
}

// Tells whether the profile can stand in the middle of a proof, where colours are converted into
// its space and back out again.
bool KsColorProfile::canProof(int intent) const
{
    // Index 1 is the Display row of kDeviceClasses; display profiles are accepted without asking
    // for intents. An empty profile has index 7 and so falls through to the handle test.
    if (deviceClass() == 1)
        return true;
    // The way out of the proofed space is tested with relative colorimetric whatever the argument,
    // and the way into it with the requested intent. For intent 0 a printer profile thus needs
    // relative colorimetric as input and perceptual as output.
    return m_handle &&
           cmsIsIntentSupported(m_handle, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) &&
           cmsIsIntentSupported(m_handle, ksLcmsIntent(intent), LCMS_USED_AS_OUTPUT);
}

// Runs one Little CMS creation in a fresh context, then names the profile.
void KsColorProfile::createWith(const QString& failure, const QString& name,
                                const std::function<cmsHPROFILE(cmsContext)>& create)
{
    // The old content goes first, so a failed creation leaves the object empty rather than with
    // its former profile.
    clear();
    auto context = std::make_unique<KsLcmsContext>();
    cmsHPROFILE handle = create(context->id());
    // The failure text must contain %1, which receives the profile name.
    if (!handle)
        throw KsEx(failure.arg(name));
    // The texts are written before adopt(), so the GUID is generated once the content is complete.
    ksWriteTextTag(handle, cmsSigDeviceMfgDescTag, QStringLiteral("Ardenfield"));
    ksWriteTextTag(handle, cmsSigDeviceModelDescTag, name);
    ksWriteTextTag(handle, cmsSigProfileDescriptionTag, name);
    adopt(std::move(context), handle);
}

void KsColorProfile::createRGB(const QString& name, const KsRGBPrimaries& primaries, float gamma)
{
    createWith(tr("Failed to create RGB profile [%1]"), name, [&](cmsContext context) {
        // Three separate curves are needed because ksCreateRGB() frees each entry; one curve
        // placed in three entries would be freed three times.
        cmsToneCurve* curves[3] = {cmsBuildGamma(context, gamma), cmsBuildGamma(context, gamma),
                                   cmsBuildGamma(context, gamma)};
        return ksCreateRGB(context, primaries, curves);
    });
}

void KsColorProfile::createRGB(const QString& name, const KsRGBPrimaries& primaries,
                               const KsGammaCurve& curve)
{
    createRGB(name, primaries, curve, curve, curve);
}

void KsColorProfile::createRGB(const QString& name, const KsRGBPrimaries& primaries,
                               const KsGammaCurve& red, const KsGammaCurve& green,
                               const KsGammaCurve& blue)
{
    // The lambda holds references to the arguments. That is fine because createWith() calls it
    // before returning and does not store it.
    createWith(tr("Failed to create RGB profile [%1]"), name, [&](cmsContext context) {
        cmsToneCurve* curves[3] = {ksToneCurveFromGammaCurve(context, red),
                                   ksToneCurveFromGammaCurve(context, green),
                                   ksToneCurveFromGammaCurve(context, blue)};
        return ksCreateRGB(context, primaries, curves);
    });
}

void KsColorProfile::createGray(const QString& name, const KsRGBPrimaries& primaries, float gamma)
{
    createWith(tr("Failed to create gray profile [%1]"), name, [&](cmsContext context) {
        return ksCreateGray(context, primaries, cmsBuildGamma(context, gamma));
    });
}

void KsColorProfile::createGray(const QString& name, const KsRGBPrimaries& primaries,
                                const KsGammaCurve& curve)
{
    createWith(tr("Failed to create gray profile [%1]"), name, [&](cmsContext context) {
        return ksCreateGray(context, primaries, ksToneCurveFromGammaCurve(context, curve));
    });
}

// The white point is given as x and y; its luminance is set to 1. No tone curve is involved.
void KsColorProfile::createLab(const QString& name, const float white[2])
{
    createWith(tr("Failed to create Lab profile [%1]"), name, [&](cmsContext context) {
        const cmsCIExyY wp = {white[0], white[1], 1.0};
        return cmsCreateLab4ProfileTHR(context, &wp);
    });
}

namespace {

enum class BuiltinKind { RGB, Gray, Lab };
// Selects the setter that ksBuiltinPrimaries() calls.
enum class BuiltinSpace { SRGB, AdobeRGB, BruceRGB, CIERGB, ColorMatchRGB, ProPhotoRGB, WideGamutRGB, Internal };
// SRGB and Power are sampled into a table by ksBuiltinCurve(); Gamma is handed to Little CMS as a
// plain exponent; None is for Lab, which has no curve.
enum class BuiltinCurve { SRGB, Power, Gamma, None };

struct BuiltinEntry
{
    const char* name;
    BuiltinKind kind;
    BuiltinSpace space;
    BuiltinCurve curve;
    float power;
    // The x and y of the white point, read for Lab rows; the other rows hold zeros.
    float labWhite[2];
};

// Indexed by BuiltinId, so the rows must stay in the order of that enum. An id added there without
// a row here would get a zero-filled entry with a null name.
const BuiltinEntry kBuiltins[KsColorProfile::BuiltinCount] = {
    {"sRGB", BuiltinKind::RGB, BuiltinSpace::SRGB, BuiltinCurve::SRGB, 2.4f, {0, 0}},
    {"Adobe RGB", BuiltinKind::RGB, BuiltinSpace::AdobeRGB, BuiltinCurve::Power, 2.2f, {0, 0}},
    {"Bruce RGB", BuiltinKind::RGB, BuiltinSpace::BruceRGB, BuiltinCurve::Power, 2.2f, {0, 0}},
    {"CIE RGB", BuiltinKind::RGB, BuiltinSpace::CIERGB, BuiltinCurve::Power, 2.2f, {0, 0}},
    {"ColorMatch RGB", BuiltinKind::RGB, BuiltinSpace::ColorMatchRGB, BuiltinCurve::Power, 1.8f, {0, 0}},
    {"ProPhoto RGB", BuiltinKind::RGB, BuiltinSpace::ProPhotoRGB, BuiltinCurve::Power, 1.8f, {0, 0}},
    {"WideGamut RGB", BuiltinKind::RGB, BuiltinSpace::WideGamutRGB, BuiltinCurve::Power, 2.2f, {0, 0}},
    {"Internal gamma 2 RGB", BuiltinKind::RGB, BuiltinSpace::Internal, BuiltinCurve::Gamma, 2.0f, {0, 0}},
    {"Internal linear RGB", BuiltinKind::RGB, BuiltinSpace::Internal, BuiltinCurve::Gamma, 1.0f, {0, 0}},
    {"Grayscale (gamma 2.2)", BuiltinKind::Gray, BuiltinSpace::ProPhotoRGB, BuiltinCurve::Power, 2.2f, {0, 0}},
    {"Lab D50", BuiltinKind::Lab, BuiltinSpace::Internal, BuiltinCurve::None, 0.0f, {0.3457f, 0.3585f}},
    {"Lab D65", BuiltinKind::Lab, BuiltinSpace::Internal, BuiltinCurve::None, 0.0f, {0.312713f, 0.329016f}},
    {"sRGB Linear", BuiltinKind::RGB, BuiltinSpace::SRGB, BuiltinCurve::Gamma, 1.0f, {0, 0}},
    {"ProPhoto Linear RGB", BuiltinKind::RGB, BuiltinSpace::ProPhotoRGB, BuiltinCurve::Gamma, 1.0f, {0, 0}},
    {"Grayscale Linear", BuiltinKind::Gray, BuiltinSpace::ProPhotoRGB, BuiltinCurve::Gamma, 1.0f, {0, 0}},
};

KsRGBPrimaries ksBuiltinPrimaries(BuiltinSpace space)
{
    KsRGBPrimaries primaries;
    switch (space) {
    case BuiltinSpace::SRGB: primaries.setSRGB(); break;
    case BuiltinSpace::AdobeRGB: primaries.setAdobeRGB(); break;
    case BuiltinSpace::BruceRGB: primaries.setBruceRGB(); break;
    case BuiltinSpace::CIERGB: primaries.setCIERGB(); break;
    case BuiltinSpace::ColorMatchRGB: primaries.setColorMatchRGB(); break;
    case BuiltinSpace::ProPhotoRGB: primaries.setProPhotoRGB(); break;
    case BuiltinSpace::WideGamutRGB: primaries.setWideGamutRGB(); break;
    case BuiltinSpace::Internal: primaries.setInternal(); break;
    }
    return primaries;
}

// Each built-in keeps one identity for the run, made the first time it is
// built, so that every profile of it shares cached transforms.
KsGUID ksBuiltinGuid(int builtinId)
{
    // The lock of builtin() is not enough here, since the public constructor reaches makeBuiltin()
    // without holding it. With call_once, two threads building the same space still end up with
    // the same GUID.
    static std::once_flag once[KsColorProfile::BuiltinCount];
    static KsGUID guids[KsColorProfile::BuiltinCount];
    std::call_once(once[builtinId], [builtinId] { guids[builtinId].generate(); });
    return guids[builtinId];
}

// Meant for SRGB and Power rows; for other kinds the curve comes back as constructed, and
// makeBuiltin() does not ask for those.
KsGammaCurve ksBuiltinCurve(const BuiltinEntry& entry)
{
    KsGammaCurve curve;
    if (entry.curve == BuiltinCurve::SRGB)
        curve.setPowerWithToe(256, 0.055f, 2.4f, 0.0031308f, 12.92f);
    else if (entry.curve == BuiltinCurve::Power)
        curve.setPower(512, entry.power);
    return curve;
}

} // namespace

// Requires an id from 0 to BuiltinCount - 1. If creation throws, the object stays empty, because
// the GUID is assigned last.
void KsColorProfile::makeBuiltin(int builtinId)
{
    const KsGUID identity = ksBuiltinGuid(builtinId);
    const BuiltinEntry& entry = kBuiltins[builtinId];
    const QString name = QString::fromLatin1(entry.name);
    const KsRGBPrimaries primaries = ksBuiltinPrimaries(entry.space);
    // Decides which overload is used: "Adobe RGB" goes through a 512-point table for 2.2, while
    // "Internal gamma 2 RGB" passes 2.0 directly to cmsBuildGamma().
    const bool sampled = entry.curve == BuiltinCurve::SRGB || entry.curve == BuiltinCurve::Power;
    switch (entry.kind) {
    case BuiltinKind::RGB:
        if (sampled)
            createRGB(name, primaries, ksBuiltinCurve(entry));
        else
            createRGB(name, primaries, entry.power);
        break;
    case BuiltinKind::Gray:
        if (sampled)
            createGray(name, primaries, ksBuiltinCurve(entry));
        else
            createGray(name, primaries, entry.power);
        break;
    case BuiltinKind::Lab:
        createLab(name, entry.labWhite);
        break;
    }
    // Has to come after the creation, since adopt() has just generated a fresh GUID that would
    // make this copy look like a different profile.
    m_guid = identity;
}

// Returns the shared profile for an id, building it on the first request. The id is not checked,
// so callers must pass a BuiltinId below BuiltinCount. The lock is held during the build, so
// threads that arrive meanwhile wait and then get the same object.
KsColorProfileRef KsColorProfile::builtin(int builtinId)
{
    static KsColorProfileRef shared[BuiltinCount];
    KsCriticalSectionLocker hold(ksBuiltinProfileLock());
    KsColorProfileRef& kept = shared[builtinId];
    if (!kept) {
        KsColorProfileRef made(new KsColorProfile);
        made->makeBuiltin(builtinId);
        // Stored once the profile is complete. If makeBuiltin() throws, the slot stays empty and
        // the next call tries again.
        kept = made;
    }
    return kept;
}

// These accessors hand out the same object on each call, so what they return must be treated as
// read-only.
KsColorProfileRef KsColorProfile::sRGB() { return builtin(BuiltinSRGB); }
KsColorProfileRef KsColorProfile::adobeRGB() { return builtin(BuiltinAdobeRGB); }
KsColorProfileRef KsColorProfile::bruceRGB() { return builtin(BuiltinBruceRGB); }
KsColorProfileRef KsColorProfile::cieRGB() { return builtin(BuiltinCIERGB); }
KsColorProfileRef KsColorProfile::colorMatchRGB() { return builtin(BuiltinColorMatchRGB); }
KsColorProfileRef KsColorProfile::proPhotoRGB() { return builtin(BuiltinProPhotoRGB); }
KsColorProfileRef KsColorProfile::wideGamutRGB() { return builtin(BuiltinWideGamutRGB); }
KsColorProfileRef KsColorProfile::internalGamma2RGB() { return builtin(BuiltinInternalGamma2RGB); }
KsColorProfileRef KsColorProfile::internalLinearRGB() { return builtin(BuiltinInternalLinearRGB); }
KsColorProfileRef KsColorProfile::grayscaleGamma22() { return builtin(BuiltinGrayscaleGamma22); }
KsColorProfileRef KsColorProfile::labD50() { return builtin(BuiltinLabD50); }
KsColorProfileRef KsColorProfile::labD65() { return builtin(BuiltinLabD65); }
KsColorProfileRef KsColorProfile::sRGBLinear() { return builtin(BuiltinSRGBLinear); }
KsColorProfileRef KsColorProfile::proPhotoLinearRGB() { return builtin(BuiltinProPhotoLinearRGB); }
KsColorProfileRef KsColorProfile::grayscaleLinear() { return builtin(BuiltinGrayscaleLinear); }
