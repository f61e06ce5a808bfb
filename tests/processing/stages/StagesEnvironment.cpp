#include "formats/imageio/KsImageIORegistration.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// The application, the tile cache and the image readers and stage rasters,
// set up once for the whole test program before any test runs.
class StagesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_processing_stages";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(192) << 20, 524288);
        ksRegisterImageIO();
        ksRegisterStageRasters();
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new StagesEnvironment);
} // namespace
