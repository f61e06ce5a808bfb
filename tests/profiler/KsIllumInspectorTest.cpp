/*
 * Checks the light source inspector in two ways: through its static text helpers, and as a dialog
 * run modally on a profile that the fixture base builds. The fixture's inspectDataSet answers the
 * modal run in place of a person and passes the shown dialog to a callback, so scene, combos and
 * pages are read while the run is still open. Each test owns its profile and keeps it alive past
 * the dialog, which gets a bare pointer. Scene items are told apart by their class and their
 * parent.
 */
#include "ProfilerTestApp.h"

#include "pixel/KsColorDifference.h"
#include "profiler/KsIllumInspector.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsTextBrowser.h"

#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>

#include <lcms2.h>

namespace {

class IllumInspector : public ProfilerFixture
{
protected:
    // Runs the inspector on the data set and hands the shown dialog to check.
    void inspectDataSet(KsIllumProfile& light, int index, const std::function<void(KsIllumInspector&)>& check)
    {
        KsIllumInspector inspector;
        // Expectations inside a callback that never runs would pass unnoticed, so the runs are
        // counted and must come to exactly one.
        int runs = 0;
        ModalAnswerScope answer([&](QDialog* d) {
            ++runs;
            EXPECT_EQ(d, &inspector);
            // Child widgets report isVisible() as false until their window is shown, and the
            // stored place is applied on showing, so this must come before check.
            d->show();
            check(inspector);
            return finish(d, KsDialog::Yes);
        });
        inspector.inspectDataSet(nullptr, &light, index, nullptr);
        EXPECT_EQ(1, runs);
    }

    static QStringList texts(QGraphicsScene* scene)
    {
        // The order is the scene's stacking order, not the order of insertion, so callers count or
        // search the result unless they expect a single text.
        QStringList found;
        for (QGraphicsItem* item : scene->items())
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item))
                found << text->text();
        return found;
    }
};

} // namespace

TEST_F(IllumInspector, DataSetIndexOpensItsViewAndIsLimitedToTheLast)
{
    // The profile holds two data sets. With the metrics page at 0, that makes three views.
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 2));
    const struct
    {
        // A data set index opens view index + 1: 0 gives 1 and 1 gives 2. Index 7 is cut to the
        // last data set, view 2, and a negative one such as -4 falls back to the metrics, view 0.
        int index;
        int view;
    } cases[] = {{0, 1}, {1, 2}, {7, 2}, {-4, 0}};
    for (const auto& c : cases) {
        inspectDataSet(*light, c.index, [&](KsIllumInspector& inspector) {
            EXPECT_EQ(QStringLiteral("Light source profile inspector"), inspector.title());
            EXPECT_EQ(3, inspector.viewCombo()->count());
            EXPECT_EQ(QStringLiteral("Data set 2"), inspector.viewCombo()->comboBox()->itemText(2));
            EXPECT_EQ(c.view, inspector.viewCombo()->currentIndex()) << "index " << c.index;
            EXPECT_EQ(c.view > 0, inspector.measurementCombo()->isVisible());
            EXPECT_EQ(c.view > 0, inspector.pages()->currentWidget() == inspector.graphicsView());
        });
    }
}

TEST_F(IllumInspector, TitleGivesTheExposureInStops)
{
    // The number is the base 2 logarithm of the exposure factor, always signed: 1 gives +0.00, 0.5
    // gives -1.00 and 3 gives 1.585, printed as +1.58.
    EXPECT_EQ(QStringLiteral("a.dng (+0.00 stops)"), KsIllumInspector::dataSetTitle(QStringLiteral("a.dng"), 1.0f));
    EXPECT_EQ(QStringLiteral("a.dng (-1.00 stops)"), KsIllumInspector::dataSetTitle(QStringLiteral("a.dng"), 0.5f));
    EXPECT_EQ(QStringLiteral("a.dng (+1.58 stops)"), KsIllumInspector::dataSetTitle(QStringLiteral("a.dng"), 3.0f));
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 2));
    inspectDataSet(*light, 1, [](KsIllumInspector& inspector) {
        EXPECT_TRUE(texts(inspector.scene()).contains(QStringLiteral("shot2.dng (-1.00 stops)")));
    });
}

TEST_F(IllumInspector, PortraitShotIsDrawnLandscapeWithPatchesAroundTargetSquares)
{
    // Without a third argument the profile starts with no data sets, so the one added next has
    // index 0.
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio")));
    light->addDataSet(chartDataSet(QStringLiteral("portrait.dng"), 1.0f, QSizeF(400, 600)));
    inspectDataSet(*light, 0, [](KsIllumInspector& inspector) {
        QGraphicsScene* scene = inspector.scene();
        if (!scene)
            return ADD_FAILURE();
        EXPECT_EQ(QColor(128, 128, 128), scene->backgroundBrush().color());
        QGraphicsPathItem* body = nullptr;
        int patches = 0;
        int squares = 0;
        // A rectangle inside another rectangle is a target square; one whose parent is not a
        // rectangle is a patch. The title is neither a path nor a rectangle and is passed over.
        for (QGraphicsItem* item : scene->items()) {
            if (auto* path = dynamic_cast<QGraphicsPathItem*>(item))
                body = path;
            else if (dynamic_cast<QGraphicsRectItem*>(item))
                (item->parentItem() && dynamic_cast<QGraphicsRectItem*>(item->parentItem()) ? squares : patches)++;
        }
        if (!body)
            return ADD_FAILURE();
        // The margin is 30 on both axes, taken from the longer side. A path item's bounding
        // rectangle also includes half its pen width, and the 0.5 adjustment takes that off again
        // before the comparison.
        EXPECT_EQ(QColor(32, 32, 32), body->brush().color());
        // 600 by 400 grown by 5 % of 600 on every side.
        EXPECT_EQ(QRectF(-30, -30, 660, 460), body->boundingRect().adjusted(0.5, 0.5, -0.5, -0.5));
        EXPECT_EQ(24, patches);
        EXPECT_EQ(24, squares);
        // isAncestorOf also accepts indirect children, so the squares nested in patches pass too.
        for (QGraphicsItem* item : scene->items())
            EXPECT_TRUE(item == body || body->isAncestorOf(item));
    });
}

TEST_F(IllumInspector, ExcludedClippedPatchShowsXAndTheExcludedStatus)
{
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 1));
    // This is a reference into the profile, so the flags set below reach both patchText and the
    // dialog.
    QVector<KsColorSample>& patches = light->dataSet(0)->patches();
    // Patch 3 carries both flags to show that exclusion wins over clipping; patch 5 is merely
    // clipped, and patch 7 is a flat field.
    patches[3].setExcluded(true);
    patches[3].setClipped(true);
    patches[5].setClipped(true);
    patches[7].setFlatField(true);
    const QString excluded = KsIllumInspector::patchText(patches[3], *light);
    EXPECT_TRUE(excluded.startsWith(QStringLiteral("<table><tr><th colspan=2>*** Excluded ***</td></tr><tr>")));
    EXPECT_TRUE(KsIllumInspector::patchText(patches[5], *light).contains(QStringLiteral("*** Clipped ***")));
    EXPECT_EQ(QStringLiteral("<table></table>"), KsIllumInspector::patchText(patches[7], *light));
    inspectDataSet(*light, 0, [](KsIllumInspector& inspector) {
        const QStringList labels = texts(inspector.scene());
        // Patch 3 must show X and no C. Were both marks drawn, the count of C would be 2.
        EXPECT_EQ(1, labels.count(QStringLiteral("X")));
        EXPECT_EQ(1, labels.count(QStringLiteral("C")));
        int squares = 0;
        // A top-level item has a null parent, and dynamic_cast turns null into null, so no
        // separate check is needed.
        for (QGraphicsItem* item : inspector.scene()->items())
            if (dynamic_cast<QGraphicsRectItem*>(item) && dynamic_cast<QGraphicsRectItem*>(item->parentItem()))
                ++squares;
        // Of the 24 patches just the flat field loses its square; the excluded and the clipped one
        // keep theirs.
        EXPECT_EQ(23, squares) << "a flat field has no target square";
    });
}

TEST_F(IllumInspector, TooltipMarkupAndItsErrorAgreeWithLittleCms)
{
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 1));
    const KsColorSample& patch = light->dataSet(0)->patches().at(9);
    // The corrected colour comes from the profile's own transform, so this test pins the wording,
    // the rounding and the colour difference, not the transform.
    const KsPixel fixedColor = light->transform(patch.measured(), light->info().multipliers(), -1.0f);
    const KsPixelLab target = patch.targetLab();
    const KsPixelLab got = fixedColor.toLab();
    const cmsCIELab a{target.L, target.a, target.b};
    const cmsCIELab b{got.L, got.a, got.b};
    const double de = cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
    // With nearly equal colours the printed error would be close to 0.0 whatever formula was used,
    // and the comparison would prove little.
    ASSERT_GT(de, 0.5) << "the fixture's colours differ";
    const auto f2 = [](float v) { return QString::number(double(v), 'f', 2); };
    const QString expected =
        QStringLiteral("<table><tr><td><nobr>Target RGB:</nobr></td><td><nobr>%1, %2, %3</nobr></td></tr>"
                       "<tr><td>Corrected:</td><td><nobr>%4, %5, %6</nobr></td><td><nobr>(%7 DE)</nobr></td></tr>"
                       "</table>")
            .arg(f2(patch.target().r), f2(patch.target().g), f2(patch.target().b), f2(fixedColor.r),
                 f2(fixedColor.g), f2(fixedColor.b), QString::number(de, 'f', 1));
    EXPECT_EQ(expected, KsIllumInspector::patchText(patch, *light));
    inspectDataSet(*light, 0, [&](KsIllumInspector& inspector) {
        int matching = 0;
        // Exactly one item may carry this text: the square inside the patch must not repeat it,
        // nor may another patch.
        for (QGraphicsItem* item : inspector.scene()->items())
            matching += item->toolTip() == expected ? 1 : 0;
        EXPECT_EQ(1, matching);
    });
}

TEST_F(IllumInspector, ProfileWithoutDataSetsIsRefusedWithoutRunningTheDialog)
{
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Empty")));
    KsIllumInspector inspector;
    QStringList shown;
    // The handler records whatever dialog runs, so the one-entry list proves both that the message
    // appeared and that the inspector did not.
    ModalAnswerScope answer([&](QDialog* d) {
        shown << (d == &inspector ? QStringLiteral("inspector") : boxText(d));
        return finish(d, KsDialog::Yes);
    });
    inspector.inspectDataSet(nullptr, light.get(), 0, nullptr);
    EXPECT_EQ(QStringList{QStringLiteral("<p>The profile for 'Empty' does not have any data sets to inspect.  </p>")},
              shown);
}

TEST_F(IllumInspector, MetricsWithoutMeasurablePatchesShowZeroErrors)
{
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 1));
    // With every patch excluded the averages have no terms, and the metrics must print zeros
    // instead of the result of a division by zero.
    for (KsColorSample& patch : light->dataSet(0)->patches())
        patch.setExcluded(true);
    // Index -1 opens the metrics page, which is where the errors are shown.
    inspectDataSet(*light, -1, [](KsIllumInspector& inspector) {
        const QString text = inspector.metricsBrowser()->toPlainText();
        EXPECT_EQ(2, text.count(QStringLiteral("0.0, 0.0"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Name: ")));
        EXPECT_TRUE(text.contains(QStringLiteral("Studio")));
        EXPECT_FALSE(inspector.measurementCombo()->isVisible());
    });
}

TEST_F(IllumInspector, StoredPlaceIsIgnoredAtTheNoPlaceMarkAndAppliedInsideTheScreen)
{
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 1));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The offset is taken from the available area's corner, which need not be (0, 0) when a panel
    // takes up part of the screen.
    const QPoint place = screen.topLeft() + QPoint(20, 10);
    const struct
    {
        // The first x is the mark for no stored place. The size stored with it must then be
        // ignored as well, though it is valid in itself.
        QPoint stored;
        bool applied;
    } cases[] = {{QPoint(9999999, 40), false}, {place, true}};
    for (const auto& c : cases) {
        // Both values must be stored before inspectDataSet builds the dialog that reads them.
        QSettings().setValue(QStringLiteral("editor/illum_inspector/pos"), c.stored);
        QSettings().setValue(QStringLiteral("editor/illum_inspector/size"), QSize(640, 420));
        inspectDataSet(*light, 0, [&](KsIllumInspector& inspector) {
            EXPECT_EQ(c.applied, inspector.pos() == place) << c.stored.x();
            EXPECT_EQ(c.applied, inspector.size() == QSize(640, 420));
        });
    }
}

TEST_F(IllumInspector, EmptyDataSetGivesTheBodyAndTitleOnly)
{
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio")));
    auto* empty = new KsProfileDataSet;
    empty->setSourceName(QStringLiteral("empty.dng"));
    light->addDataSet(empty);
    inspectDataSet(*light, 0, [](KsIllumInspector& inspector) {
        const QList<QGraphicsItem*> items = inspector.scene()->items();
        // The two items are the body and the title; no patch or square may appear for a data set
        // without samples.
        EXPECT_EQ(2, items.size());
        // The data set was given no exposure, so the title shows that its default factor is 1,
        // which is 0 stops.
        EXPECT_EQ(QStringList{QStringLiteral("empty.dng (+0.00 stops)")}, texts(inspector.scene()));
    });
}
