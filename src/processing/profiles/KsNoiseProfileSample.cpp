/*
 * Stores a sample's level, noise and kurtosis as a tagged object and reads them back by tag, in
 * whatever order they come.
 */
#include "processing/profiles/KsNoiseProfileSample.h"

#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"

namespace {

constexpr uint32_t kTypeId = 10027;

// These numbers are part of the stored form, so changing one would make existing data read back
// wrongly.
enum Tag
{
    LevelTag = 1,
    NoiseTag = 2,
    KurtosisTag = 5,
};

} // namespace

void KsNoiseProfileSample::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kTypeId, 1);
    writer.putFloat32(LevelTag, level);
    writer.putFloat32(NoiseTag, noise);
    writer.putFloat32(KurtosisTag, kurtosis);
}

void KsNoiseProfileSample::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsNoiseProfileSample"));
    while (reader.next()) {
        switch (reader.tag()) {
        case LevelTag: level = reader.getFloat32(); break;
        case NoiseTag: noise = reader.getFloat32(); break;
        case KurtosisTag: kurtosis = reader.getFloat32(); break;
        // Other tags are passed over, which lets an object with additional items still be read.
        default: break;
        }
    }
}
