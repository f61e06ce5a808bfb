/*
 * Holds the fixed table of base filters and looks rows up by id or by position. Settings store the
 * id, so an id must keep its meaning; positions serve for walking the list.
 */
#include "processing/stages/KsBWFilter.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// "Neutral" mixes with the luminance weights of the working RGB space.
const KsBWFilter kFilters[] = {
    {100, KsBWFilter::WeightedSum, 0.28804f, 0.711874f, 0.000086f, QT_TRANSLATE_NOOP("KsBWFilter", "Neutral")},
    {101, KsBWFilter::WeightedSum, 0.65f, 0.35f, 0.0f, QT_TRANSLATE_NOOP("KsBWFilter", "Orange")},
    {102, KsBWFilter::WeightedSum, 1.0f, 0.0f, 0.0f, QT_TRANSLATE_NOOP("KsBWFilter", "Red")},
    {103, KsBWFilter::WeightedSum, 1.5f, -0.25f, -0.25f, QT_TRANSLATE_NOOP("KsBWFilter", "Strong Red")},
    {104, KsBWFilter::WeightedSum, 0.0f, 0.0f, 1.0f, QT_TRANSLATE_NOOP("KsBWFilter", "Blue")},
    {105, KsBWFilter::SortedWeights, 1.0f, 0.0f, 0.0f, QT_TRANSLATE_NOOP("KsBWFilter", "Darkness")},
    {106, KsBWFilter::SortedWeights, 0.0f, 0.0f, 1.0f, QT_TRANSLATE_NOOP("KsBWFilter", "Lightness")},
};
constexpr int kCount = int(sizeof(kFilters) / sizeof(kFilters[0]));

} // namespace

// The context must equal the one in the table's QT_TRANSLATE_NOOP marks, or no translation is
// found.
QString KsBWFilter::name() const { return QCoreApplication::translate("KsBWFilter", sourceName); }

int ksBWFilterCount() { return kCount; }

KsBWFilter ksBWFilterById(int32_t id)
{
    for (const KsBWFilter& f : kFilters)
        if (f.id == id)
            return f;
    // An unknown id gets the first row, which addFilterParams also takes as the default, so
    // "Neutral" has to stay first.
    return kFilters[0];
}

KsBWFilter ksBWFilterAt(int index) { return kFilters[std::max(0, std::min(index, kCount - 1))]; }
