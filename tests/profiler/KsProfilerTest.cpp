/*
 * Checks that the profiler, once installed as the editor's service, is reached from the editor's
 * own controls. The fixture installs it after the base setup and takes it out before the base
 * teardown. Each test registers a modal answer first, then triggers the control: the lambda runs
 * while the dialog is up, records what it sees and ends the dialog, so the results can be compared
 * as soon as the call returns.
 */
#include "ProfilerTestApp.h"

#include "editor/KsCaptureGrid.h"
#include "editor/KsNoiseProfileParamControl.h"
#include "editor/KsProfilerServices.h"
#include "formats/imageio/DngFixture.h"
#include "image/document/KsImage.h"
#include "params/KsNoiseProfileParam.h"
#include "profiler/KsNoiseInspector.h"
#include "profiler/KsProfileBrowser.h"
#include "profiler/KsProfiler.h"
#include "profiler/KsProfilerDialog.h"
#include "profiler/KsProfilerInstaller.h"

#include "widgets/KsPushButton.h"

#include <QLabel>

#include <qwt_plot_curve.h>

namespace {

class Profiler : public ProfilerFixture
{
protected:
    void SetUp() override
    {
        ProfilerFixture::SetUp();
        ksInstallProfiler();
    }
    void TearDown() override
    {
        // The installed services are global state, so a test that leaves them in place would pass
        // them on to the next one.
        KsProfilerServices::install(nullptr);
        ProfilerFixture::TearDown();
    }
};

} // namespace

TEST_F(Profiler, InstallerPutsTheProfilerBehindTheEditor)
{
    KsProfilerServices* services = KsProfilerServices::installed();
    ASSERT_TRUE(dynamic_cast<KsProfiler*>(services));
    std::unique_ptr<QDialog> dialog(services->createProfilerDialog());
    EXPECT_TRUE(qobject_cast<KsProfilerDialog*>(dialog.get()));
    QStringList titles;
    ModalAnswerScope answer([&](QDialog* d) {
        if (auto* browser = qobject_cast<KsProfileBrowser*>(d))
            titles << browser->title();
        return finish(d, KsDialog::Yes);
    });
    services->manageProfiles(nullptr);
    EXPECT_EQ(QStringList{QStringLiteral("Manage camera profiles")}, titles);
}

TEST_F(Profiler, CaptureGridsProfileLabelOpensTheChooser)
{
    DngFixture fixture;
    fixture.make = "Nobody";
    fixture.model = "Unprofiled 1";
    // A ramp instead of a flat field, with neighbours differing: row 3, column 4 gives 2000 + 30 +
    // 20 = 2050.
    fixture.value = [](int row, int column, int) { return uint16_t(2000 + 10 * row + 5 * column); };
    const QString file = path(QStringLiteral("raw.dng"));
    ASSERT_TRUE(fixture.write(file));
    KsImageRef raw(new KsImage);
    raw->openFile(file, -1, nullptr, nullptr);
    ASSERT_TRUE(raw->isRaw());
    KsCaptureGrid grid;
    grid.setImage(raw);
    grid.loadCameraAndLensItems();
    ASSERT_TRUE(grid.profileLabel()->isEnabled());
    QStringList titles;
    ModalAnswerScope answer([&](QDialog* d) {
        if (auto* browser = qobject_cast<KsProfileBrowser*>(d)) {
            titles << browser->title();
            EXPECT_EQ(KsProfileBrowser::Select, browser->mode());
        }
        return finish(d, KsDialog::Cancel);
    });
    QTest::mousePress(grid.profileLabel(), Qt::LeftButton);
    EXPECT_EQ(QStringList{QStringLiteral("Select camera profile")}, titles);
}

TEST_F(Profiler, NoiseProfileButtonShowsTheNoiseInspector)
{
    KsNoiseProfileParam param;
    param.setLabel(QStringLiteral("Noise profile"));
    KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    KsNoiseProfileSample s;
    s.level = 4.0f;
    s.noise = 0.3f;
    // The one sample goes into channel 1 and the other channels stay empty, so the points of the
    // plotted curves must add up to 1.
    profile->samples(1).append(s);
    param.setProfile(profile, nullptr);
    KsNoiseProfileParamControl row(&param);
    ASSERT_TRUE(row.button()->isEnabled());
    // Stays -1 if no inspector opens, which tells that failure from an inspector with empty
    // curves, where the sum is 0.
    int dots = -1;
    ModalAnswerScope answer([&](QDialog* d) {
        if (auto* inspector = qobject_cast<KsNoiseInspector*>(d)) {
            EXPECT_EQ(&row, inspector->parentWidget());
            dots = 0;
            for (const QwtPlotCurve* curve : inspector->curves())
                dots += int(curve->dataSize());
        }
        return finish(d, KsDialog::Yes);
    });
    QTest::mouseClick(row.button(), Qt::LeftButton);
    EXPECT_EQ(1, dots);
}
