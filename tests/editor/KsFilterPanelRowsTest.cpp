/*
 * Checks single rows of the filter panel: the fixed gaps below them, the height of the noise
 * profile row, and how that row follows the image's profiling signals. The tests build the panel
 * with makePanel() and find their controls by parameter index, so 9, 11 and 13 have to stay the
 * noise, preset and mode parameters. Each control is cast with qobject_cast and asserted before
 * use, so a wrong index ends the test there.
 */
#include "FilterPanelFixture.h"

#include "core/KsDisplayScaling.h"
#include "editor/KsModeParamControl.h"
#include "editor/KsNoiseProfileParamControl.h"
#include "editor/KsPresetParamControl.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// The height of the fixed gap just after the widget in its pane, or -1.
int gapAfter(QWidget* widget)
{
    // A gap is a layout item of its own, so it is looked for at the next index. A widget that
    // comes last, or is followed by another widget, gives -1.
    auto* layout = qobject_cast<QBoxLayout*>(widget->parentWidget()->layout());
    const int index = layout ? layout->indexOf(widget) : -1;
    if (index < 0 || index + 1 >= layout->count() || !layout->itemAt(index + 1)->spacerItem())
        return -1;
    return layout->itemAt(index + 1)->spacerItem()->sizeHint().height();
}

TEST_F(FilterPanelTest, PresetModeAndNoiseRowsAreBuiltWithTheirGaps)
{
    makePanel();
    auto* noise = qobject_cast<KsNoiseProfileParamControl*>(panel->control(param(9)));
    auto* preset = qobject_cast<KsPresetParamControl*>(panel->control(param(11)));
    auto* mode = qobject_cast<KsModeParamControl*>(panel->control(param(13)));
    ASSERT_NE(noise, nullptr);
    ASSERT_NE(preset, nullptr);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(gapAfter(preset), ksScaled(4));
    EXPECT_EQ(gapAfter(mode), ksScaled(10));
    EXPECT_EQ(gapAfter(noise), -1);
}

// Under the program's style sheet a push button is taller than a row of
// the other controls: the noise profile row grows to hold all of it.
TEST_F(FilterPanelTest, NoiseRowHoldsItsWholeButtonUnderTheTheme)
{
    KsStyleManager::instance()->applyToApplication();
    makePanel();
    auto* noise = qobject_cast<KsNoiseProfileParamControl*>(panel->control(param(9)));
    ASSERT_NE(noise, nullptr);
    // As on the filter page: the panel above an expanding pane.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(panel.get());
    layout->addStretch(1);
    page.resize(400, 1000);
    page.show();
    QCoreApplication::processEvents();
    // Geometry and size hint are copied while the style sheet is in force, since clearing it can
    // change both.
    const QRect button = noise->button()->geometry();
    const int wanted = noise->button()->sizeHint().height();
    qApp->setStyleSheet(QString());
    // The page deletes its children when it goes out of scope, but the panel belongs to a
    // unique_ptr, so it is detached first.
    layout->removeWidget(panel.get());
    panel->setParent(nullptr);
    EXPECT_GT(wanted, KsControlBase::rowHeight()) << "the theme's button is taller than a row";
    EXPECT_GE(button.height(), wanted);
    EXPECT_TRUE(QRect(QPoint(), noise->size()).contains(button))
        << "row " << noise->height() << ", button " << button.y() << "+" << button.height();
}

TEST_F(FilterPanelTest, NoiseRowFollowsTheImagesProfiling)
{
    makePanel();
    auto* noise = qobject_cast<KsNoiseProfileParamControl*>(panel->control(param(9)));
    ASSERT_NE(noise, nullptr);
    emit image->beginAutoNoiseProfile();
    EXPECT_EQ(noise->cursorCount(), 0); // queued
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(noise->cursorCount(), 1);
    EXPECT_EQ(noise->button()->text(), QStringLiteral("[Profiling...]"));
    emit image->endAutoNoiseProfile();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(noise->cursorCount(), 0);
    EXPECT_EQ(noise->button()->text(), QStringLiteral("View noise profile"));
    // Qt keeps override cursors on a stack for the whole application; one left behind would
    // outlast the panel.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
