#include "numerics/KsXmpToolkit.h"

#include <gtest/gtest.h>

namespace {

// The XMP toolkit is started once for the whole test program.
class XmpEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initXmpToolkit(); }
    void TearDown() override { terminateXmpToolkit(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XmpEnvironment);

} // namespace
