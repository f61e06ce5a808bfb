/*
 * Checks the noise and sensor inspectors by reading their Qwt plots, curves and metrics text. Each
 * test builds a profile, installs a ModalAnswerScope whose handler stands in for the person at the
 * dialog, and then calls inspect, which runs that handler while the pages are filled. The handlers
 * return an int, so where a curve count is a precondition they record a failure and finish the
 * dialog instead of using an ASSERT. Both inspectors draw on logarithmic axes, and much of the
 * checking concerns values that such an axis cannot show.
 */
#include "ProfilerTestApp.h"

#include "profiler/KsNoiseInspector.h"
#include "profiler/KsSensorInspector.h"
#include "core/KsDisplayScaling.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsTextBrowser.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionComboBox>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_engine.h>

#include <cmath>

namespace {

KsNoiseProfileSample sample(float level, float noise)
{
    KsNoiseProfileSample s;
    s.level = level;
    s.noise = noise;
    return s;
}

// A noise profile whose channels hold the samples, with a fitted model.
KsRefPtr<KsNoiseProfile> noiseProfile(const QVector<KsNoiseProfileSample>& samples)
{
    KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    // All three channels get the same samples, so differences between their curves in the plot can
    // come from the inspector alone.
    for (int c = 0; c < 3; ++c)
        profile->samples(c) = samples;
    // The fit has to follow the samples, since the model is worked out from them.
    profile->fit(false);
    return profile;
}

bool finiteAxis(const QwtPlot* plot, int axis)
{
    // isfinite rejects NaN as well as both infinities, which is what a logarithm or a division by
    // zero would leave in the limits.
    const QwtScaleDiv& div = plot->axisScaleDiv(axis);
    return std::isfinite(div.lowerBound()) && std::isfinite(div.upperBound());
}

// Adds nothing to ProfilerFixture; it gives these tests a suite name of their own.
class PlotInspectors : public ProfilerFixture
{
};

} // namespace

TEST_F(PlotInspectors, NoiseBottomAxisStartsAtTheSmallestSampleWithinLimits)
{
    const struct
    {
        // The start is the smallest level held between 0.005 and 0.5: 0.002 is raised to 0.005,
        // 0.1 is used as it is, and 0.7 is lowered to 0.5.
        float smallest;
        double axisFrom;
    } cases[] = {{0.002f, 0.005}, {0.1f, 0.1}, {0.7f, 0.5}};
    for (const auto& c : cases) {
        // The other two levels are larger in every case, so the first sample alone decides where
        // the axis starts.
        const auto profile = noiseProfile({sample(c.smallest, 0.02f), sample(2.0f, 0.1f), sample(50.0f, 0.5f)});
        KsNoiseInspector inspector;
        // No case expects a negative start, so the comparison after the run fails if the handler
        // was never called.
        double from = -1.0;
        ModalAnswerScope answer([&](QDialog* d) {
            EXPECT_EQ(d, &inspector);
            from = inspector.plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound();
            EXPECT_EQ(300.0, inspector.plot()->axisScaleDiv(QwtPlot::xBottom).upperBound());
            EXPECT_TRUE(dynamic_cast<QwtLogScaleEngine*>(inspector.plot()->axisScaleEngine(QwtPlot::yLeft)));
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, profile.get());
        // The tolerance covers the float: 0.1f widened to double is not exactly 0.1.
        EXPECT_NEAR(c.axisFrom, from, 1e-6) << "smallest signal " << c.smallest;
    }
}

TEST_F(PlotInspectors, NoiseShowsSamplesOfBlueRedGreenThenModelsAndLeavesOutUnplottableSamples)
{
    // Two of the four samples must vanish: the first has too low a level (0.001), the second too
    // little noise (0.0001). The samples at levels 1 and 20 stay.
    const auto profile =
        noiseProfile({sample(0.001f, 0.05f), sample(0.5f, 0.0001f), sample(1.0f, 0.05f), sample(20.0f, 0.2f)});
    KsNoiseInspector inspector;
    int runs = 0;
    ModalAnswerScope answer([&](QDialog* d) {
        ++runs;
        EXPECT_EQ(QStringLiteral("Noise profile"), inspector.title());
        EXPECT_TRUE(buttonNamed(d, QStringLiteral("OK")));
        const QList<QwtPlotCurve*>& curves = inspector.curves();
        EXPECT_EQ(6, curves.size());
        // The inspector's own list and the curves attached to the plot must agree.
        EXPECT_EQ(6, int(inspector.plot()->itemList(QwtPlotItem::Rtti_PlotCurve).size()));
        // Curves 0 to 2 are the samples and 3 to 5 the models, both in this colour order, so i % 3
        // gives the channel: curve 4 is red's model. NoCurve leaves the samples unconnected.
        const QColor colors[3] = {Qt::blue, Qt::red, Qt::green};
        for (int i = 0; i < curves.size(); ++i) {
            EXPECT_EQ(colors[i % 3], curves[i]->pen().color()) << i;
            EXPECT_EQ(i < 3 ? QwtPlotCurve::NoCurve : QwtPlotCurve::Lines, curves[i]->style()) << i;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(2u, curves[i]->dataSize());
            // EXPECT_EQ does not stop the handler, so an empty curve must be kept away from
            // sample(0).
            if (curves[i]->dataSize() > 0) {
                // The expected value goes through float as the sample did; the double 0.05 differs
                // from double(0.05f) and would not match.
                EXPECT_EQ(QPointF(1.0, double(0.05f)), curves[i]->sample(0));
            }
        }
        return finish(d, KsDialog::Yes);
    });
    inspector.inspect(nullptr, profile.get());
    EXPECT_EQ(1, runs);
    // The curves remain readable after the run has ended.
    EXPECT_TRUE(inspector.curves().size() == 6);
}

TEST_F(PlotInspectors, NoiseWithoutProfileRunsNothing)
{
    KsNoiseInspector inspector;
    int runs = 0;
    // A message box would be counted as well, so zero means that a null profile is passed over
    // without a word.
    ModalAnswerScope answer([&](QDialog*) { return ++runs; });
    inspector.inspect(nullptr, nullptr);
    EXPECT_EQ(0, runs);
}

TEST_F(PlotInspectors, NoiseModelStartsWithTheLastEntryBelowTheAxis)
{
    KsLUT model;
    // The table's own x runs from 1 to 16 in steps of 1, and the signal is its square over 256, so
    // entry 0 is 1/256 and entry 15 is 256/256.
    model.init(1.0f, 16.0f, 16);  // signals (x^2 / 256) from 1/256 to 1
    for (int i = 0; i < model.size(); ++i)
        model.setY(i, 0.1f);
    // The second argument is where the axis starts. Taking one entry below it lets the line enter
    // from the plot's edge rather than begin a little way inside.
    const KsNoiseInspector::SampleData data(model, 0.1f);
    // size() is unsigned, so on an empty curve size() - 1 below would wrap to a huge index.
    ASSERT_GT(data.size(), 0u);
    // 0.1 lies between x = 5 (0.098) and x = 6 (0.141): the line starts at 5.
    EXPECT_NEAR(25.0 / 256.0, data.sample(0).x(), 1e-6);
    EXPECT_NEAR(1.0, data.sample(data.size() - 1).x(), 1e-6);
}

TEST_F(PlotInspectors, SensorInitialViewIsClampedToThePages)
{
    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(200));
    const struct
    {
        // View 5 is beyond the last page and becomes Noise, -3 becomes Metrics, the first page,
        // and 1 is valid and stays Response.
        int view;
        int shown;
    } cases[] = {{5, KsSensorInspector::Noise}, {-3, KsSensorInspector::Metrics}, {1, KsSensorInspector::Response}};
    for (const auto& c : cases) {
        KsSensorInspector inspector;
        ModalAnswerScope answer([&](QDialog* d) {
            EXPECT_EQ(QStringLiteral("Sensor profile inspector"), inspector.title());
            EXPECT_TRUE(buttonNamed(d, QStringLiteral("Done")));
            EXPECT_EQ(c.shown, inspector.viewSelector()->currentIndex());
            // The browser must be the current page for the metrics and for no other view.
            EXPECT_EQ(c.shown == KsSensorInspector::Metrics,
                      inspector.pages()->currentWidget() == inspector.metricsBrowser());
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, sensor.get(), c.view);
    }
}

TEST_F(PlotInspectors, SensorMetricsShowClipLevelsRedBlueGreen)
{
    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(400, 20));
    // The arguments are in the order red, green, blue, while the rows read red, blue, green. Three
    // different values make a swapped pair show up.
    sensor->setClipLevels(10.0f, 20.0f, 30.0f);
    KsSensorInspector inspector;
    QString text;
    ModalAnswerScope answer([&](QDialog* d) {
        text = inspector.metricsBrowser()->toPlainText();
        return finish(d, KsDialog::Yes);
    });
    inspector.inspect(nullptr, sensor.get(), 0);
    // The pattern allows any white space between cells, because the plain text of a table breaks
    // lines between them.
    const QRegularExpression rows(QStringLiteral("Red clip\\s+10\\s+Blue clip\\s+30\\s+Green clip\\s+20\\s"));
    EXPECT_TRUE(rows.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("ISO:\\s+400\\s+Megapixels:\\s+20"))));
    EXPECT_FALSE(text.contains(QStringLiteral("holds no"))) << "nothing is missing";
}

TEST_F(PlotInspectors, SensorResponseCurvesAreNormalisedToGreenOnFixedLogAxes)
{
    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(100));
    // The green channel of every patch lies at or below 2^-16: its measured
    // part is empty and the rest of the curve covers it whole.
    for (KsProfileDataSet* set : sensor->dataSets())
        for (KsColorSample& patch : set->patches()) {
            // The pixel is a copy, so the changed green has to be written back with setMeasured.
            KsPixel m = patch.measured();
            m.g = 1.0f / 65536.0f;
            patch.setMeasured(m);
        }
    KsSensorInspector inspector;
    ModalAnswerScope answer([&](QDialog* d) {
        QwtPlot* plot = inspector.plot();
        // Both axes have the same fixed range, which does not follow the samples: the measured
        // greens here lie far below 1/64, yet the axis still starts there.
        for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
            EXPECT_TRUE(dynamic_cast<QwtLogScaleEngine*>(plot->axisScaleEngine(axis)));
            EXPECT_DOUBLE_EQ(1.0 / 64.0, plot->axisScaleDiv(axis).lowerBound());
            EXPECT_DOUBLE_EQ(300.0, plot->axisScaleDiv(axis).upperBound());
        }
        EXPECT_EQ(QStringLiteral("Illumination"), plot->axisTitle(QwtPlot::xBottom).text());
        const QList<QwtPlotCurve*>& curves = inspector.curves();
        // An ASSERT would expand to a plain return, which a lambda returning int cannot have.
        // Stopping here also keeps the indices up to 5 below within the list.
        if (curves.size() != 6) {
            ADD_FAILURE() << curves.size() << " curves";
            return finish(d, KsDialog::Yes);
        }
        // Each channel has two neighbouring curves, first the measured part and then the rest, so
        // i / 2 gives the colour: 0 and 1 are red, 2 and 3 blue, 4 and 5 green.
        const QColor colors[3] = {Qt::red, Qt::blue, Qt::green};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(colors[i / 2], curves[i]->pen().color()) << i;
        EXPECT_EQ(0u, curves[4]->dataSize()) << "green's measured part";
        // With nothing in the measured part, the second curve has to carry the whole range and not
        // just a tail above it.
        EXPECT_GT(curves[5]->dataSize(), 200u);
        if (curves[5]->dataSize() == 0 || curves[1]->dataSize() == 0)
            return finish(d, KsDialog::Yes);
        // Green is its own reference: the point at level 256 has value 256.
        const QPointF top = curves[5]->sample(curves[5]->dataSize() - 1);
        EXPECT_NEAR(256.0, top.y(), 1e-3);
        // The fixture's green curve reaches level 256 at 256 x 1.1 = 281.6, which still lies
        // inside the axis limit of 300.
        EXPECT_NEAR(256.0 * 1.1, top.x(), 1e-2);
        // Red (a curve 1.1 times lower than green's) is scaled onto green.
        const QPointF redTop = curves[1]->sample(curves[1]->dataSize() - 1);
        EXPECT_NEAR(256.0 * 1.1, redTop.x(), 1e-2);
        return finish(d, KsDialog::Yes);
    });
    inspector.inspect(nullptr, sensor.get(), 1);
}

// A single chart shot leaves the response curves unfitted: the profile
// applies the linear curves of its reset, and the response view draws
// them over the measured range and above it, whole in the selector's
// name too.
TEST_F(PlotInspectors, SensorResponseOfAnUnfittedProfileDrawsItsLinearCurves)
{
    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(100));
    sensor->reset();
    // The checks below mean something only if the reset really left the curves unfitted, so the
    // test stops here otherwise.
    ASSERT_FALSE(sensor->curvesValid());
    KsSensorInspector inspector;
    ModalAnswerScope answer([&](QDialog* d) {
        // The selector is given its final size when the dialog is laid out, and the width checks
        // below depend on that.
        d->show();
        const QList<QwtPlotCurve*>& curves = inspector.curves();
        EXPECT_EQ(6, curves.size());
        // The size check also keeps the inner loop from passing on an empty curve. The tolerance
        // is a thousandth of the value, 0.256 at level 256, as the levels span several powers of
        // two.
        for (const QwtPlotCurve* curve : curves) {
            EXPECT_GT(curve->dataSize(), 10u);
            // Linear: the response equals the level at every point.
            for (size_t i = 0; i < curve->dataSize(); ++i)
                EXPECT_NEAR(curve->sample(i).y(), curve->sample(i).x(), 1e-3 * curve->sample(i).y());
        }
        // The box shows the longest view name whole.
        KsComboBox* box = inspector.viewSelector()->comboBox();
        // The box's full width includes the frame and the arrow, so the style is asked for the
        // part left to the text. initFrom copies the rectangle and state that this calculation
        // starts from.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance(QStringLiteral("Sensor response curve")));
        EXPECT_GE(box->width(), ksScaled(150));
        return finish(d, KsDialog::Yes);
    });
    inspector.inspect(nullptr, sensor.get(), KsSensorInspector::Response);
    // The same finding must also come from the static helper, which needs no dialog.
    EXPECT_TRUE(KsSensorInspector::missingParts(*sensor).contains(
        QStringLiteral("The profile's response curves are not fitted: they are linear.")));
}

TEST_F(PlotInspectors, SensorNoisePageStartsAtHalfWhenEverySampleIsAbove)
{
    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(800));
    // The samples are replaced in the profile itself. The third one, at level 0.0005, is too low
    // to plot.
    for (int c = 0; c < 3; ++c)
        sensor->noiseProfile().samples(c) = {sample(0.8f, 0.02f), sample(5.0f, 0.1f), sample(0.0005f, 0.1f)};
    KsSensorInspector inspector;
    ModalAnswerScope answer([&](QDialog* d) {
        QwtPlot* plot = inspector.plot();
        // The smallest level that can be plotted is 0.8, which is limited to 0.5. Had the 0.0005
        // sample counted, the axis would start much lower.
        EXPECT_DOUBLE_EQ(0.5, plot->axisScaleDiv(QwtPlot::xBottom).lowerBound());
        EXPECT_EQ(QStringLiteral("Noise level"), plot->axisTitle(QwtPlot::yLeft).text());
        const QList<QwtPlotCurve*>& curves = inspector.curves();
        if (curves.size() != 6) {
            ADD_FAILURE() << curves.size() << " curves";
            return finish(d, KsDialog::Yes);
        }
        // This page orders its curves red, green, blue, with samples before models, so the channel
        // is i % 3. The response page instead groups by channel in the order red, blue, green.
        const QColor colors[3] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(colors[i % 3], curves[i]->pen().color()) << i;
        EXPECT_EQ(2u, curves[0]->dataSize()) << "signal 0.0005 is left out";
        return finish(d, KsDialog::Yes);
    });
    inspector.inspect(nullptr, sensor.get(), 2);
}

// The modal run centres the dialog before showing it; a stored place is
// applied over that when the dialog is shown.
TEST_F(PlotInspectors, SensorReopensAtTheStoredPlace)
{
    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(100));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place = screen.topLeft() + QPoint(40, 30);
    const QSize size(700, 500);
    {
        // The block ends this inspector's life before the second is built, so the second can learn
        // the place from the settings alone.
        KsSensorInspector inspector;
        ModalAnswerScope answer([&](QDialog* d) {
            d->show();
            d->resize(size);
            d->move(place);
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, sensor.get(), 1);
    }
    // Checking the stored value by itself tells a failure to store apart from a failure to
    // restore.
    EXPECT_EQ(place, QSettings().value(QStringLiteral("editor/sensor_inspector/pos")).toPoint());
    KsSensorInspector inspector;
    QRect shown;
    ModalAnswerScope answer([&](QDialog* d) {
        d->show();
        // move() places the window with its frame while resize() sets the size without it, so
        // pos() is paired with the size of geometry() to match what was set.
        shown = QRect(d->pos(), d->geometry().size());
        return finish(d, KsDialog::Yes);
    });
    inspector.inspect(nullptr, sensor.get(), 1);
    EXPECT_EQ(QRect(place, size), shown);
}

// A profile written without curves, levels, noise or data sets, and one
// whose curves are zero where the plot normalises them, is read back and
// every page opens with finite axes; the metrics name what is missing.
TEST_F(PlotInspectors, SensorProfileFromAFileWithNothingMeasuredOpensEveryPage)
{
    KsSensorProfile bare;
    bare.setIso(100);
    // Each channel has a different kind of unusable level: NaN, zero and a negative number.
    bare.setClipLevels(std::nanf(""), 0.0f, -1.0f);
    KsSensorProfile zeroCurves(*std::unique_ptr<KsSensorProfile>(fullSensorProfile(200)));
    KsLUT zero;
    // The table has the full number of entries but no y is set, so the curves are present and hold
    // zeros.
    zero.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
    for (int c = 0; c < 3; ++c)
        zeroCurves.setResponseCurve(c, zero);
    // Marked as fitted, the zero curves are taken at face value and reach the step that divides by
    // them.
    zeroCurves.setCurvesValid(true);
    KsSensorProfile noRed(*std::unique_ptr<KsSensorProfile>(fullSensorProfile(400)));
    // The loop goes over addresses, so a comparison with &bare, &zeroCurves or &noRed further down
    // picks the checks for that profile.
    for (KsSensorProfile* written : {&bare, &zeroCurves, &noRed}) {
        KsCameraProfile camera;
        camera.setInfo(cameraInfo(QStringLiteral("Acme"), QStringLiteral("Bare"), QStringLiteral("DNG")));
        // The camera profile is given a heap copy; the originals stay on the stack, untouched, and
        // serve as the loop's markers.
        camera.appendSensorProfile(new KsSensorProfile(*written));
        const QString file = path(QStringLiteral("bare.prof"));
        camera.save(file, false, false);
        KsCameraProfile read;
        read.load(file, QString(), 2);
        ASSERT_EQ(1, read.sensorProfileCount());
        // The sensor profile belongs to read, which lives until the end of this pass and so
        // outlasts the three inspectors.
        KsSensorProfile* sensor = read.sensorProfileAt(0);
        // A curve without entries cannot be stored; one is taken away after
        // the read.
        if (written == &noRed)
            sensor->setResponseCurve(0, KsLUT());
        for (int view = 0; view < 3; ++view) {
            KsSensorInspector inspector;
            ModalAnswerScope answer([&](QDialog* d) {
                d->show();
                // The plot is checked on the metrics view too, where it is not the page in front.
                for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)})
                    EXPECT_TRUE(finiteAxis(inspector.plot(), axis)) << "view " << view;
                for (const QwtPlotCurve* curve : inspector.curves())
                    for (size_t i = 0; i < curve->dataSize(); ++i)
                        EXPECT_TRUE(std::isfinite(curve->sample(i).x()) && std::isfinite(curve->sample(i).y()));
                if (view == 0) {
                    const QString text = inspector.metricsBrowser()->toPlainText();
                    if (written == &bare) {
                        EXPECT_TRUE(text.contains(QStringLiteral("no measurement data sets"))) << text.toStdString();
                        EXPECT_TRUE(text.contains(QStringLiteral("response curves are not fitted")));
                        EXPECT_TRUE(text.contains(QStringLiteral("no valid clip levels")));
                        EXPECT_TRUE(text.contains(QStringLiteral("no noise samples")));
                        // The NaN clip level must be reported in words and never printed as a
                        // number.
                        EXPECT_FALSE(text.contains(QStringLiteral("nan"), Qt::CaseInsensitive));
                    }
                }
                if (view == 1 && written == &zeroCurves) {
                    EXPECT_TRUE(inspector.curves().isEmpty()) << "zero curves cannot be normalised";
                }
                if (written == &noRed) {
                    if (view == 1) {
                        // Two curves for each of the two remaining channels make four; red is left
                        // out without taking the others with it.
                        EXPECT_EQ(4, inspector.curves().size()) << "blue and green are drawn";
                    }
                    if (view == 0) {
                        EXPECT_TRUE(inspector.metricsBrowser()->toPlainText().contains(
                            QStringLiteral("red response curve is missing")));
                    }
                }
                return finish(d, KsDialog::Yes);
            });
            inspector.inspect(nullptr, sensor, view);
        }
    }
}
