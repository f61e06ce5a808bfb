/*
 * Holds the settings and parameters of the vignetting, lens geometry and crop stage, and keeps its
 * distortion and vignetting models in step with them. A table of rows describes the persisted
 * values, and instances 0, 1 and 2 select vignetting, geometry and crop. An edit goes through
 * paramChanged() to paramToSettings(), which stores it in the current record under the settings
 * mutex and then refreshes the parameters from that record. In the other direction pushToParams()
 * first rebuilds the models, then shows the values, on the raster's own thread. In the manual
 * modes the lens values come from the record; in the other modes they come from caches that the
 * same mutex guards.
 */
#include "processing/stages/KsCropRaster.h"

#include "core/KsMessageLog.h"
#include "core/KsMutexLocker.h"
#include "core/KsOverrideCursor.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXMP.h"
#include "params/KsBoolParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionParam.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "processing/stages/KsLensCorrectionEstimation.h"
#include "processing/stages/KsSettingsCopier.h"
#include "processing/stages/KsStageDefaults.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace
{
// These are the property names of the stored settings, so changing one makes existing packets lose
// that value. kResample has no row in the table of fields(), which is why assign(), sameAs(),
// writeXmp(), readXmp() and copySettingsGroups() each handle it by hand.
const char* const kResample = "Resample";
const char* const kCropRect = "CropRect";
const char* const kGuideLines = "DistortionGuideLines";


// The smallest distance the two vignetting radii keep.
const float kRadiusGap = 0.02f;
// A crop coordinate beyond this cannot come from any image.
const long long kCoordinateLimit = 1LL << 30;

// A negative instance stands for all parts at once, so it passes both this test and the next one.
bool vignettingPart(int32_t instance) { return instance < 0 || instance == 0; }
bool geometryPart(int32_t instance) { return instance < 0 || instance == 1; }

// Four decimal integers separated by white space, each within the limit.
bool parseCropRect(const QString& text, KsRect& rect)
{
    // placeholder
    const QString latin = QString::fromLatin1(text.toLatin1());
    const QStringList parts = latin.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return false;
    long long v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toLongLong(&ok, 10);
        // The limit also makes the narrowing to int32_t below lossless, since 2^30 fits in 32
        // bits.
        if (!ok || v[i] < -kCoordinateLimit || v[i] > kCoordinateLimit)
            return false;
    }
    // Corners may come in either order: "300 200 100 50" gives left 100, top 50, right 300 and
    // bottom 200.
    rect = KsRect(int32_t(std::min(v[0], v[2])), int32_t(std::min(v[1], v[3])), int32_t(std::max(v[0], v[2])),
                  int32_t(std::max(v[1], v[3])));
    return true;
}

// Guide lines as text: lines separated by ";", each a list of "x,y"
// points separated by blanks. Reading refuses more lines or points than
// any tool makes, and coordinates that are not finite or beyond the limit.
const int kMaxGuideLines = 64;
const int kMaxGuidePoints = 64;

// Nine significant digits are enough for a float to survive the trip to text and back unchanged.
// Two lines come out as "1,2 3,4;5,6", the form parseGuideLines() takes apart.
QString guideLinesText(const QList<QList<KsPointF>>& lines)
{
    QStringList parts;
    for (const QList<KsPointF>& line : lines) {
        QStringList points;
        for (const KsPointF& p : line)
            points << QStringLiteral("%1,%2").arg(double(p.x), 0, 'g', 9).arg(double(p.y), 0, 'g', 9);
        parts << points.join(QLatin1Char(' '));
    }
    return parts.join(QLatin1Char(';'));
}

// The result is gathered in a local list and handed over at the end, so one bad point refuses the
// whole text and leaves the caller's lines untouched. An empty text is valid and yields no lines.
bool parseGuideLines(const QString& text, QList<QList<KsPointF>>& lines)
{
    QList<QList<KsPointF>> parsed;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() > kMaxGuideLines)
        return false;
    for (const QString& part : parts) {
        // simplified() turns tabs, line breaks and runs of blanks into single blanks. A part made
        // of blanks alone has no points left and refuses the text, while an entirely empty part
        // between two semicolons was already skipped by the split.
        const QStringList points = part.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (points.isEmpty() || points.size() > kMaxGuidePoints)
            return false;
        QList<KsPointF> line;
        for (const QString& point : points) {
            const QStringList xy = point.split(QLatin1Char(','));
            // Both flags stay false unless the point has exactly two parts, so "1" and "1,2,3" are
            // refused by the same test as a part that is no number.
            bool okX = false, okY = false;
            const double x = xy.size() == 2 ? xy[0].toDouble(&okX) : 0.0;
            const double y = xy.size() == 2 ? xy[1].toDouble(&okY) : 0.0;
            const auto valid = [](double v) { return std::isfinite(v) && std::fabs(v) <= double(kCoordinateLimit); };
            if (!okX || !okY || !valid(x) || !valid(y))
                return false;
            line << KsPointF(float(x), float(y));
        }
        parsed << line;
    }
    lines = parsed;
    return true;
}

// Keeps r1 below r2 by the gap, both within 0.01 to 1.
void separateRadii(float& r1, float& r2)
{
    // The outer radius moves first, and the inner one gives way only where the outer one meets 1.
    // Radii 0.6 and 0.5 become 0.6 and 0.62; radii 0.99 and 0.5 become 0.98 and 1.0.
    if (r2 < r1 + kRadiusGap) {
        r2 = std::min(1.0f, r1 + kRadiusGap);
        r1 = std::min(r1, r2 - kRadiusGap);
    }
}
} // namespace

// --- Conversions --------------------------------------------------------------------------

float ksFalloffToSlider(float f)
{
    // The scale has two linear halves that meet at factor 1, slider 0, and it runs backwards:
    // 0.0625 is 100 and 16 is -100. For example, 0.53125 gives 50 and 8.5 gives -50.
    if (f < 1.0f)
        return 100.0f - (f - 0.0625f) * 100.0f / 0.9375f;
    return (f - 1.0f) * (-100.0f / 15.0f);
}

float ksFalloffFromSlider(float v)
{
    const float h = v / 100.0f;
    if (h > 0.0f)
        return (1.0f - h) * 0.9375f + 0.0625f;
    return -h * 15.0f + 1.0f;
}

// Turns the stored fractions, which belong to the unrotated image, into percentages on the axes
// the user sees. Orientations 2 to 4 only change signs, 5 to 8 also swap the axes, and any other
// value keeps both. With orientation 6, h = 0.1 and v = 0.2 show as H = -20 and V = 10.
void ksPerspectiveToDisplay(int32_t o, float h, float v, float& H, float& V)
{
    h *= 100.0f;
    v *= 100.0f;
    switch (o) {
    case 2: H = -h; V = v; break;
    case 3: H = -h; V = -v; break;
    case 4: H = h; V = -v; break;
    case 5: H = v; V = h; break;
    case 6: H = -v; V = h; break;
    case 7: H = -v; V = -h; break;
    case 8: H = v; V = -h; break;
    default: H = h; V = v; break;
    }
}

// Must stay the exact inverse of ksPerspectiveToDisplay() case by case, because each edit stores
// the pair back through it and a mismatch would change the perspective on unrelated edits. With
// orientation 6, H = -20 and V = 10 return h = 0.1 and v = 0.2.
void ksPerspectiveFromDisplay(int32_t o, float H, float V, float& h, float& v)
{
    H /= 100.0f;
    V /= 100.0f;
    switch (o) {
    case 2: h = -H; v = V; break;
    case 3: h = -H; v = -V; break;
    case 4: h = H; v = -V; break;
    case 5: h = V; v = H; break;
    case 6: h = V; v = -H; break;
    case 7: h = -V; v = -H; break;
    case 8: h = -V; v = H; break;
    default: h = H; v = V; break;
    }
}

// --- Settings ----------------------------------------------------------------------------

namespace {

// The lens and vignetting parameters show percentages, the corner falloff
// a slider position. The perspective follows the image's orientation and
// the modes and the crop have parameters of their own kinds: those rows
// are bound in the raster.
double percentToParam(double v) { return float(v) * 100.0f; }
// These work in float, like the direct conversions in showSettings() and lensEdited(), so a value
// is the same whichever way it travels.
double percentFromParam(double v) { return float(v) / 100.0f; }
double falloffToParam(double v) { return ksFalloffToSlider(float(v)); }
double falloffFromParam(double v) { return ksFalloffFromSlider(float(v)); }

using CropSettings = KsCropRaster::Settings;

// The guide lines as a text of points; none leaves no property.
const KsFieldCodec<CropSettings> kGuideLinesCodec{
    [](CropSettings& s) { s.guideLines.clear(); },
    [](CropSettings& to, const CropSettings& from) { to.guideLines = from.guideLines; },
    [](const CropSettings& a, const CropSettings& b) { return a.guideLines == b.guideLines; },
    [](const char* ns, KsXMP& xmp, const CropSettings& s, const char* name) {
        // Deleting the property keeps lines from an earlier write from surviving in a packet that
        // is written again.
        if (s.guideLines.isEmpty())
            xmp.deleteProperty(ns, name);
        else
            xmp.setString(ns, name, guideLinesText(s.guideLines));
    },
    [](const char* ns, const KsXMP& xmp, CropSettings& s, const char* name) {
        // A text that parseGuideLines() refuses returns false and leaves the record's lines as
        // they are.
        QString lines;
        return xmp.getString(ns, name, lines) && parseGuideLines(lines, s.guideLines);
    },
    ksCopyTextField,
    nullptr,
    nullptr,
};

// The crop rectangle as a text of four integers. A rectangle read without
// its aspect mode is a free crop.
const KsFieldCodec<CropSettings> kCropRectCodec{
    [](CropSettings& s) { s.cropRect = KsRect(); },
    [](CropSettings& to, const CropSettings& from) { to.cropRect = from.cropRect; },
    [](const CropSettings& a, const CropSettings& b) { return a.cropRect == b.cropRect; },
    [](const char* ns, KsXMP& xmp, const CropSettings& s, const char* name) {
        const KsRect& r = s.cropRect;
        // The order is left, top, right, bottom, the order parseCropRect() reads. The rectangle is
        // written even when it is empty, unlike the guide lines.
        xmp.setString(ns, name, QStringLiteral("%1 %2 %3 %4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
    },
    [](const char* ns, const KsXMP& xmp, CropSettings& s, const char* name) {
        QString text;
        if (!xmp.getString(ns, name, text))
            return false;
        const bool read = parseCropRect(text, s.cropRect);
        int mode = 0;
        // The constructor fills the aspect mode from the stage defaults, so without this a
        // rectangle stored without a mode would be tied to whatever aspect those defaults name.
        if (!xmp.getInt(ns, "CropMode", mode))
            s.cropMode = 0;
        return read;
    },
    ksCopyTextField,
    nullptr,
    nullptr,
};

} // namespace

// The table is built once, on the first call. A row with a parameter is matched by that
// parameter's name, so the names here must agree with those set in addVignettingParams() and
// addGeometryParams(). Stored ranges and slider ranges use different units: a radius is kept as
// 0.01 to 1 and shown as 1 to 100.
const KsCropRaster::Fields& KsCropRaster::Settings::fields()
{
    using S = Settings;
    using G = KsSettingsGroup;
    const KsFieldRange clamp = KsFieldRange::Clamp;
    const KsFieldParam::Kind real = KsFieldParam::Real;
// This only marks the text for translation. The context must be the class name, since the add
// functions pass staticMetaObject.className() to makeParam() to look the texts up.
#define KS_TR(text) QT_TRANSLATE_NOOP("KsCropRaster", text)
    static const KsSettingsField<S> rows[] = {
        ksField("DistortionMode", &S::distortionMode, 1, G::LensDistortion, 0, clamp, 0, 1)
            .withParam("DistortionMode"),
        ksField("FisheyeDistortion", &S::fisheye, 1, G::LensDistortion, 0.0f, clamp, 0.0f, 1.0f)
            .withParam("Fisheye", percentToParam, percentFromParam)
            .withEditHook(&KsCropRaster::lensEdited)
            .making(real, KS_TR("Fisheye correction"), KS_TR("Correct fisheye lens distortion"),
                    0.0, 100.0, 0.1, 1.0, "%1.1f"),
        ksField("Distortion1", &S::distortion1, 1, G::LensDistortion, 0.0f, clamp, -1.0f, 1.0f)
            .withParam("Distortion1", percentToParam, percentFromParam)
            .withEditHook(&KsCropRaster::lensEdited)
            .making(real, KS_TR("Pincushion/barrel correction"), KS_TR("Correct primary lens distortion"),
                    -100.0, 100.0, 0.1, 1.0, "%1.1f"),
        ksField("Distortion2", &S::distortion2, 1, G::LensDistortion, 0.0f, clamp, 0.0f, 1.0f)
            .withParam("Distortion2", percentToParam, percentFromParam)
            .withEditHook(&KsCropRaster::lensEdited)
            .making(real, KS_TR("Mustache correction"), KS_TR("Correct secondary lens distortion"),
                    0.0, 100.0, 0.1, 1.0, "%1.1f"),
        ksField("HorizPerspective", &S::horizPerspective, 1, G::Perspective, 0.0f, clamp, -1.0f, 1.0f),
        ksField("VertPerspective", &S::vertPerspective, 1, G::Perspective, 0.0f, clamp, -1.0f, 1.0f),
        ksField("Rotation", &S::rotation, 1, G::Rotation, 0.0f, clamp, -45.0f, 45.0f)
            .withParam("Rotate")
            .making(real, KS_TR("Rotation"), KS_TR("Rotate/level image"),
                    -45.0, 45.0, 0.1, 0.5, "%1.1f"),
        ksField("VigMode", &S::vigMode, 0, G::Vignetting, 0, clamp, 0, 2).withParam("VigMode"),
        ksField("VigR1", &S::vigR1, 0, G::Vignetting, 0.55f, clamp, 0.01f, 1.0f)
            .withParam("VignettingR1", percentToParam, percentFromParam)
            .withEditHook(&KsCropRaster::innerRadiusEdited)
            .making(real, KS_TR("Radius at 1/3 falloff"), KS_TR("Radius of 1/3 light falloff"),
                    1.0, 100.0, 1.0, -1.0, "%1.1f"),
        ksField("VigR2", &S::vigR2, 0, G::Vignetting, 0.85f, clamp, 0.01f, 1.0f)
            .withParam("VignettingR2", percentToParam, percentFromParam)
            .withEditHook(&KsCropRaster::vignettingEdited)
            .making(real, KS_TR("Radius at 2/3 falloff"), KS_TR("Radius of 2/3 light falloff"),
                    1.0, 100.0, 1.0, -1.0, "%1.1f"),
        ksField("VigCornerFalloff", &S::vigCornerFalloff, 0, G::Vignetting, 1.0f, clamp, 0.0625f, 16.0f)
            .withParam("VignettingCornerFalloff", falloffToParam, falloffFromParam)
            .withEditHook(&KsCropRaster::vignettingEdited)
            .making(real, KS_TR("Corner falloff"), KS_TR("Light falloff at extreme corner"),
                    -100.0, 100.0, 1.0, -1.0, "%1.1f"),
        ksField("CropMode", &S::cropMode, 2, G::Crop, 0, clamp, 0, 2),
        ksField("CropModeWidth", &S::cropModeWidth, 2, G::Crop, 1),
        ksField("CropModeHeight", &S::cropModeHeight, 2, G::Crop, 1),
        ksField(kGuideLines, &kGuideLinesCodec, 1, G::LensDistortion),
        ksField(kCropRect, &kCropRectCodec, 2, G::Crop),
    };
#undef KS_TR
    static const Fields table = ksSettingsFields(rows);
    return table;
}

KsCropRaster::Settings::Settings(KsCropRaster* owner) : raster(owner)
{
    // The reset comes first, as it puts the table's defaults into the crop mode and aspect, which
    // the stage defaults then replace.
    resetFields();
    const KsStageDefaults defaults = ksStageDefaults();
    cropMode = defaults.cropMode;
    cropModeWidth = defaults.cropModeWidth;
    cropModeHeight = defaults.cropModeHeight;
}

// Beside the table: "Resample", assigned with the geometry but written,
// read and copied with every instance.
void KsCropRaster::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    // A record of another type, or the record itself, changes nothing.
    const auto* s = dynamic_cast<const Settings*>(&other);
    if (!s || s == this)
        return;
    // The back pointer is taken over whatever the instance. The edit hooks reach the parameters
    // through it and do nothing when it is null.
    raster = s->raster;
    KsFieldSettings::assign(other, instance, locker);
    if (geometryPart(instance))
        resample = s->resample;
}

// A different "Resample" counts only when the geometry is compared, in line with assign().
bool KsCropRaster::Settings::sameAs(const Settings& other, int32_t instance) const
{
    return KsFieldSettings::sameAs(other, instance)
           && (!geometryPart(instance) || resample == other.resample);
}

void KsCropRaster::Settings::writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                                      KsMutexLocker& locker)
{
    // Written whatever groups are asked for, as the group selection applies to the table's rows
    // alone.
    xmp.setBool(ns, kResample, resample);
    KsFieldSettings::writeXmp(ns, xmp, instance, groups, locker);
}

void KsCropRaster::Settings::readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker)
{
    xmp.getBool(ns, kResample, resample);
    KsFieldSettings::readXmp(ns, xmp, instance, locker);
    // The rows limit each radius by itself, so a packet can still hold a pair that is crossed or
    // too close. The pair is put right here, once both have been read.
    if (vignettingPart(instance))
        separateRadii(vigR1, vigR2);
}

void KsCropRaster::copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance,
                                      KsSettingsGroups groups, const char* destinationNs, KsXMP& destination)
{
    const KsSettingsCopier copier{sourceNs, source, destinationNs, destination};
    // The group selection does not reach this key: it is copied even when the groups leave out the
    // geometry.
    copier.copyBool(kResample);
    Settings::copyGroups(sourceNs, source, instance, groups, destinationNs, destination);
}

// --- Construction and parameters -----------------------------------------------------------

KsCropRaster::KsCropRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    // Both caches start with the table's default radii and falloff, so the preset and flat-field
    // modes have usable values before any result fills them. Status 3 is also what the manual
    // modes show.
    m_vignettingCache = LensValues{false, 3, 0.55f, 0.85f, 1.0f};
    m_flatField = LensValues{false, 3, 0.55f, 0.85f, 1.0f};
    m_distortion.setFillPixel(KsPixel(32.0f, 32.0f, 32.0f, 256.0f));
    // The order of these three calls fixes the instance numbers, because each appends one set and
    // instanceOn() looks a set up by its position: 0 vignetting, 1 geometry, 2 crop. The menus
    // come after them since they connect to the mode parameters created there.
    addVignettingParams();
    addGeometryParams();
    addCropParams();
    connectPresetMenus();
    init(lock);
    if (image)
        connect(image, &KsImageCore::lensInfoChanged, this, &KsCropRaster::onLensInfoChanged);
}

KsCropRaster::~KsCropRaster() = default;

namespace
{
// Serves the two perspective sliders, whose rows have no parameter because their values depend on
// the image's orientation. The other sliders are made from the table.
KsFloatParam* floatParam(const char* name, const QString& label, const QString& tip, float min, float max, float step,
                         float snap)
{
    auto* p = new KsFloatParam;
    p->setName(QLatin1String(name));
    p->setLabel(label);
    p->setToolTip(tip);
    p->setRange(min, max, step, snap);
    p->setFormat(QStringLiteral("%1.1f"));
    return p;
}

KsBoolParam* boolParam(const char* name, const QString& label, const QString& tip)
{
    auto* p = new KsBoolParam;
    p->setName(QLatin1String(name));
    p->setLabel(label);
    p->setToolTip(tip);
    return p;
}
} // namespace

void KsCropRaster::addVignettingParams()
{
    m_showVigGuides = boolParam("ShowVigGuides", tr("Show radius guides"), tr("Show guide circle overlays"));
    m_showVigGuides->setDefault(true);
    m_showVigGuides->setValue(true, this);
    m_vigMode = new KsModeParam;
    m_vigMode->setName(QStringLiteral("VigMode"));
    m_vigMode->setLabel(tr("Mode"));
    // The order of the modes is the number stored in vigMode: 0 preset, 1 flat field, 2 manual.
    // Inserting one in between would change the meaning of stored settings and of the comparisons
    // with 1 and 2 elsewhere.
    m_vigMode->addMode(tr("Smart preset"));
    m_vigMode->addMode(tr("Analyze flat field"));
    m_vigMode->addMode(tr("Manual"));
    const Fields& rows = Settings::fields();
    const char* context = staticMetaObject.className();
    m_vigR1 = rows.makeParam<KsFloatParam>("VignettingR1", context);
    m_vigR2 = rows.makeParam<KsFloatParam>("VignettingR2", context);
    m_vigFalloff = rows.makeParam<KsFloatParam>("VignettingCornerFalloff", context);
    auto* set = new KsParamSet;
    set->addParam(m_showVigGuides);
    set->addParam(m_vigMode);
    set->addParam(m_vigR1);
    set->addParam(m_vigR2);
    set->addParam(m_vigFalloff);
    paramSets().append(set);
}

void KsCropRaster::addGeometryParams()
{
    m_showGuides = boolParam("ShowGuides", tr("Show grid"), tr("Show alignment and vignetting guide overlays"));
    m_showGuides->setDefault(true);
    m_showGuides->setValue(false, this);
    m_resample = boolParam("Resample", tr("Resample from full resolution"), QString());
    m_distortionMode = new KsModeParam;
    m_distortionMode->setName(QStringLiteral("DistortionMode"));
    m_distortionMode->setLabel(tr("Mode"));
    // As with the vignetting, the position is the stored number, but here manual is 1.
    m_distortionMode->addMode(tr("Smart preset"));
    m_distortionMode->addMode(tr("Manual"));
    m_distortionLines = new KsDistortionParam;
    m_distortionLines->setName(QStringLiteral("DistortionParam"));
    const Fields& rows = Settings::fields();
    const char* context = staticMetaObject.className();
    m_fisheye = rows.makeParam<KsFloatParam>("Fisheye", context);
    m_distortion1 = rows.makeParam<KsFloatParam>("Distortion1", context);
    m_distortion2 = rows.makeParam<KsFloatParam>("Distortion2", context);
    m_vPerspective = floatParam("VPerspective", tr("Vertical perspective"), tr("Adjust vertical keystoning"), -100.0f,
                                100.0f, 0.1f, 1.0f);
    m_hPerspective = floatParam("HPerspective", tr("Horizontal perspective"), tr("Adjust horizontal keystoning"),
                                -100.0f, 100.0f, 0.1f, 1.0f);
    m_rotate = rows.makeParam<KsFloatParam>("Rotate", context);

    auto* lens = new KsParamGroup(QStringLiteral("LensDistortionGroup"), tr("Lens distortion"));
    lens->addParam(m_distortionMode);
    lens->addParam(m_distortionLines);
    lens->addParam(m_fisheye);
    lens->addParam(m_distortion1);
    lens->addParam(m_distortion2);
    auto* xform = new KsParamGroup(QStringLiteral("XFormGroup"), tr("Geometry"));
    xform->addParam(m_vPerspective);
    xform->addParam(m_hPerspective);
    xform->addParam(m_rotate);
    auto* set = new KsParamSet;
    set->addParam(m_showGuides);
    set->addParam(m_resample);
    set->addParam(lens);
    set->addParam(xform);
    paramSets().append(set);
}

void KsCropRaster::addCropParams()
{
    m_crop = new KsCropParam;
    m_crop->setName(QStringLiteral("Crop"));
    m_crop->setLabel(tr("Crop rect"));
    m_crop->setActivateOnOpen(true);
    m_crop->setShowToolButton(false);
    auto* set = new KsParamSet;
    set->addParam(m_crop);
    paramSets().append(set);
}

void KsCropRaster::connectPresetMenus()
{
    connect(m_vigMode, &KsModeParam::requestTrain, this, &KsCropRaster::vigTrainPreset);
    connect(m_vigMode, &KsModeParam::requestReset, this, &KsCropRaster::vigResetPreset);
    connect(m_vigMode, &KsModeParam::requestExport, this, &KsCropRaster::vigExportPresets);
    connect(m_vigMode, &KsModeParam::requestImport, this, &KsCropRaster::vigImportPresets);
    connect(m_vigMode, &KsModeParam::requestCopyFromOther, this, &KsCropRaster::vigCopyFromOtherPreset);
    connect(m_vigMode, &KsModeParam::requestViewRecords, this, &KsCropRaster::vigViewPreset);
    connect(m_distortionMode, &KsModeParam::requestTrain, this, &KsCropRaster::distTrainPreset);
    connect(m_distortionMode, &KsModeParam::requestReset, this, &KsCropRaster::distResetPreset);
    connect(m_distortionMode, &KsModeParam::requestExport, this, &KsCropRaster::distExportPresets);
    connect(m_distortionMode, &KsModeParam::requestImport, this, &KsCropRaster::distImportPresets);
    connect(m_distortionMode, &KsModeParam::requestCopyFromOther, this, &KsCropRaster::distCopyFromOtherPreset);
    connect(m_distortionMode, &KsModeParam::requestViewRecords, this, &KsCropRaster::distViewPreset);
}

KsRaster::SettingsBase* KsCropRaster::newSettings() { return new Settings(this); }

// Both modes are manual, so the defaults rest on the record's own values and not on a cached
// preset: zero distortion, radii 0.55 and 0.85, falloff 1.
KsRaster::SettingsBase* KsCropRaster::newDefaultSettings()
{
    auto* s = new Settings(this);
    s->distortionMode = 1;
    s->vigMode = 2;
    return s;
}

bool KsCropRaster::instanceOn(int32_t instance) const
{
    const KsParamSet* set = paramSet(instance);
    return set && set->isEnabled();
}

// Missing metadata, a missing tag and a value outside 1 to 8 all count as 1, for which the
// perspective keeps its axes and signs.
int32_t KsCropRaster::orientation() const
{
    const KsMetadata* record = metadata();
    if (!record)
        return 1;
    const int32_t o = int32_t(record->tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)));
    return o >= 1 && o <= 8 ? o : 1;
}

// --- Settings to parameters ----------------------------------------------------------------

KsCropRaster::Shown KsCropRaster::readShown() const
{
    // Takes one consistent copy of the record and the caches under the settings mutex, so that
    // showSettings() and showGuides() can work on the parameters without holding it.
    Shown shown;
    const Settings* s = current();
    KsMutexLocker locker(s->mutex());
    shown.resample = s->resample;
    shown.rotation = s->rotation;
    shown.h = s->horizPerspective;
    shown.v = s->vertPerspective;
    shown.distortionMode = s->distortionMode;
    shown.guideLines = s->guideLines;
    if (s->distortionMode == 1) {
        shown.lens[0] = s->fisheye;
        shown.lens[1] = s->distortion1;
        shown.lens[2] = s->distortion2;
    } else {
        // In preset mode the record's own coefficients stay unused; the cached ones are shown, in
        // the order fisheye, first and second distortion.
        shown.lens[0] = m_distortionCache.a;
        shown.lens[1] = m_distortionCache.b;
        shown.lens[2] = m_distortionCache.c;
        shown.distortionResult = m_distortionCache.result;
    }
    shown.vigMode = s->vigMode;
    const LensValues& from = s->vigMode == 1 ? m_flatField : m_vignettingCache;
    if (s->vigMode == 2) {
        shown.vig[0] = s->vigR1;
        shown.vig[1] = s->vigR2;
        shown.vig[2] = s->vigCornerFalloff;
    } else {
        shown.vig[0] = from.a;
        shown.vig[1] = from.b;
        shown.vig[2] = from.c;
    }
    // Only the preset mode reports a result. For the flat field and manual modes showSettings()
    // displays status 3.
    if (s->vigMode == 0)
        shown.vigResult = m_vignettingCache.result;
    shown.cropRect = s->cropRect;
    shown.aspect[0] = s->cropMode;
    shown.aspect[1] = s->cropModeWidth;
    shown.aspect[2] = s->cropModeHeight;
    return shown;
}

void KsCropRaster::showSettings(const Shown& shown)
{
    m_resample->setValue(shown.resample, this);
    m_rotate->setValue(shown.rotation, this);
    float H = 0.0f, V = 0.0f;
    ksPerspectiveToDisplay(orientation(), shown.h, shown.v, H, V);
    m_hPerspective->setValue(H, this);
    m_vPerspective->setValue(V, this);
    m_fisheye->setValue(shown.lens[0] * 100.0f, this);
    m_distortion1->setValue(shown.lens[1] * 100.0f, this);
    m_distortion2->setValue(shown.lens[2] * 100.0f, this);
    if (m_distortionLines->lines() != shown.guideLines)
        m_distortionLines->setLines(shown.guideLines, this);
    // Status 3 stands in for the cached result in manual mode, where no preset is in use.
    m_distortionMode->setStatus(shown.distortionMode == 1 ? 3 : shown.distortionResult, this);
    m_distortionMode->setMode(shown.distortionMode, this);
    m_vigR1->setValue(shown.vig[0] * 100.0f, this);
    m_vigR2->setValue(shown.vig[1] * 100.0f, this);
    m_vigFalloff->setValue(ksFalloffToSlider(shown.vig[2]), this);
    m_vigMode->setMode(shown.vigMode, this);
    m_vigMode->setStatus(shown.vigMode == 0 ? shown.vigResult : 3, this);
    m_crop->setAspect(shown.aspect[0], shown.aspect[1], shown.aspect[2], this);
    m_crop->setCropRect(shown.cropRect, this, true);
}

void KsCropRaster::showGuides(const Shown& shown)
{
    // Each guide mode belongs to one instance: 0 to the geometry and 1 to the vignetting. The
    // radii go out as fractions, not as the percentages of the sliders.
    if (instanceOn(1) && m_guideMode == 0) {
        updateGuideOverlays(m_showGuides->value(), shown.vig[0], shown.vig[1]);
        emit m_distortionLines->transformChanged();
    }
    if (instanceOn(0) && m_guideMode == 1)
        updateGuideOverlays(m_showVigGuides->value(), shown.vig[0], shown.vig[1]);
}

// The current record's models follow at once, on any thread; the
// parameters are shown on the raster's thread. The defaults show the
// perspective as the display's axes, and the default crop rectangle.
void KsCropRaster::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock)
{
    // Defaults touch neither the models nor the current values. toParams() covers the rows that
    // have a parameter; the perspective pair and the default crop rectangle have none and are set
    // by hand.
    if (target != KsParamTarget::Value) {
        const auto& s = static_cast<const Settings&>(record);
        const int32_t o = orientation();
        KsMutexLocker locker(s.mutex());
        float H = 0.0f, V = 0.0f;
        ksPerspectiveToDisplay(o, s.horizPerspective, s.vertPerspective, H, V);
        s.toParams(paramSets(), -1, target, this);
        if (target == KsParamTarget::Default) {
            m_hPerspective->setDefault(H);
            m_vPerspective->setDefault(V);
            m_crop->setDefaultRect(s.cropRect);
        } else {
            m_hPerspective->setAltDefault(H);
            m_vPerspective->setAltDefault(V);
        }
        return;
    }
    // For current values the record passed in is not read: configureModels() and readShown() both
    // take current(). The models come before the thread test, so they are up to date even when the
    // display has to wait.
    configureModels(lock);
    if (QThread::currentThread() != thread()) {
        // No values travel with the queued call. showSettingsQueued() reads the record when it
        // runs, so it shows the latest settings and not those of the moment it was queued.
        onOwnThread(&KsCropRaster::showSettingsQueued);
        return;
    }
    const Shown shown = readShown();
    showSettings(shown);
    showGuides(shown);
}

void KsCropRaster::onOwnThread(void (KsCropRaster::*method)())
{
    // Having this object as context runs the call on its thread, and Qt drops it if the object is
    // destroyed first.
    QMetaObject::invokeMethod(this, [this, method]() { (this->*method)(); }, Qt::QueuedConnection);
}

void KsCropRaster::showSettingsQueued()
{
    const Shown shown = readShown();
    showSettings(shown);
    showGuides(shown);
}

// Prepares copies of both models, so that update() runs without the settings mutex and the members
// are replaced together, already updated. The copies start from the present models and keep
// whatever is not set here.
void KsCropRaster::configureModels(KsReadLocker&)
{
    KsDistortionModel distortion;
    KsVignettingModel vignetting;
    int32_t w = 100, h = 100;
    // Without a usable source size the models get 100 by 100, so they are never set up with a zero
    // size.
    if (!sourceSize(w, h) || w < 1 || h < 1)
        w = h = 100;
    {
        const Settings* s = current();
        KsMutexLocker locker(s->mutex());
        distortion = m_distortion;
        vignetting = m_vignetting;
        distortion.setImageSize(float(w), float(h));
        if (s->distortionMode == 1)
            distortion.setLensDistortion(s->fisheye, s->distortion1, s->distortion2);
        else
            distortion.setLensDistortion(m_distortionCache.a, m_distortionCache.b, m_distortionCache.c);
        distortion.setRotation(s->rotation);
        distortion.setHorizPerspective(s->horizPerspective);
        distortion.setVertPerspective(s->vertPerspective);
        distortion.setFillPixel(KsPixel(32.0f, 32.0f, 32.0f, 256.0f));
        vignetting.setImageSize(float(w), float(h));
        if (s->vigMode == 2)
            vignetting.setVignetting(s->vigR1, s->vigR2, s->vigCornerFalloff);
        else {
            // The same choice of cache as in readShown(); the two must agree, or the sliders would
            // show other values than the model applies.
            const LensValues& v = s->vigMode == 1 ? m_flatField : m_vignettingCache;
            vignetting.setVignetting(v.a, v.b, v.c);
        }
    }
    distortion.update();
    vignetting.update();
    const Settings* s = current();
    KsMutexLocker locker(s->mutex());
    m_distortion = distortion;
    m_vignetting = vignetting;
}

void KsCropRaster::settingsReset(KsReadLocker&) {}

// --- Parameters to settings ----------------------------------------------------------------

void KsCropRaster::paramToSettings(KsParamSpec* param, KsReadLocker& lock)
{
    Settings* s = current();
    const int32_t o = orientation();
    // The fit takes its time: it works on a copy of the model, outside the
    // settings mutex, under the wait cursor.
    KsDistortionModel fitted;
    bool fit = false;
    const bool lines = param && param == m_distortionLines;
    if (lines) {
        KsOverrideCursor wait;
        // The fit starts from a copy of the present model, and the result reaches the members only
        // further down, under the mutex and only if it succeeded.
        fitted = distortionModel();
        fit = ksFitDistortionToLines(fitted, m_distortionLines->lines());
    }
    {
        KsMutexLocker locker(s->mutex());
        // This handles parameters that have a row, including their edit hooks, which therefore run
        // with the settings mutex already held.
        s->fromParam(param);
        // Special: any edit stores the geometry back from its parameters:
        // "Resample" (no row), the rotation, and the perspective pair, shown
        // on the display's axes, which follow the image's orientation.
        s->resample = m_resample->value();
        // These values are stored on every edit, not just their own, so the parameters must show
        // the record's values by then.
        s->rotation = m_rotate->value();
        ksPerspectiveFromDisplay(o, m_hPerspective->value(), m_vPerspective->value(), s->horizPerspective,
                                 s->vertPerspective);
        // The lines are kept even when the fit fails; only the coefficients and the mode depend on
        // its success.
        if (lines)
            s->guideLines = m_distortionLines->lines();
        // A successful fit switches to manual mode, because in preset mode the cached coefficients
        // would be used in place of the fitted ones.
        if (fit) {
            s->distortionMode = 1;
            s->fisheye = fitted.fisheye();
            s->distortion1 = fitted.distortion1();
            s->distortion2 = fitted.distortion2();
            m_distortion = fitted;
        }
        if (param && param == m_crop) {
            // Special: the crop parameter is a rectangle with its aspect.
            s->cropRect = m_crop->cropRect();
            s->cropMode = m_crop->aspectMode();
            s->cropModeWidth = m_crop->aspectWidth();
            s->cropModeHeight = m_crop->aspectHeight();
        }
    }
    // Lines that no fit can use change nothing of the lens distortion.
    m_fitFailed = lines && !fit;
    // Returning here skips the refresh of the parameters, and the flag tells paramChanged() that
    // there is nothing to render again.
    if (m_fitFailed) {
        KsMessageLog::info(tr("No guide line could be used to fit the lens distortion"));
        return;
    }
    settingsToParams(lock);
}

// Stores the lines alone, without a fit, a refresh of the parameters or a new rendering.
void KsCropRaster::storeGuideLines(KsReadLocker&)
{
    Settings* s = current();
    const QList<QList<KsPointF>> lines = m_distortionLines->lines();
    KsMutexLocker locker(s->mutex());
    s->guideLines = lines;
}

// The flag left by paramToSettings() decides whether the image is invalidated, and is cleared
// afterwards so that it applies to this one edit.
void KsCropRaster::paramChanged(KsParamSpec* param, KsReadLocker& lock)
{
    paramToSettings(param, lock);
    if (!m_fitFailed)
        invalidate(lock);
    m_fitFailed = false;
}

// Editing one of the lens trio makes the lens distortion manual with all
// three as shown.
KsFieldMask KsCropRaster::lensEdited(Settings& s, double)
{
    KsCropRaster* raster = s.raster;
    if (!raster)
        return 0;
    // All three values are taken because in preset mode the sliders show the cache while the
    // record may hold older manual values. With 0.3 in the record and the slider at 10, taking
    // just the edited coefficient would bring the 0.3 back; this stores 0.1.
    s.distortionMode = 1;
    s.fisheye = raster->m_fisheye->value() / 100.0f;
    s.distortion1 = raster->m_distortion1->value() / 100.0f;
    s.distortion2 = raster->m_distortion2->value() / 100.0f;
    const Fields& rows = Settings::fields();
    // The mask names each row this hook changed, the mode included, and not just the edited one.
    return rows.maskOf("DistortionMode") | rows.maskOf("FisheyeDistortion") | rows.maskOf("Distortion1")
           | rows.maskOf("Distortion2");
}

// Editing one of the vignetting trio makes the vignetting manual with all
// three as shown; the radii keep their gap, the one not edited giving way
// (the outer one, but for an edit of the inner one).
KsFieldMask KsCropRaster::storeVignetting(Settings& s, bool inner)
{
    KsCropRaster* raster = s.raster;
    if (!raster)
        return 0;
    // As in lensEdited(), the whole trio is taken from the sliders, since outside manual mode they
    // show cached values that the record does not hold.
    s.vigMode = 2;
    s.vigR1 = raster->m_vigR1->value() / 100.0f;
    s.vigR2 = raster->m_vigR2->value() / 100.0f;
    if (s.vigR2 <= s.vigR1) {
        if (inner)
            s.vigR1 = std::max(0.0f, s.vigR2 - kRadiusGap);
        else
            s.vigR2 = std::min(1.0f, s.vigR1 + kRadiusGap);
    }
    // The falloff slider is no percentage, so it goes through its own conversion: 50 is stored as
    // 0.53125.
    s.vigCornerFalloff = ksFalloffFromSlider(raster->m_vigFalloff->value());
    const Fields& rows = Settings::fields();
    return rows.maskOf("VigMode") | rows.maskOf("VigR1") | rows.maskOf("VigR2") | rows.maskOf("VigCornerFalloff");
}

KsFieldMask KsCropRaster::innerRadiusEdited(Settings& s, double) { return storeVignetting(s, true); }

KsFieldMask KsCropRaster::vignettingEdited(Settings& s, double) { return storeVignetting(s, false); }
