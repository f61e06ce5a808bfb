#include "core/KsReadLocker.h"
#include "raster/KsRaster.h"
#include "raster/KsRasterRegistration.h"

#include "FactoryTestRasters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>


// Registration by explicit calls works in this statically linked binary,
// repeats nothing, and find matches names exactly.
TEST(KsRasterFactoryTest, FindsAndCreatesRegisteredClasses)
{
    const int before = KsRasterFactory::count();
    KsRasterFactory* a = ksRegisterRaster<FactoryTestRasterA>();
    ksRegisterRaster<FactoryTestRasterB>();
    ksRegisterRaster<FactoryTestRasterA>();
    EXPECT_EQ(KsRasterFactory::count(), before + 2);
    EXPECT_EQ(KsRasterFactory::at(before), a);
    EXPECT_EQ(KsRasterFactory::find("FactoryTestRasterA"), a);
    EXPECT_EQ(KsRasterFactory::find("factorytestrastera"), nullptr);
    EXPECT_EQ(KsRasterFactory::find("KsRawRaster"), nullptr);
    EXPECT_EQ(KsRasterFactory::at(KsRasterFactory::count()), nullptr);

    KsRefPtr<KsImageCore> image(new KsImageCore);
    // The rasters outlive the read hold: a raster's destructor takes the
    // image's lock for writing.
    std::vector<KsRefPtr<KsRaster>> made;
    {
        KsReadLocker lock(image->lock());
        for (const char* name : {"FactoryTestRasterA", "FactoryTestRasterB"}) {
            made.emplace_back(KsRasterFactory::find(name)->create(image.get(), lock));
            EXPECT_EQ(made.back()->className(), QString::fromLatin1(name));
            EXPECT_EQ(made.back()->imageCore(), image.get());
        }
    }
}
