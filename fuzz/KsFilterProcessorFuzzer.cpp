// Fuzz entry for the filter plug-in's answers to the main program: the
// bytes are a big-endian stream of bridge frames, each handed to the
// transaction processor as the bridge thread hands it, over a small
// in-memory host document. A request from the peer must be checked
// against the document before the host is called: the host here aborts
// on any pixel access outside a level, and the sanitizers see any access
// outside the buffers the plug-in makes or takes.
#include "PluginHostFuzzing.h"

#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/filter/KsbFilterPlugin.h"
#include "plugins/filter/SvPsTransactionProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// At 300 the width exceeds one 256-pixel tile, so requests can span two tile columns; the height
// of 70 stays within one row.
constexpr int32_t Width = 300;
constexpr int32_t Height = 70;
constexpr int32_t Levels = 2;

// Shared by the callbacks, which get only a port and no Host pointer; Host's constructor refills
// every plane.
std::vector<uint8_t> g_pixels[Levels][4]; // channels 1 to 3, and the mask at level 0

int32_t levelWidth(int32_t level)
{
    // Halving rounds up, so an odd side keeps its last pixel; here level 1 is 150 by 35.
    return level == 0 ? Width : (Width + 1) / 2;
}

int32_t levelHeight(int32_t level)
{
    return level == 0 ? Height : (Height + 1) / 2;
}

int32_t channelOf(KshChannelPort port)
{
    // Ports are small numbers cast to pointers and must never be dereferenced: 0 is the mask, 1 to
    // 3 read the colour channels, 5 to 7 write them.
    return int32_t(reinterpret_cast<intptr_t>(port));
}

int32_t countLevels(KshChannelPort, int32_t* count)
{
    *count = Levels;
    return 0;
}

int32_t getDepth(KshChannelPort, int32_t level, int32_t* depth)
{
    *depth = 8;
    return level >= 0 && level < Levels ? 0 : -1;
}

int32_t getBounds(KshChannelPort, int32_t level, KshRect32* bounds)
{
    // The level is tested before the sizes are computed, since levelWidth and levelHeight treat
    // any level other than 0 as level 1.
    if (level < 0 || level >= Levels)
        return -1;
    *bounds = KshRect32{0, 0, levelHeight(level), levelWidth(level)};
    return 0;
}

int32_t getTilingGrid(KshChannelPort, int32_t, KshPoint32* origin, KshPoint32* size)
{
    *origin = KshPoint32{0, 0};
    *size = KshPoint32{256, 256};
    return 0;
}

// Must run before any copy: the memcpy loops in readPixels and writePixels do no checking of their
// own.
void checkAccess(int32_t channel, int32_t level, const KshRect32* r, const KshPixelMemory* memory)
{
    // The mask exists for callers at level 0 only, although its level 1 plane is allocated. A
    // negative port leaves a negative remainder and is caught here too.
    if (level < 0 || level >= Levels || (channel == 0 && level != 0) || channel < 0 || channel > 3)
        fuzzHostFail("a pixel access named a level or channel the document lacks");
    // Empty and inverted rectangles also abort, so the copy loops see a positive width and height.
    if (r->left < 0 || r->top < 0 || r->right > levelWidth(level) || r->bottom > levelHeight(level)
        || r->right <= r->left || r->bottom <= r->top)
        fuzzHostFail("a pixel access outside the level reached the host");
    // Rows may be padded but not short: a rectangle 300 wide needs rowBits of at least 2400. The
    // bounds test above keeps this product small.
    if (memory->depth != 8 || memory->colBits != 8 || memory->rowBits < (r->right - r->left) * 8)
        fuzzHostFail("a pixel access with a layout that does not fit");
}

int32_t readPixels(KshChannelPort port, int32_t level, const KshRect32* r, const KshPixelMemory* memory)
{
    // The remainder folds a write port onto its read plane: ports 2 and 6 both mean channel 2.
    const int32_t channel = channelOf(port) % 4;
    checkAccess(channel, level, r, memory);
    const std::vector<uint8_t>& plane = g_pixels[level][channel];
    // The caller's buffer starts at the rectangle's corner, the plane at the level's. With left 10
    // and top 5 on level 0, the first byte comes from 5 * 300 + 10 = 1510 and goes to offset 0.
    for (int32_t y = r->top; y < r->bottom; ++y)
        std::memcpy(static_cast<uint8_t*>(memory->data) + size_t(y - r->top) * size_t(memory->rowBits / 8),
                    &plane[size_t(y) * size_t(levelWidth(level)) + size_t(r->left)], size_t(r->right - r->left));
    return 0;
}

int32_t writePixels(KshChannelPort port, const KshRect32* r, const KshPixelMemory* memory)
{
    const int32_t channel = channelOf(port) % 4;
    // This callback is given no level, so writes are checked against level 0 and land there.
    checkAccess(channel, 0, r, memory);
    std::vector<uint8_t>& plane = g_pixels[0][channel];
    for (int32_t y = r->top; y < r->bottom; ++y)
        std::memcpy(&plane[size_t(y) * size_t(Width) + size_t(r->left)],
                    static_cast<const uint8_t*>(memory->data) + size_t(y - r->top) * size_t(memory->rowBits / 8),
                    size_t(r->right - r->left));
    return 0;
}

int32_t canWrite(KshChannelPort port, uint8_t* yes)
{
    *yes = channelOf(port) >= 4 ? 1 : 0;
    return 0;
}

// The entries are positional, and getBounds fills two neighbouring slots.
const KshChannelPortsSuite channelPorts = {countLevels, getDepth,    getBounds,   getBounds,
                                           getTilingGrid, readPixels, writePixels, canWrite};

// Stands in for every suite not named in acquireSuite, so that acquiring one succeeds with a
// non-null pointer; it holds no functions.
const int dummySuite = 0;

int32_t acquireSuite(const char* name, int32_t, const void** suite)
{
    if (std::strcmp(name, KSH_CHANNELPORTS_SUITE) == 0)
        *suite = &channelPorts;
    else if (std::strcmp(name, KSH_HANDLE_SUITE) == 0)
        *suite = &fuzzHandleSuite;
    else if (std::strcmp(name, KSH_DESCRIPTOR_SUITE) == 0)
        *suite = &fuzzDescriptorSuite;
    else
        *suite = &dummySuite;
    return 0;
}

// The host's records for one input.
struct Host
{
    // The records below point at one another inside this object, so a Host must stay at one
    // address while in use.
    KshBasicSuite basic{acquireSuite, fuzzReleaseSuite};
    KshHandleProcs handleProcs{1, 0};
    KshPropertyProcs propertyProcs{1, 2, fuzzGetProperty, fuzzSetProperty};
    KshDescriptorParameters parameters{1, kshPlayDialogDisplay, 0, nullptr};
    KshBigDocument big{};
    KshChannelDesc channels[3]{};
    KshChannelDesc selection{};
    KshDocumentDesc document{};
    KshFilterRecord record{};
    FuzzHandle icc;

    Host()
    {
        // writePixels changes level 0, so refilling keeps one input's result from depending on the
        // last. The planes start at 0, 40, 80 and 120.
        for (int32_t level = 0; level < Levels; ++level)
            for (int32_t c = 0; c < 4; ++c)
                g_pixels[level][c].assign(size_t(levelWidth(level)) * size_t(levelHeight(level)), uint8_t(c * 40));
        for (int32_t i = 0; i < 3; ++i) {
            channels[i].channelType = i + 1;
            channels[i].depth = 8;
            channels[i].port = reinterpret_cast<KshChannelPort>(intptr_t(i + 1));
            // Write ports lie 4 above read ports, which canWrite and the remainder by 4 rely on.
            channels[i].writePort = reinterpret_cast<KshChannelPort>(intptr_t(i + 5));
            channels[i].next = i < 2 ? &channels[i + 1] : nullptr;
        }
        selection.port = reinterpret_cast<KshChannelPort>(intptr_t(0));
        selection.depth = 8;
        document.depth = 8;
        document.targetCompositeChannels = &channels[0];
        document.selection = &selection;
        // The vertical size comes first here, as top comes before left in the rectangles.
        big.imageSize32 = KshPoint32{Height, Width};
        icc.bytes.assign(40, 'i');
        record.handleProcs = &handleProcs;
        record.progressProc = fuzzProgress;
        record.imageMode = kshModeRGB;
        record.planes = 3;
        record.depth = 8;
        record.haveMask = 1;
        record.descriptorParameters = &parameters;
        record.iCCprofileData = reinterpret_cast<KshHandle>(&icc);
        // Must equal the length given to icc.bytes above.
        record.iCCprofileSize = 40;
        record.propertyProcs = &propertyProcs;
        record.sSPBasic = &basic;
        record.bigDocumentData = &big;
        record.documentInfo = &document;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ksbInitTransactions();
    if (size > (1u << 24))
        return 0;
    fuzzSetHostName("filter processor");
    // The descriptor state outlives a single input, so it is emptied before each one.
    fuzzClearDescriptor();
    // Declared before the plug-in, and so destroyed after it: the plug-in is handed a pointer to
    // this record.
    auto host = std::make_unique<Host>();
    intptr_t slot = 0;
    int16_t result = 0;
    KsbFilterPlugin plugin(kshFilterStart, &host->record, &slot, &result);
    // The description that Start makes before the session begins.
    // (The description is shared: filling the copy fills the plug-in's.)
    ksb::PsImageInfo described = plugin.imageInfo();
    plugin.fillImageInfo(described, &plugin.parameterBlock());
    SvPsTransactionProcessor processor(&plugin);
    fuzzFeedFrames(data, size, processor);
    return 0;
}
