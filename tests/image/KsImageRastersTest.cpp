#include "raster/RasterTestStages.h"

#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageRasters.h"
#include "processing/stages/KsPackedRaster.h"
#include "raster/KsRasterFactory.h"

#include <gtest/gtest.h>

namespace {

// The image library's registration works in this statically linked
// binary, once however often it runs, and makes packed rasters.
TEST(KsImageRasters, RegistersThePackedRaster)
{
    ksRegisterImageRasters();
    const int count = KsRasterFactory::count();
    ksRegisterImageRasters();
    EXPECT_EQ(KsRasterFactory::count(), count);
    KsRasterFactory* factory = KsRasterFactory::find(QStringLiteral("KsPackedRaster"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->className(), QStringLiteral("KsPackedRaster"));

    KsRefPtr<KsImage> image(new KsImage);
    // Released after the hold: a raster's destructor takes the image's
    // lock for writing.
    KsRefPtr<KsRaster> raster;
    {
        KsWriteLocker lock(image->lock());
        raster = factory->create(image.get(), lock);
    }
    ASSERT_NE(raster.get(), nullptr);
    EXPECT_NE(dynamic_cast<KsPackedRaster*>(raster.get()), nullptr);
    EXPECT_EQ(raster->className(), QStringLiteral("KsPackedRaster"));
    EXPECT_EQ(raster->imageCore(), image.get());
    raster.reset();
    processEvents();
}

} // namespace
