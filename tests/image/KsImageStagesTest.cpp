/*
 * Checks that KsImage switches stages of its base layer on and off by class name, and that a call
 * which fails leaves the stack as it was and is logged instead of thrown.
 */
#include "ImageTestStages.h"

#include "core/KsMessageLog.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "raster/KsLayer.h"
#include "raster/KsRasterRegistration.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct StageFixture
{
    KsRefPtr<KsImage> image{new KsImage};

    StageFixture()
    {
        // The class has to be registered before activateStage() can create it from its name.
        ksRegisterRaster<ImageTestStage>();
        KsWriteLocker w(image->lock());
        KsRefPtr<ImageTestSource> source(new ImageTestSource(image.get(), w));
        image->createBaseLayer(source.get(), w);
    }
    ~StageFixture()
    {
        // The image goes first, so that events posted while it is torn down are handled here and
        // do not run during a later test.
        image.reset();
        QCoreApplication::processEvents();
    }
    int stackSize() const { return image->baseLayer()->rasterCount(); }
};

} // namespace

TEST(KsImageStages, ActivateAndDeactivateThroughTheBaseLayer)
{
    StageFixture f;
    {
        KsWriteLocker w(f.image->lock());
        f.image->activateStage("ImageTestStage", 0, w);
    }
    ASSERT_EQ(f.stackSize(), 2);
    EXPECT_EQ(f.image->baseLayer()->topRaster()->className(), QString("ImageTestStage"));
    {
        KsWriteLocker w(f.image->lock());
        f.image->deactivateStage("ImageTestStage", 0, w);
    }
    EXPECT_EQ(f.stackSize(), 1);
    // A stage switched off moves to the layer's inactive list and is not destroyed.
    EXPECT_EQ(f.image->baseLayer()->inactiveRasterCount(), 1);
}

TEST(KsImageStages, FailuresAreLoggedNotThrown)
{
    StageFixture f;
    KsMessageLog::clear();
    {
        KsWriteLocker w(f.image->lock());
        EXPECT_NO_THROW(f.image->activateStage("NoSuchStage", 0, w));
        // The source raster's own instance cannot be switched off.
        EXPECT_NO_THROW(f.image->deactivateStage("ImageTestSource", 0, w));
    }
    EXPECT_EQ(f.stackSize(), 1);
    const QString log = KsMessageLog::toHtml();
    EXPECT_EQ(log.count("Error while activating filter: "), 2) << log.toStdString();
}
