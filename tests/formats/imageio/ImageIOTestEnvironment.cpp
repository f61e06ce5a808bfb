#include "formats/imageio/KsImageIORegistration.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Set up once for the whole test program: the XMP toolkit, an application
// object for the rasters' deferred releases, memory for the tile cache and
// the container parsers that metadata loading uses, and the readers'
// decoders, as the program's start-up installs them.
class ImageIOEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initXmpToolkit();
        static int argc = 1;
        static char name[] = "test_formats_imageio";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(64) << 20, 524288);
        ksRegisterFileParsers();
        ksRegisterImageIO();
    }
    void TearDown() override { terminateXmpToolkit(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ImageIOEnvironment);

} // namespace
