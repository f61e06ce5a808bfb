#include "processing/stages/KsStageTable.h"

#include <QSet>
#include <QString>

#include <gtest/gtest.h>

// The rows are the ones the rest of the program looks up: one a class and
// instance, one editor key and place each, and the settings groups of no
// two stages overlap but for chromatic aberration (raw and plain).
TEST(KsStageTable, RowsAreUniqueAndFindable)
{
    QSet<QString> stages, keys;
    QSet<int> positions;
    uint32_t seen = 0;
    for (int i = 0; i < ksStageRowCount(); ++i) {
        const KsStageRow& row = ksStageRows()[i];
        EXPECT_EQ(ksStageRowOf(QLatin1String(row.className), row.instance), &row) << row.stageName;
        EXPECT_FALSE(stages.contains(QLatin1String(row.stageName))) << row.stageName;
        EXPECT_FALSE(keys.contains(QLatin1String(row.editorKey))) << row.editorKey;
        EXPECT_FALSE(positions.contains(row.editorPosition)) << row.stageName;
        stages.insert(QLatin1String(row.stageName));
        keys.insert(QLatin1String(row.editorKey));
        positions.insert(row.editorPosition);
        if (!row.groups.has(KsSettingsGroup::ChromaticAberration)) {
            EXPECT_EQ(seen & row.groups.bits(), 0u) << row.stageName;
        }
        seen |= row.groups.bits();
        EXPECT_EQ(row.groups.isEmpty(), row.groupCopy == nullptr) << row.stageName;
    }
    for (int p = 0; p < ksStageRowCount(); ++p)
        EXPECT_TRUE(positions.contains(p)) << p;
    EXPECT_EQ(ksStageRowOf(QStringLiteral("KsNoSuchRaster"), 0), nullptr);
}

TEST(KsStageTable, TraitsByClass)
{
    EXPECT_TRUE(ksStageClassHas(QStringLiteral("KsCropRaster"), &KsStageRow::zoomToFitOnEdit));
    EXPECT_FALSE(ksStageClassHas(QStringLiteral("KsNoiseRaster"), &KsStageRow::zoomToFitOnEdit));
    EXPECT_TRUE(ksStageClassHas(QStringLiteral("KsColorToneRaster"), &KsStageRow::histogramSource));
    EXPECT_FALSE(ksStageRowOf(QStringLiteral("KsCropRaster"), 2)->beforeAfter);
    EXPECT_TRUE(ksStageRowOf(QStringLiteral("KsCropRaster"), 1)->beforeAfter);
}
