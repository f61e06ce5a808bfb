#pragma once

#include <QString>

#include <cstdint>

// One built-in base filter of the black-and-white stage: a channel mix
// applied to the chromaticities (mode 0, weights for red, green, blue) or
// to them sorted (mode 1, weights for the smallest, middle and largest).
// The name is kept as its source text and translated when it is read, so
// a translator installed after start-up applies.
class KsBWFilter
{
public:
    enum Mode { WeightedSum = 0, SortedWeights = 1 };

    int32_t id;
    int32_t mode;
    float w0;
    float w1;
    float w2;
    const char* sourceName;

    QString name() const;
};

// The seven built-in filters, in table order: 100 "Neutral", 101 "Orange",
// 102 "Red", 103 "Strong Red", 104 "Blue", 105 "Darkness", 106
// "Lightness".
int ksBWFilterCount();
// The filter with that id; "Neutral" for an unknown id.
KsBWFilter ksBWFilterById(int32_t id);
// The filter at the index clamped to the table.
KsBWFilter ksBWFilterAt(int index);
