/*
 * Renders test pictures it generates itself and reduces the resulting pixels to one 64-bit FNV-1a
 * checksum. A case opens a generated DNG or JPEG, optionally applies a packet that turns the
 * stages on, and hashes what the top raster returns under the image's lock. The same steps run
 * again on a second image while the first is still alive, and the result is compared with both
 * that second one and the stored number. The input patterns, the packet and the hashing order all
 * feed the stored numbers, so editing them calls for new ones.
 */
#include "ImageStackFixture.h"

#include "raster/KsRectContents.h"

#include <cstring>

// The pixels of a raw and of a JPEG image, rendered through the stack a
// fresh image has and through every stage switched on with settings off
// their defaults, against checksums taken once. Any change to what a
// stage reads, writes or computes shows here; a deliberate change of the
// rendering takes new checksums (the failure message prints them).

namespace {

// The caller hands in the running hash, which chains several buffers into one checksum. Their
// order counts, and a size of 0 returns the hash unchanged.
uint64_t fnv1a(uint64_t hash, const void* bytes, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Checksum of the top raster's levels 0 and 1, whole.
uint64_t renderChecksum(KsImage* image)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    // One read lock covers the whole loop, since calcChunky takes it as an argument for both
    // levels.
    KsReadLocker lock(image->lock());
    KsRaster* top = image->activeLayer()->topRaster();
    for (int32_t level = 0; level < 2 && level < top->levelCount(); ++level) {
        KsRectContents contents;
        contents.level = level;
        contents.rect = KsRect(0, 0, top->levelWidth(level), top->levelHeight(level));
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> data = top->calcChunky(contents, status, lock);
        EXPECT_TRUE(data) << "level " << level;
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded above and 0 ends the rendering early.
        if (!data)
            return 0;
        for (int32_t y = 0; y < data->height; ++y)
            for (int32_t x = 0; x < data->width; ++x) {
                const KsPixel* p = data->pixelAt(y, x);
                // Copying the four channels keeps other bytes of KsPixel, such as padding, out of
                // the hash. The float bits themselves are hashed, so even a rounding difference
                // counts.
                const float values[4] = {p->r, p->g, p->b, p->a};
                hash = fnv1a(hash, values, sizeof values);
            }
        // The size tells apart equal runs of pixels with different shapes, such as 2 x 6 and 3 x
        // 4.
        const int32_t size[2] = {data->width, data->height};
        hash = fnv1a(hash, size, sizeof size);
    }
    return hash;
}

} // namespace

class KsImageRenderChecksum : public ImageStackTest
{
protected:
    // Every stage on, and a setting off its default in each, so that every
    // stage computes something.
    static void switchEverythingOn(KsImage* image)
    {
        const char* ns = kXmpNsSv;
        KsXMP packet;
        // Source stages get no switch here; the others are turned on by a boolean property that
        // bears the stage's own name.
        for (const KsStageInfo& stage : KsImage::stageTable())
            if (!stage.source)
                packet.setBool(ns, stage.stageName.toLatin1().constData(), true);
        packet.setInt(ns, "RGGBQuality", 2);
        packet.setInt(ns, "RawCAMode", 2);
        packet.setFloat(ns, "RawCARed0", 0.4f);
        packet.setFloat(ns, "RawCABlue0", -0.3f);
        packet.setInt(ns, "WBMode", 3);
        packet.setFloat(ns, "WBTemp", 4300.0f);
        packet.setFloat(ns, "WBTint", 6.0f);
        packet.setInt(ns, "ColorRecovery", 60);
        packet.setInt(ns, "CAMode", 2);
        packet.setFloat(ns, "CARed0", 0.3f);
        packet.setFloat(ns, "CABlue0", -0.2f);
        packet.setBool(ns, "NRLumEnabled", true);
        packet.setInt(ns, "NRLumSmoothing", 60);
        packet.setInt(ns, "NRChromaStrength", 80);
        packet.setInt(ns, "DefringeStrength", 30);
        packet.setInt(ns, "SharpenStrength", 120);
        packet.setFloat(ns, "SharpenRadius", 1.2f);
        packet.setInt(ns, "BWBaseFilter", 2);
        packet.setString(ns, "BWShadowColor", QStringLiteral("100 120 140"));
        packet.setFloat(ns, "BWToningSplitPoint", 100.0f);
        packet.setInt(ns, "IllumStrength", 40);
        packet.setInt(ns, "LocalContrast", 30);
        packet.setFloat(ns, "GlobalContrast", 2.0f);
        packet.setFloat(ns, "WhiteOffset", 0.5f);
        packet.setInt(ns, "ColorStyle", 1);
        packet.setInt(ns, "ColorIntensity", 80);
        packet.setInt(ns, "VigMode", 1);
        packet.setFloat(ns, "VigCornerFalloff", 0.6f);
        packet.setInt(ns, "DistortionMode", 1);
        packet.setFloat(ns, "Distortion1", 0.05f);
        packet.setFloat(ns, "VertPerspective", 0.1f);
        packet.setFloat(ns, "Rotation", 2.5f);
        packet.setString(ns, "CropRect", QStringLiteral("4 3 100 70"));
        apply(image, packet);
    }

    QString patternedRaw()
    {
        const QString path = m_files.filePath(QStringLiteral("pattern.dng"));
        DngFixture fixture;
        fixture.width = 128;
        fixture.height = 96;
        fixture.value = [](int r, int c, int) {
            // The parities of row and column number the 2 x 2 cell from 0 to 3. At r = 1, c = 1
            // the value is 700 + (53 + 29 + 9003) % 12000 = 9785. The largest possible value,
            // 12699, fits uint16_t.
            const int channel = (r % 2) * 2 + c % 2;
            return uint16_t(700 + ((r * 53 + c * 29 + channel * 3001) % 12000));
        };
        EXPECT_TRUE(fixture.write(path));
        return path;
    }

    QString patternedJpeg()
    {
        const QString path = m_files.filePath(QStringLiteral("pattern.jpg"));
        QImage image(96, 64, QImage::Format_RGB32);
        // The three channels follow different formulas, so swapped channels or axes change the
        // picture: x = 10, y = 20 gives (50, 150, 200).
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 5) % 256, (y * 7 + x) % 256, (x * y) % 256));
        EXPECT_TRUE(image.save(path, "JPEG", 90));
        return path;
    }

private:
    QTemporaryDir m_files;
};

TEST_F(KsImageRenderChecksum, DefaultAndFullStacksRenderAsBefore)
{
    struct Case
    {
        const char* what;
        bool raw;
        bool full;
        uint64_t expected;
    };
    const Case cases[] = {
        {"raw, default stack", true, false, 0xa67c43e2977f6fabull},
        {"raw, every stage on", true, true, 0x46c0c731a40a254full},
        {"JPEG, default stack", false, false, 0xe4df2ab328371336ull},
        {"JPEG, every stage on", false, true, 0xe88aed6cc9f4b6a5ull},
    };
    for (const Case& c : cases) {
        KsRefPtr<KsImage> image = open(c.raw ? patternedRaw() : patternedJpeg());
        ASSERT_EQ(image->isRaw(), c.raw) << c.what;
        if (c.full) {
            switchEverythingOn(image.get());
            const QStringList on = stagesOn(image.get());
            // A packet that did not reach the stages is reported here by name, rather than just as
            // a checksum that differs.
            EXPECT_TRUE(on.contains(QStringLiteral("Crop")) && on.contains(QStringLiteral("BlackAndWhite"))
                        && on.contains(QStringLiteral("PlainCA")))
                << c.what << ": " << on.join(',').toStdString();
        }
        const uint64_t got = renderChecksum(image.get());
        // The first render and a second on a fresh image agree: the
        // checksum depends on nothing but the file and the settings.
        KsRefPtr<KsImage> again = open(c.raw ? patternedRaw() : patternedJpeg());
        if (c.full)
            switchEverythingOn(again.get());
        EXPECT_EQ(got, renderChecksum(again.get())) << c.what;
        EXPECT_EQ(got, c.expected) << c.what << ": 0x" << std::hex << got;
        // Both references go before the posted events are delivered, so events posted by the
        // images' teardown are handled before the next case.
        image.reset();
        again.reset();
        QCoreApplication::sendPostedEvents();
    }
}
