/*
 * Edits its own copy of a colour map through patches that select a colour and sliders that change
 * it. setSpec, setColorMap and setCurrentColor push state into the sliders with their signals
 * blocked. A user's move runs the other way, from onSliderMoved through sliderValue and
 * setRecordValue to colorChanged. Both conversions between position and value rest on range, which
 * depends on the selected colour, so the sliders must be refreshed whenever the selection, the map
 * or the configuration changes.
 */
#include "widgets/KsColorMapControl.h"

#include "core/KsDisplayScaling.h"
#include "pixel/KsPixel.h"
#include "color/KsColorManager.h"
#include "widgets/KsSlider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Ranges used where the configuration lists fewer colours than the map.
struct FallbackRange {
    float lo;
    float hi;
};
// Indexed by Slider, so the entries must keep the order of that enum.
constexpr FallbackRange kFallback[KsColorMapControl::SliderCount] = {
    {0.0f, 360.0f}, {0.0f, 100.0f}, {0.0f, 100.0f}, {-90.0f, 90.0f}, {-50.0f, 50.0f}, {-50.0f, 50.0f}};

float listValue(const QList<float>& list, int index, float fallback)
{
    return index >= 0 && index < list.size() ? list.at(index) : fallback;
}

} // namespace

KsColorMapControl::KsColorMapControl(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ksScaled(4));
    m_patchRow = new QHBoxLayout;
    m_patchRow->setContentsMargins(0, 0, 0, 0);
    m_patchRow->setSpacing(ksScaled(2));
    layout->addLayout(m_patchRow);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_grid);
    buildSliders();
    // Applies the default configuration; it has to come after buildSliders because it touches
    // every label and slider.
    setSpec(m_spec);
}

KsColorMapControl::~KsColorMapControl() = default;

void KsColorMapControl::buildSliders()
{
    const QString texts[SliderCount] = {tr("Reference hue"), tr("Reference chroma"), tr("Hue affinity"),
                                        tr("Hue shift"),     tr("Saturation"),       tr("Lightness")};
    for (int i = 0; i < SliderCount; ++i) {
        m_labels[i] = new QLabel(texts[i], this);
        m_sliders[i] = new KsSlider(Qt::Horizontal, this);
        m_grid->addWidget(m_labels[i], i, 0);
        m_grid->addWidget(m_sliders[i], i, 1);
        connect(m_sliders[i], &QSlider::valueChanged, this, [this, i](int position) { onSliderMoved(i, position); });
    }
}

void KsColorMapControl::setSpec(const KsColorMapConfig& spec)
{
    m_spec = spec;
    m_labels[HueShift]->setText(m_spec.title.isEmpty() ? tr("Hue shift") : m_spec.title);
    for (int i = 0; i < SliderCount; ++i) {
        m_labels[i]->setVisible(shown(Slider(i)));
        m_sliders[i]->setVisible(shown(Slider(i)));
    }
    refreshSliders();
}

bool KsColorMapControl::shown(Slider which) const
{
    // Also in the order of the Slider enum; a slider added there needs its flag at the same
    // position here.
    static constexpr KsColorMapConfig::Flag flagOf[SliderCount] = {
        KsColorMapConfig::ShowReferenceHue, KsColorMapConfig::ShowReferenceChroma, KsColorMapConfig::ShowAffinity,
        KsColorMapConfig::ShowHueShift,     KsColorMapConfig::ShowSaturation,      KsColorMapConfig::ShowLightness};
    return m_spec.flags[flagOf[which]];
}

bool KsColorMapControl::fineScale(Slider which) const
{
    float lo, hi;
    range(which, lo, hi);
    const bool fine = (which == HueShift && m_spec.flags[KsColorMapConfig::FineHueShift])
        || (which == Saturation && m_spec.flags[KsColorMapConfig::FineSaturation]);
    // The fine scale gives each half of the slider its own bound, so the range must have room on
    // both sides of zero. A range such as 0 to 50 stays linear. This also keeps the divisor in
    // sliderPosition from being zero.
    return fine && lo < 0.0f && hi > 0.0f;
}

void KsColorMapControl::range(Slider which, float& lo, float& hi) const
{
    const int c = m_current;
    const FallbackRange& f = kFallback[which];
    switch (which) {
    case ReferenceHue:
        lo = listValue(m_spec.hueMin, c, f.lo);
        hi = listValue(m_spec.hueMax, c, f.hi);
        // A range from 330 to 30 becomes 330 to 390, so that the conversions can treat it as one
        // rising span.
        if (hi < lo) // the range passes through 0 degrees
            hi += 360.0f;
        return;
    case ReferenceChroma:
        lo = listValue(m_spec.chromaMin, c, f.lo);
        hi = listValue(m_spec.chromaMax, c, f.hi);
        return;
    case HueShift:
        lo = listValue(m_spec.hueShiftMin, c, f.lo);
        hi = listValue(m_spec.hueShiftMax, c, f.hi);
        return;
    case Saturation:
        lo = listValue(m_spec.saturationMin, c, f.lo);
        hi = listValue(m_spec.saturationMax, c, f.hi);
        return;
    case Lightness:
        lo = listValue(m_spec.lightnessMin, c, f.lo);
        hi = listValue(m_spec.lightnessMax, c, f.hi);
        return;
    default:
        lo = f.lo;
        hi = f.hi;
        return;
    }
}

float KsColorMapControl::sliderValue(Slider which, int position) const
{
    float lo, hi;
    range(which, lo, hi);
    if (fineScale(which)) {
        // The value grows with the square of the distance from the centre, which spreads small
        // values over more steps. With bounds of -50 and 50, position 500 gives 0.5 * 0.5 * 50 =
        // 12.5 and position -500 gives -12.5.
        const float p = static_cast<float>(std::abs(position)) / kSteps;
        return (position >= 0 ? hi : lo) * p * p;
    }
    const float v = lo + (hi - lo) * static_cast<float>(position) / kSteps;
    // Brings a hue from a range through 0 degrees back below 360: with 330 to 390, position 750
    // gives 375, returned as 15.
    return which == ReferenceHue && v >= 360.0f ? v - 360.0f : v;
}

int KsColorMapControl::sliderPosition(Slider which, float value) const
{
    float lo, hi;
    range(which, lo, hi);
    // A NaN would pass through the clamp and has no defined rounding to an integer.
    if (!std::isfinite(value))
        value = 0.0f;
    if (fineScale(which)) {
        const float limit = value >= 0.0f ? hi : lo;
        // The inverse of the square: 12.5 of 50 is 0.25, whose root 0.5 gives position 500. Value
        // and limit share a sign, so the quotient is not negative, and values beyond the bound
        // stop at the slider's end.
        const float p = std::sqrt(std::clamp(value / limit, 0.0f, 1.0f));
        const int steps = static_cast<int>(std::lround(p * kSteps));
        return value >= 0.0f ? steps : -steps;
    }
    // Lifts a hue into a range through 0 degrees: for 330 to 390, hue 15 becomes 375 and lands at
    // position 750.
    if (which == ReferenceHue && value < lo)
        value += 360.0f;
    // An empty range has no span to divide by.
    if (hi <= lo)
        return 0;
    const float t = std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f);
    return static_cast<int>(std::lround(t * kSteps));
}

float KsColorMapControl::recordValue(Slider which, const KsColorMapRecord& record) const
{
    switch (which) {
    case ReferenceHue: return record.keyColor().H;
    case ReferenceChroma: return record.keyColor().C;
    case Affinity: return record.affinity();
    case HueShift: return record.hueShift();
    case Saturation: return record.saturation();
    default: return record.lightness();
    }
}

void KsColorMapControl::setRecordValue(Slider which, KsColorMapRecord& record, float value)
{
    // The key colour is changed as a copy and set back whole, so the channels not being edited are
    // passed back as they were read.
    KsPixelLCH key = record.keyColor();
    switch (which) {
    case ReferenceHue:
        key.H = value;
        record.setKeyColor(key);
        break;
    case ReferenceChroma:
        key.C = value;
        record.setKeyColor(key);
        break;
    case Affinity: record.setAffinity(value); break;
    case HueShift: record.setHue(value); break;
    case Saturation: record.setChroma(value); break;
    default: record.setLightness(value); break;
    }
}

void KsColorMapControl::setColorMap(const KsColorMap& map)
{
    // The second test covers patches that were not yet built although the stored map already has
    // the same number of colours.
    const bool countChanged = map.count() != m_map.count() || m_patches.size() != map.count();
    m_map = map;
    for (int i = 0; i < m_map.count(); ++i)
        m_map.record(i).setOwner(&m_map);
    // With colour 5 selected, a map of three colours moves the selection to 2. An empty map gives
    // 0, so an index not below the count means that nothing is selected.
    if (m_current >= m_map.count())
        m_current = std::max(0, m_map.count() - 1);
    if (countChanged)
        rebuildPatches();
    else
        refreshPatches();
    refreshSliders();
}

void KsColorMapControl::setCurrentColor(int index)
{
    if (index < 0 || index >= m_map.count())
        return;
    m_current = index;
    refreshPatches();
    refreshSliders();
}

void KsColorMapControl::rebuildPatches()
{
    qDeleteAll(m_patches);
    m_patches.clear();
    // Clears what is left in the row, such as the stretch, which would otherwise pile up with each
    // rebuild.
    while (QLayoutItem* item = m_patchRow->takeAt(0))
        delete item;
    const int side = ksScaled(18);
    for (int i = 0; i < m_map.count(); ++i) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(side + 4, side + 4);
        button->setIconSize(QSize(side, side));
        connect(button, &QToolButton::clicked, this, [this, i] { onPatchClicked(i); });
        m_patchRow->addWidget(button);
        m_patches.append(button);
    }
    m_patchRow->addStretch(1);
    refreshPatches();
}

void KsColorMapControl::refreshPatches()
{
    const int side = ksScaled(18);
    // Reads one record per patch, so the patches must match the map's count; setColorMap rebuilds
    // them first when they do not.
    for (int i = 0; i < m_patches.size(); ++i) {
        const KsColorMapRecord& r = m_map.at(i);
        QColor color = KsColorManager::instance()->toDisplayColor(r.keyColor().toPixel());
        color.setAlpha(r.isEnabled() ? 255 : 64);
        QPixmap pixmap(side, side);
        pixmap.fill(color);
        m_patches[i]->setIcon(QIcon(pixmap));
        // A checkable button flips itself when clicked; setting the state here keeps the mark on
        // the selected patch only.
        m_patches[i]->setChecked(i == m_current);
    }
}

void KsColorMapControl::refreshSliders()
{
    m_updating = true;
    const bool any = m_current < m_map.count();
    for (int i = 0; i < SliderCount; ++i) {
        const Slider which = Slider(i);
        KsSlider* s = m_sliders[i];
        // Changing the range can move the slider's value. If that reached onSliderMoved, a rounded
        // or clamped value would be written into the record just by showing it.
        const QSignalBlocker blocker(s);
        s->setRange(fineScale(which) ? -kSteps : 0, kSteps);
        s->setEnabled(any);
        if (any)
            s->setValue(sliderPosition(which, recordValue(which, m_map.at(m_current))));
    }
    m_updating = false;
}

void KsColorMapControl::onPatchClicked(int index)
{
    // The first click on a patch selects it; with this option, a click on the patch already
    // selected switches its colour on or off.
    if (index == m_current && m_spec.flags[KsColorMapConfig::ClickToggles]) {
        KsColorMapRecord& r = m_map.record(index);
        r.setEnabled(!r.isEnabled());
        refreshPatches();
        emit colorChanged(index);
        return;
    }
    setCurrentColor(index);
}

void KsColorMapControl::onSliderMoved(int which, int position)
{
    if (m_updating || m_current >= m_map.count())
        return;
    setRecordValue(Slider(which), m_map.record(m_current), sliderValue(Slider(which), position));
    // The other sliders leave the key colour alone, and the patches show nothing but that colour
    // and the enabled state.
    if (which == ReferenceHue || which == ReferenceChroma)
        refreshPatches();
    emit colorChanged(m_current);
}
