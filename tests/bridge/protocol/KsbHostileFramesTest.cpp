// Frames from a hostile or broken peer: limits, inconsistent blocks,
// lengths not backed by bytes and frames cut short. Each ends in a KsEx;
// buffers never grow past the limits or past what arrived plus one step
// (watched through the growth hook), and nothing is read past the data
// (the input holds exactly the frame's bytes, which the sanitizer build
// watches).
#include "GoldenFrames.h"

#include "bridge/protocol/KsbFrameLimits.h"

#include "support/ExceptionMessage.h"

// The fuzz target's entry point, called directly so that these frames also run through the code
// the fuzzer uses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The largest single growth reported, not the sum, since the last watch began.
uint64_t g_largestGrowth = 0;

void noteGrowth(uint64_t bytes)
{
    g_largestGrowth = std::max(g_largestGrowth, bytes);
}

// Watches buffer growth while it lives.
struct GrowthWatch
{
    // Starts again from 0, so each watch sees only its own growth. Watches must not be nested: the
    // inner one would clear the hook of the outer.
    GrowthWatch()
    {
        g_largestGrowth = 0;
        ksbSetFrameGrowthHook(noteGrowth);
    }
    ~GrowthWatch() { ksbSetFrameGrowthHook(nullptr); }
};

// Returns what the fuzz target returns, which is 0 for input it has dealt with, whether the frames
// were read or refused.
int feed(const QByteArray& bytes)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// The text of the exception, or an empty string when the frame was read without one.
QString receiveFailure(const QByteArray& frame)
{
    FrameInput input(frame);
    return messageOf([&] { ksbReceiveTransaction(input.stream()); });
}

// The default description without its last four bytes, the levelCount, so that a case can append a
// count of its own.
QByteArray infoUpToLevels()
{
    return defaultInfoBytes().left(69 - 4);
}

} // namespace

TEST(KsbHostileFrames, LimitsAreRefusedBeforeAllocating)
{
    struct Case
    {
        const char* name;
        QByteArray frame;
        const char* message;
    };
    // Each frame declares one value out of bounds, and the message must name it with its limit.
    // 0x00100001 is 1048577, one above the string limit. A block of 256 x 256 at 16 bits needs
    // 131072 bytes but declares 100. The last rectangle needs more bytes than 64 bits can count,
    // and its message still gives a size far above bufSize.
    const Case cases[] = {
        {"string length", hexBytes("0001 00000000 ffffffff 616263"),
         "Bridge frame: string length of 4294967295 exceeds the limit of 1048576"},
        {"string just above", hexBytes("000a 00000000 00100001 00"),
         "Bridge frame: string length of 1048577 exceeds the limit of 1048576"},
        {"list count", hexBytes("0016 00000000 3b9aca00 00000000"),
         "Bridge frame: string list count of 1000000000 exceeds the limit of 4096"},
        {"string in a list", hexBytes("0016 00000000 00000001 7fffffff"),
         "Bridge frame: string length of 2147483647 exceeds the limit of 1048576"},
        {"levelCount", hexBytes("0008 00000000") + infoUpToLevels() + hexBytes("3b9aca00"),
         "Bridge frame: levelCount of 1000000000 exceeds the limit of 64"},
        {"path", hexBytes("0008 00000000 01 ffffff00"),
         "Bridge frame: string length of 4294967040 exceeds the limit of 1048576"},
        {"byte block", hexBytes("0011 00000000 01 7fffffff 00"),
         "Bridge frame: byteCount of 2147483647 exceeds the limit of 268435456"},
        {"bufSize", hexBytes("000c 00000000 01 01 00 00000000 00000000 00000001 00000001 08 ffffffff 00"),
         "Bridge frame: bufSize of 4294967295 exceeds the limit of 2147483648"},
        {"bits", hexBytes("000c 00000000 01 01 00 00000000 00000000 00000001 00000001 0c 00000002 0000"),
         "Bridge frame: bitsPerChannel of 12 exceeds the limit of 8, 16 or 32"},
        {"bufSize below the rectangle",
         hexBytes("000d 00000000 01 01 00 00000000 00000000 00000100 00000100 10 00000064 00"),
         "Bridge frame: the pixels of 256 x 256 at 16 bits of 131072 bytes exceeds the limit of bufSize 100"},
        {"rectangle beyond 64 bits",
         hexBytes("000f 00000000 01 01 00 00000000 00000000 ffffffff ffffffff 20 00000010 00"),
         "Bridge frame: the pixels of 4294967295 x 4294967295 at 32 bits of 8796093022208 bytes exceeds the limit of bufSize 16"},
    };
    for (const Case& c : cases) {
        GrowthWatch watch;
        EXPECT_EQ(receiveFailure(c.frame), QLatin1String(c.message)) << c.name;
        // No growth at all shows that the length was checked before a buffer was made for it.
        EXPECT_EQ(g_largestGrowth, 0u) << c.name;
        EXPECT_EQ(feed(c.frame), 0) << c.name;
    }
}

TEST(KsbHostileFrames, UnbackedLengthsCostAtMostOneStep)
{
    struct Case
    {
        const char* name;
        QByteArray frame;
        uint64_t declared;
    };
    // These lengths are within the limits, some exactly at them, so only the missing bytes can
    // stop the read. The pixel cases agree with their rectangles: 32768 x 16384 at 32 bits is
    // 2147483648 bytes, the most allowed.
    const Case cases[] = {
        {"byte block", hexBytes("0012 00000000 01 10000000 0102030405"), 256u << 20},
        {"pixels", hexBytes("000d 00000000 01 01 00 00000000 00000000 00004000 00004000 08 10000000 0102"),
         256u << 20},
        {"largest pixels", hexBytes("000d 00000000 01 01 00 00000000 00000000 00008000 00004000 20 80000000 01"),
         uint64_t(2) << 30},
        {"string", hexBytes("0001 00000000 00100000 616263"), 1u << 20},
    };
    for (const Case& c : cases) {
        GrowthWatch watch;
        EXPECT_FALSE(receiveFailure(c.frame).isEmpty()) << c.name;
        // Makes sure that the hook was called, as otherwise the upper bound below would hold
        // without testing anything.
        EXPECT_GT(g_largestGrowth, 0u) << c.name;
        // The frame's size is a generous measure of what arrived, since it includes the header.
        // The minimum matters for a short declared length, which may not be exceeded even by one
        // step.
        EXPECT_LE(g_largestGrowth, std::min<uint64_t>(c.declared, uint64_t(c.frame.size()) + KsbFrameLimits::GrowthStep))
            << c.name;
    }
}

TEST(KsbHostileFrames, EveryCutOfEveryGoldenFrameThrows)
{
    GrowthWatch watch;
    for (const GoldenFrame& golden : goldenFrames()) {
        const QByteArray frame = goldenFrameBytes(golden);
        // Starts with no bytes at all and ends one short of the whole frame.
        for (int n = 0; n < frame.size(); ++n) {
            EXPECT_FALSE(receiveFailure(frame.left(n)).isEmpty()) << golden.name << " cut at " << n;
            EXPECT_EQ(feed(frame.left(n)), 0) << golden.name << " cut at " << n;
        }
        // The uncut frame must be read, which shows that the failures above come from the cut
        // alone.
        EXPECT_TRUE(receiveFailure(frame).isEmpty()) << golden.name;
    }
    // The watch spans all cuts. The longest string in the golden frames is 13 bytes and the
    // longest pixel or byte block 4, so a cut must not lead to a large buffer either.
    EXPECT_LE(g_largestGrowth, 64u);
}

TEST(KsbHostileFrames, ChangedBytesOfGoldenFramesReadOrThrow)
{
    QByteArray all;
    for (const GoldenFrame& golden : goldenFrames())
        all += goldenFrameBytes(golden);
    EXPECT_EQ(feed(all), 0) << "frames follow each other directly";
    // In the first byte of a length these give small, huge and, read as signed, negative values.
    const char replacements[] = {'\x00', '\x01', '\x7f', '\x80', '\xff'};
    for (int i = 0; i < all.size(); ++i) {
        for (char r : replacements) {
            // A new copy each time, so exactly one byte differs from the golden frames. A changed
            // length also shifts where all later frames seem to start, which covers ids and fields
            // read from the wrong place.
            QByteArray changed = all;
            changed[i] = r;
            // Whether a changed frame is read or refused is left open; the target only has to
            // return normally.
            EXPECT_EQ(feed(changed), 0) << i;
        }
    }
}
