/*
 * Computes the black-and-white stage's tiles and keeps its settings in step with the parameters,
 * the presets and XMP. For a tile, the input's planes are fetched, a pooled engine is loaded from
 * the settings under their mutex, and the rows are converted and toned with the mutex released. An
 * edited parameter goes into the settings; a preset is read into the settings first and then shown
 * in the parameters. The numbers and toning colours travel by the table in Settings::fields(), but
 * the filter map has no row there, so copying, comparing and XMP handle it by hand beside the
 * table calls.
 */
#include "processing/stages/KsBWRaster.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsColorMapParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetParam.h"
#include "params/KsRasterPresetSerializer.h"
#include "pixel/KsPixelLCH.h"
#include "processing/profiles/KsColorMapConfig.h"
#include "processing/stages/KsBWFilter.h"
#include "processing/stages/KsNoiseRaster.h"
#include "raster/KsRectContents.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const char* const kFilterMap = "BWCMap";
const char* const kShadowColor = "BWShadowColor";
const char* const kHighlightColor = "BWHighlightColor";


const KsPresetType kFilterPresetKind(QStringLiteral("BlackAndWhite"), QStringLiteral("bw"),
                                     QStringLiteral("bw_preset"));
const KsPresetType kToningPresetKind(QStringLiteral("Toning"), QStringLiteral("toning"),
                                     QStringLiteral("tone_preset"));

bool readMap(const KsXMP& xmp, const char* ns, KsColorMap& map)
{
    // Without the count property the map is left as it was, and the false result lets copySettings
    // skip writing a map that the source does not have.
    if (!xmp.hasProperty(ns, (QLatin1String(kFilterMap) + QLatin1String("_Count")).toUtf8().constData()))
        return false;
    map.readXmp(ns, QLatin1String(kFilterMap), xmp);
    return true;
}

void applyNeutralPreset(const KsPresetType& kind, KsBWRaster::Settings& settings, bool toning)
{
    // A missing preset leaves the defaults already in place. The search runs before the settings
    // mutex is taken, so the lock covers just the read.
    KsRefPtr<KsPreset> preset;
    if (!ksFindPreset(kind.kind(), QStringLiteral("Neutral"), preset))
        return;
    KsMutexLocker locker(settings.mutex());
    if (toning)
        settings.readToning(kXmpNsSv, preset->xmp());
    else
        settings.readFilter(kXmpNsSv, preset->xmp());
}

// Gives a taken engine back to its pool on every way out.
class PooledEngine
{
public:
    explicit PooledEngine(KsPool<KsBWEngine>& pool) : m_pool(pool), m_engine(pool.take()) {}
    ~PooledEngine() { m_pool.give(m_engine); }
    PooledEngine(const PooledEngine&) = delete;
    PooledEngine& operator=(const PooledEngine&) = delete;
    KsBWEngine& operator*() const { return *m_engine; }

private:
    KsPool<KsBWEngine>& m_pool;
    KsBWEngine* m_engine;
};
} // namespace

// --- Settings ----------------------------------------------------------------------------

namespace
{
// A toning colour, stored as the text of its three numbers; colours equal
// in red, green and blue are the same, and a text that is not three usable
// numbers leaves the colour.
template <KsPixel KsBWRaster::Settings::*Member>
const KsFieldCodec<KsBWRaster::Settings>* toningColorCodec()
{
    using S = KsBWRaster::Settings;
    // Each Member instantiates its own function and so its own codec; it is static because its
    // address is returned.
    static const KsFieldCodec<S> codec{
        [](S& s) { s.*Member = KsPixel(128.0f, 128.0f, 128.0f, 256.0f); },
        [](S& to, const S& from) { to.*Member = from.*Member; },
        [](const S& a, const S& b) {
            const KsPixel &x = a.*Member, &y = b.*Member;
            return x.r == y.r && x.g == y.g && x.b == y.b;
        },
        [](const char* ns, KsXMP& xmp, const S& s, const char* name) {
            xmp.setString(ns, name, KsBWRaster::colorText(s.*Member));
        },
        [](const char* ns, const KsXMP& xmp, S& s, const char* name) {
            QString text;
            if (!xmp.getString(ns, name, text))
                return false;
            KsBWRaster::parseColorText(text, s.*Member);
            return true;
        },
        ksCopyTextField,
        nullptr,
        nullptr,
    };
    return &codec;
}
} // namespace

const KsBWRaster::Fields& KsBWRaster::Settings::fields()
{
    using S = Settings;
    using G = KsSettingsGroup;
    // Rows with making() also describe a slider, which addToningParams builds through makeParam.
    // The base filter's list is built by hand in addFilterParams and tied to its row by the name
    // BaseFilter.
    static const KsSettingsField<S> rows[] = {
        // 100: the first filter, "Neutral".
        ksField("BWBaseFilter", &S::baseFilter, -1, G::BWFilter, 100)
            .withParam("BaseFilter")
            .withEditHook(&KsBWRaster::baseFilterEdited),
        ksField(kShadowColor, toningColorCodec<&S::shadowColor>(), -1, G::BWToning),
        ksField(kHighlightColor, toningColorCodec<&S::highlightColor>(), -1, G::BWToning),
        ksField("BWToningSplitPoint", &S::splitPoint, -1, G::BWToning, 128.0f)
            .withParam("SplitPoint")
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsBWRaster", "Split point"),
                    QT_TRANSLATE_NOOP("KsBWRaster", "Crossover point from shadow color to highlight color"), 0.0, 256.0,
                    1.0, -1.0, "%3.0f"),
        ksField("BWToningSplitWidth", &S::splitWidth, -1, G::BWToning, 0.5f)
            .withParam("SplitWidth")
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsBWRaster", "Split sharpness"),
                    QT_TRANSLATE_NOOP("KsBWRaster", "Rate of transition from shadow color to highlight color"), 0.0,
                    1.0, 0.01, -1.0, "%1.2f"),
    };
    static const Fields table = ksSettingsFields(rows);
    return table;
}

KsBWRaster::Settings::Settings(KsBWRaster* owner, bool withPresets) : owner(owner)
{
    // The order counts: field defaults first, then the default map, then the two Neutral presets
    // on top, so that whatever a preset lacks keeps its default. The presets fill separate groups
    // and do not overwrite each other.
    resetFields();
    ksInitBWColorMap(filterMap);
    if (!withPresets)
        return;
    applyNeutralPreset(kToningPresetKind, *this, true);
    applyNeutralPreset(kFilterPresetKind, *this, false);
}

// Beside the table: the filter's colour map; each half is also a preset of
// its own.
void KsBWRaster::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    const auto* source = dynamic_cast<const Settings*>(&other);
    if (!source || source == this)
        return;
    // The owner is copied with the values, since baseFilterEdited reaches the filter map parameter
    // through it.
    owner = source->owner;
    KsFieldSettings::assign(other, instance, locker);
    filterMap.assign(source->filterMap);
}

void KsBWRaster::Settings::writeXmp(const char* ns, KsXMP& xmp, int32_t, KsSettingsGroups groups, KsMutexLocker&)
{
    // The caller already holds the lock it passes in; writeFilter and writeToning take none of
    // their own.
    if (groups.orAll().has(KsSettingsGroup::BWFilter))
        writeFilter(ns, xmp);
    if (groups.orAll().has(KsSettingsGroup::BWToning))
        writeToning(ns, xmp);
}

void KsBWRaster::Settings::readXmp(const char* ns, KsXMP& xmp, int32_t, KsMutexLocker&)
{
    // Both halves are read unconditionally; a record without a filter map keeps the present one,
    // as readMap then changes nothing.
    readFilter(ns, xmp);
    readToning(ns, xmp);
}

bool KsBWRaster::Settings::sameAs(const Settings& other, int32_t instance) const
{
    if (!KsFieldSettings::sameAs(other, instance) || filterMap.count() != other.filterMap.count())
        return false;
    // Records are compared by their text, in order and no finer than the text shows; the ids of
    // the two maps play no part.
    for (int i = 0; i < filterMap.count(); ++i)
        if (KsColorMap::recordText(filterMap.at(i)) != KsColorMap::recordText(other.filterMap.at(i)))
            return false;
    return true;
}

void KsBWRaster::Settings::readFilter(const char* ns, const KsXMP& xmp)
{
    fields().read(ns, xmp, *this, -1, KsSettingsGroup::BWFilter);
    readMap(xmp, ns, filterMap);
}

void KsBWRaster::Settings::readToning(const char* ns, const KsXMP& xmp)
{
    fields().read(ns, xmp, *this, -1, KsSettingsGroup::BWToning);
}

void KsBWRaster::Settings::writeFilter(const char* ns, KsXMP& xmp) const
{
    fields().write(ns, xmp, *this, -1, KsSettingsGroup::BWFilter);
    filterMap.writeXmp(ns, QLatin1String(kFilterMap), xmp);
}

void KsBWRaster::Settings::writeToning(const char* ns, KsXMP& xmp) const
{
    fields().write(ns, xmp, *this, -1, KsSettingsGroup::BWToning);
}

// --- Colour texts, group copy and engine values -------------------------------------------

QString KsBWRaster::colorText(const KsPixel& color)
{
    // QString::number always writes the C locale's form.
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(double(color.r), 'g', 6), QString::number(double(color.g), 'g', 6),
             QString::number(double(color.b), 'g', 6));
}

bool KsBWRaster::parseColorText(const QString& text, KsPixel& color)
{
    const QStringList fields = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return false;
    // The C locale's form only: no group separators ("12,5" is no number).
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    float v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = c.toFloat(fields[i], &ok);
        if (!ok || !std::isfinite(v[i]))
            return false;
    }
    // One channel may be negative as long as the sum is positive: "-10 60 100" passes with 150, "0
    // 0 0" does not. The engine divides by the mean of the three, which needs this.
    const float sum = v[0] + v[1] + v[2];
    if (!(sum > 0.0f) || !std::isfinite(sum))
        return false;
    // Written after every check has passed, so a failed parse leaves the caller's colour whole.
    color = KsPixel(v[0], v[1], v[2], 256.0f);
    return true;
}

void KsBWRaster::copySettings(const char* sourceNs, const KsXMP& source, int32_t, KsSettingsGroups groups,
                              const char* destinationNs, KsXMP& destination)
{
    // Works from record to record without a Settings object. The map is copied beside the table
    // fields, and a source without one leaves the destination's map alone.
    if (groups.orAll().has(KsSettingsGroup::BWFilter)) {
        Settings::copyGroups(sourceNs, source, -1, KsSettingsGroup::BWFilter, destinationNs, destination);
        KsColorMap map;
        if (readMap(source, sourceNs, map))
            map.writeXmp(destinationNs, QLatin1String(kFilterMap), destination);
    }
    if (groups.orAll().has(KsSettingsGroup::BWToning))
        Settings::copyGroups(sourceNs, source, -1, KsSettingsGroup::BWToning, destinationNs, destination);
}

float KsBWRaster::splitLevel(float splitPoint)
{
    // Squaring gives the slider more room in the dark levels: 64 becomes 16, 128 becomes 64 and
    // 256 stays 256.
    const float p = splitPoint / 256.0f;
    return 256.0f * p * p;
}

float KsBWRaster::splitSoftness(float splitWidth)
{
    // Turns sharpness into width: 0 gives 4, 0.5 gives 1, and 1 gives 0, which toneRow raises to
    // 0.01.
    const float q = 1.0f - splitWidth;
    return 4.0f * q * q;
}

void KsBWRaster::configureEngine(const Settings& settings, KsBWEngine& engine)
{
    // Called for each computed tile with the settings mutex held. The engine compares the filter
    // and the map's id with what it has, so unchanged settings keep its table. A stored id that no
    // filter has resolves to "Neutral".
    const KsBWFilter filter = ksBWFilterById(settings.baseFilter);
    engine.setFilterMode(filter.mode);
    engine.setFilterWeights(filter.w0, filter.w1, filter.w2);
    engine.setColorMap(settings.filterMap);
    engine.setHighlightColor(settings.highlightColor);
    engine.setShadowColor(settings.shadowColor);
    engine.setSplitPoint(splitLevel(settings.splitPoint));
    engine.setSplitWidth(splitSoftness(settings.splitWidth));
}

// --- Construction and parameters -----------------------------------------------------------

KsBWRaster::KsBWRaster(KsImageCore* image, KsReadLocker& lock)
    : KsRaster(image, lock)
    , m_pool(new KsPool<KsBWEngine>(false))
{
    setUncached(1);
    // The parameters must exist before the groups below take their pointers, and init comes last,
    // when the set is complete.
    addFilterParams();
    addToningParams();
    auto* toningPreset = new KsPresetParam(m_toningPresets);
    toningPreset->setLabel(tr("Preset"));
    auto* group = new KsParamGroup(QStringLiteral("ToningGroup"), tr("Toning"));
    group->addParam(toningPreset);
    group->addParam(m_toningMap);
    group->addParam(m_splitPoint);
    group->addParam(m_splitWidth);
    auto* filterPreset = new KsPresetParam(m_filterPresets);
    filterPreset->setLabel(tr("Preset"));
    auto* set = new KsParamSet;
    set->addParam(filterPreset);
    set->addParam(m_baseFilter);
    set->addParam(m_filterMap);
    set->addParam(group);
    paramSets().append(set);
    init(lock);
}

KsBWRaster::~KsBWRaster()
{
    // The preset managers and the pool belong to this object; the preset parameters were handed
    // the managers but do not own them.
    delete m_filterPresets;
    delete m_toningPresets;
    delete m_pool;
}

void KsBWRaster::addFilterParams()
{
    m_baseFilter = new KsEnumParam;
    m_baseFilter->setName(QStringLiteral("BaseFilter"));
    m_baseFilter->setLabel(tr("Base filter"));
    m_baseFilter->setToolTip(tr("Black and white conversion method"));
    // Translated here rather than once at start-up, so that a translator
    // installed after the filter table was made applies.
    for (int i = 0; i < ksBWFilterCount(); ++i) {
        const KsBWFilter filter = ksBWFilterAt(i);
        m_baseFilter->addItem(filter.name(), filter.id);
    }
    // The "index" of this parameter is the item's value, here the filter id 100, not a position;
    // paramToSettings stores it straight into baseFilter.
    m_baseFilter->setDefaultIndex(ksBWFilterAt(0).id);
    m_baseFilter->setCurrentIndex(ksBWFilterAt(0).id, this);

    KsColorMap map;
    ksInitBWColorMap(map);
    KsColorMapConfig config;
    ksBWColorMapConfig(map, config);
    m_filterMap = new KsColorMapParam;
    m_filterMap->setName(QStringLiteral("FilterColorMap"));
    m_filterMap->setValue(map, this);
    m_filterMap->setDefault(map);
    m_filterMap->setSpec(config);

    m_filterPresets = new KsPresetManager(kFilterPresetKind,
                                          new KsRasterPresetSerializer<KsBWRaster>(
                                              this, &KsBWRaster::applyFilterPreset, &KsBWRaster::serializeFilterPreset));
}

void KsBWRaster::addToningParams()
{
    // Record 0 is the shadow colour, record 1 the highlight colour: the
    // toning colours are the record's hue and chroma at lightness 50.
    KsColorMap map;
    // toningColor ignores the record's lightness and builds at 50, so 10 and 100 do not reach the
    // result. Chroma 0 makes both colours neutral; hue 68 takes effect once the chroma is raised.
    for (float lightness : {10.0f, 100.0f}) {
        KsColorMapRecord record(KsPixelLCH(lightness, 0.0f, 0.0f));
        record.setEnabled(true);
        record.setHue(68.0f);
        record.setChroma(0.0f);
        map.append(record);
    }
    KsColorMapConfig config;
    config.setFlags(false, false, false, true, false, true, false, false, false);
    config.count = map.count();
    config.title = tr("Hue");
    for (int i = 0; i < map.count(); ++i)
        config.appendRanges(0.0f, 360.0f, 0.0f, 360.0f, 0.0f, 100.0f, 0.0f, 50.0f, -50.0f, 50.0f);
    m_toningMap = new KsColorMapParam;
    m_toningMap->setName(QStringLiteral("ToningColorMap"));
    m_toningMap->setValue(map, this);
    m_toningMap->setDefault(map);
    m_toningMap->setSpec(config);

    // The class name must equal the context "KsBWRaster" under which the rows in fields() mark
    // their labels, or they stay untranslated.
    const char* context = staticMetaObject.className();
    m_splitPoint = Settings::fields().makeParam<KsFloatParam>("SplitPoint", context);
    m_splitPoint->setDefault(128.0f);
    m_splitWidth = Settings::fields().makeParam<KsFloatParam>("SplitWidth", context);
    m_splitWidth->setDefault(0.5f);

    m_toningPresets = new KsPresetManager(kToningPresetKind,
                                          new KsRasterPresetSerializer<KsBWRaster>(
                                              this, &KsBWRaster::applyToningPreset, &KsBWRaster::serializeToningPreset));
}

KsRaster::SettingsBase* KsBWRaster::newSettings() { return new Settings(this, true); }

// Nothing is kept from the input: inputFor asks for the source at each call.
void KsBWRaster::sourceChanged(KsReadLocker&) {}

// --- Settings and parameters ------------------------------------------------------------------

void KsBWRaster::pushToningColor(int index, const KsPixel& color, KsParamTarget target)
{
    const KsColorMap* map = target == KsParamTarget::Value     ? m_toningMap->value()
                            : target == KsParamTarget::Default ? m_toningMap->defaultValue()
                                                               : m_toningMap->altDefault();
    if (!map || index >= map->count())
        return;
    // A free copy: the stored map is shared and never changed in place.
    KsColorMapRecord record = map->at(index);
    record.setOwner(nullptr);
    // Hue and chroma are taken and lightness is dropped, so a colour that goes through the
    // parameter and back keeps its tint but returns at lightness 50.
    const KsPixelLCH lch = color.toLCH();
    record.setHue(lch.H);
    record.setChroma(lch.C);
    if (target == KsParamTarget::Value)
        m_toningMap->setValueRecord(index, record, this);
    else if (target == KsParamTarget::Default)
        m_toningMap->setDefaultRecord(index, record, this);
    else
        m_toningMap->setAltDefaultRecord(index, record, this);
}

KsPixel KsBWRaster::toningColor(int index, const KsPixel& fallback) const
{
    const KsColorMap* map = m_toningMap->value();
    // The fallback passed in is the colour already in the settings, so a missing record changes
    // nothing.
    if (!map || index >= map->count())
        return fallback;
    const KsColorMapRecord& record = map->at(index);
    KsPixel color = KsPixelLCH(50.0f, record.saturation(), record.hueShift()).toPixel();
    color.a = 256.0f;
    return color;
}

void KsBWRaster::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker&)
{
    auto* s = static_cast<Settings*>(&record);
    // One lock spans all the copies, so the parameters show a single state of the settings.
    KsMutexLocker locker(s->mutex());
    s->toParams(paramSets(), -1, target, this);
    // The filter map and the toning colours are no numbers and have no row.
    if (target == KsParamTarget::Value)
        m_filterMap->setValue(s->filterMap, this);
    else if (target == KsParamTarget::Default)
        m_filterMap->setDefault(s->filterMap);
    else
        m_filterMap->setAltDefault(s->filterMap);
    pushToningColor(0, s->shadowColor, target);
    pushToningColor(1, s->highlightColor, target);
}

// An edit of the filter map also stores the base filter, and an edit of the base filter also
// fetches the map through baseFilterEdited, so the pair is taken over together whichever changed.
// Apart from the two maps, parameters go by their table row.
void KsBWRaster::paramToSettings(KsParamSpec* param, KsReadLocker&)
{
    Settings* s = currentSettings();
    KsMutexLocker locker(s->mutex());
    if (param == m_filterMap) {
        // Special: the filter map has no row and is read with the base
        // filter it belongs to.
        s->baseFilter = m_baseFilter->currentIndex();
        if (const KsColorMap* map = m_filterMap->value())
            s->filterMap.assign(*map);
    } else if (param == m_toningMap) {
        // Special: the toning colours are shown as the map's hues.
        s->shadowColor = toningColor(0, s->shadowColor);
        s->highlightColor = toningColor(1, s->highlightColor);
    } else {
        s->fromParam(param);
    }
}

// The filter map has no row: it is read with the base filter it belongs
// to.
KsFieldMask KsBWRaster::baseFilterEdited(Settings& s, double)
{
    // Reached from fromParam under the mutex that paramToSettings holds, and so takes no lock
    // itself. Without an owner the map stays as it is.
    if (KsBWRaster* raster = s.owner.data())
        if (const KsColorMap* map = raster->m_filterMap->value())
            s.filterMap.assign(*map);
    return 0;
}

// --- Presets ------------------------------------------------------------------------------------

void KsBWRaster::applyFilterPreset(const KsXMP& xmp, uint32_t)
{
    KsReadLocker lock(imageLock());
    {
        // The block releases the mutex before settingsToParams: pushToParams, which fills the
        // parameters, locks it again.
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        s->readFilter(kXmpNsSv, xmp);
    }
    // The parameters are refreshed from the new settings, and the tiles are invalidated last, so
    // that what is computed next uses those settings.
    settingsToParams(lock);
    invalidate(lock);
}

void KsBWRaster::serializeFilterPreset(KsXMP& xmp, uint32_t)
{
    KsReadLocker lock(imageLock());
    // The image lock comes before the settings mutex, here as in the other preset functions;
    // mixing the two orders would risk a deadlock.
    Settings* s = currentSettings();
    KsMutexLocker locker(s->mutex());
    s->writeFilter(kXmpNsSv, xmp);
}

void KsBWRaster::applyToningPreset(const KsXMP& xmp, uint32_t)
{
    KsReadLocker lock(imageLock());
    {
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        // readToning touches neither the base filter nor its map, so the engines can keep their
        // tables after a toning preset.
        s->readToning(kXmpNsSv, xmp);
    }
    settingsToParams(lock);
    invalidate(lock);
}

void KsBWRaster::serializeToningPreset(KsXMP& xmp, uint32_t)
{
    KsReadLocker lock(imageLock());
    Settings* s = currentSettings();
    KsMutexLocker locker(s->mutex());
    s->writeToning(kXmpNsSv, xmp);
}

// --- Tiles ----------------------------------------------------------------------------------------

KsRaster* KsBWRaster::inputFor(int32_t requiredQuality) const
{
    // The result is null when the stage has no source, or when the bypassed noise stage has none.
    // Prefetching and computing both ask here, so the tiles requested ahead are the ones later
    // read.
    KsRaster* input = source();
    // The lowest quality skips noise reduction.
    if (input && requiredQuality == 1 && qobject_cast<KsNoiseRaster*>(input))
        return input->source();
    return input;
}

void KsBWRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                                    KsReadLocker&)
{
    if (KsRaster* input = inputFor(requiredQuality))
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(input), level, rect});
}

void KsBWRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                      KsCalcStatus& status, KsReadLocker& lock)
{
    if (!source())
        return;
    KsRaster* input = inputFor(status.requiredQuality);
    // Leaving out noise reduction caps the reported quality: 3 becomes 1, so the tile does not
    // pass for a full one.
    if (input != source())
        status.quality = std::min(status.quality, 1);
    if (!input)
        return;
    KsRectContents contents;
    contents.kind = KsRectContents::Planar;
    contents.level = level;
    // The work is per pixel, so the input is asked for exactly this rectangle, with no margin.
    contents.rect = rect;
    contents.edgeMode = 1;
    const KsRefPtr<KsPlanarData> planes = input->calcPlanar(contents, status, lock);
    if (!planes || status.aborted())
        return;
    // Taken after the input is done, so this tile ties up no engine while earlier stages compute;
    // the destructor returns it.
    PooledEngine engine(*m_pool);
    {
        // The engine holds its own copies after this block, so an edit during convertRows neither
        // waits for the tile nor changes half of it.
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        configureEngine(*s, *engine);
    }
    convertRows(*planes, *destination, *engine, status);
}

void KsBWRaster::convertRows(const KsPlanarData& source, KsChunkyData& destination, KsBWEngine& engine,
                             const KsCalcStatus& status)
{
    const int32_t n = std::min(source.width, destination.width);
    const int32_t rows = std::min(source.height, destination.height);
    // One buffer serves four rows of n: grey, then the three scratch rows. A negative width counts
    // as 0, since size_t would turn it into a huge size.
    std::vector<float> scratch(size_t(std::max(n, 0)) * 4);
    float* grey = scratch.data();
    float* s0 = grey + n;
    float* s1 = s0 + n;
    float* s2 = s1 + n;
    // An abort is noticed between rows and leaves the remaining rows of the destination unwritten.
    for (int32_t y = 0; y < rows && !status.aborted(); ++y) {
        engine.convertRow(source.row(0, y), source.row(1, y), source.row(2, y), n, grey, s0, s1, s2);
        // The chromaticity rows are spent: they take the toned channels.
        engine.toneRow(grey, n, s0, s1, s2);
        // Alpha passes through from plane 3; the engine sees colour alone.
        const float* alpha = source.row(3, y);
        KsPixel* out = destination.pixelAt(y, 0);
        for (int32_t x = 0; x < n; ++x)
            out[x] = KsPixel(s0[x], s1[x], s2[x], alpha[x]);
    }
}
