// The catalogue: the registered ids, their names and payload classes, and
// round trips of random values through every form.
#include "BridgeTestSupport.h"

#include <QRandomGenerator>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// A random valid payload of the class that travels with the id.
std::unique_ptr<ksb::TransArg> randomPayload(uint32_t id, QRandomGenerator& random)
{
    // The full 32-bit range, so about half of the values are negative.
    auto number = [&random] { return int32_t(random.generate()); };
    // Up to 11 characters from U+0020 to U+301F, and sometimes none. The range holds no zero
    // character, which would look like the terminator, and no surrogates, which do not survive
    // UTF-8 alone, so each string can come back unchanged.
    auto text = [&random] {
        QString s;
        const int n = int(random.bounded(12));
        for (int i = 0; i < n; ++i)
            s += QChar(ushort(0x20 + random.bounded(0x3000)));
        return s;
    };
    auto bytes = [&random](int32_t n) {
        QByteArray b(n, '\0');
        for (char& c : b)
            c = char(random.generate());
        return b;
    };
    // Values are random only within what the wire can carry and the reader accepts, since a
    // refused or shortened value would fail the round trip for no fault of the form.
    switch (id) {
    case KsbTID_QString:
    case KsbTID_ImagePathname:
        return std::make_unique<TD_qstring>(text());
    case KsbTID_RunCommand: {
        QStringList list;
        // The start value is drawn once, which gives lists of 0 to 4 strings.
        for (uint32_t i = random.bounded(5); i > 0; --i)
            list << text();
        return std::make_unique<TD_qstringlist>(list);
    }
    case KsbTID_clientType: {
        auto type = std::make_unique<TD_clienttype>();
        // Most of these values name no known client type; the number must come back all the same.
        type->setClientType(int16_t(random.generate()));
        return type;
    }
    case KsbTID_GetImagePixels:
        // The channel type is a single byte on the wire, so it stays below 256; the other five
        // values use all 32 bits.
        return std::make_unique<TD_getimagepixels>(int32_t(random.bounded(256)), number(), number(), number(),
                                                   number(), number());
    case KsbTID_GetMaskPixels:
        return std::make_unique<TD_getmaskpixels>(number(), number(), number(), number());
    case KsbTID_ProgressUpdate:
        return std::make_unique<TD_progressupdate>(number(), number());
    case KsbTID_ImagePixels:
    case KsbTID_PutImagePixels:
    case KsbTID_MaskPixels: {
        // The reader refuses other depths than these three.
        const uint8_t depths[] = {8, 16, 32};
        // Sides of 1 to 20 keep the rectangle from being empty and the buffer at no more than 20 x
        // 20 x 4 = 1600 bytes. Level and channel type travel as one byte each.
        ksb::Pixmap pixmap(uint8_t(random.bounded(256)), int32_t(random.bounded(256)), depths[random.bounded(3)],
                           1 + random.bounded(20), 1 + random.bounded(20), number(), number());
        const QByteArray fill = bytes(int32_t(pixmap.bufSize()));
        std::memcpy(pixmap.buffer(), fill.constData(), size_t(fill.size()));
        return std::make_unique<TD_imagepixels>(pixmap);
    }
    case KsbTID_PsImageInfo:
    case KsbTID_PutPsImageInfo: {
        ksb::PsImageInfo info;
        info.setImagePathname(text());
        info.setTotwidth(random.generate());
        info.setFilterCase(random.generate());
        info.setHaveMask(random.bounded(2));
        info.setInAction(random.bounded(2));
        info.setFloatTL({number(), number()});
        info.setVRes(random.generate());
        info.setColorSpace(number());
        // From 0 to 4 levels, so descriptions without any are covered as well. The count has to be
        // set before the levels are allocated and filled.
        info.setLevelCount(int32_t(random.bounded(5)));
        info.allocateLevels();
        for (int32_t level = 0; level < info.levelCount(); ++level) {
            info.setPixelDepth(level, number());
            info.setLevelWBounds(level, {number(), number(), number(), number()});
            info.setTileSize(level, {number(), number()});
        }
        return std::make_unique<TD_imageinfo>(info);
    }
    case KsbTID_ControlSettings:
    case KsbTID_PutControlSettings: {
        // Up to 39 bytes; a length of 0 is among the cases, here and in the blocks below.
        const QByteArray b = bytes(int32_t(random.bounded(40)));
        return std::make_unique<TD_controlsettings>(ksb::SvControlSettings(b.size(), b.constData()));
    }
    case KsbTID_IccProfile:
    case KsbTID_PutIccProfile: {
        const QByteArray b = bytes(int32_t(random.bounded(40)));
        return std::make_unique<TD_iccprofile>(ksb::SvICCprofile(b.size(), b.constData()));
    }
    case KsbTID_ExifData:
    case KsbTID_PutExifData: {
        const QByteArray b = bytes(int32_t(random.bounded(40)));
        return std::make_unique<TD_exif>(ksb::SvExifData(b.size(), b.constData()));
    }
    case KsbTID_XmpData:
    case KsbTID_PutXmpData: {
        const QByteArray b = bytes(int32_t(random.bounded(40)));
        return std::make_unique<TD_xmp>(ksb::SvXmpData(b.size(), b.constData()));
    }
    default:
        // For the forms without a payload. A form that has one but no case above would get an
        // argument of another class and be tested with its default only, so a new payload form
        // needs a case here.
        return std::make_unique<TD_none>();
    }
}

} // namespace

TEST(KsbCatalogue, ThirtyThreeFormsAndTheirNames)
{
    QList<uint32_t> expected;
    // Id 4 has a name but no registered form, which leaves 33 of the 34 ids.
    for (uint32_t id = 1; id <= 34; ++id) {
        if (id != 4)
            expected << id;
    }
    EXPECT_EQ(ksbRegisteredTransactionIds(), expected);
    for (uint32_t id : expected) {
        const KsbTranPtr handle = ksbCreateTransaction(id);
        // Stops the test here, as the lines below use the transaction.
        ASSERT_NE(handle.transaction(), nullptr) << id;
        EXPECT_EQ(handle.transaction()->tid(), int32_t(id));
        EXPECT_EQ(handle.transaction()->errCode(), 0);
        EXPECT_FALSE(handle.transaction()->isHandle());
    }
    // Names reach further than forms: 0 and 4 have one too, while ids past the last, up to the
    // largest unsigned value, give "Unknown".
    const std::pair<uint32_t, const char*> names[] = {{0, "KsbTID_undef"},       {4, "KsbTID_showAbout"},
                                                      {7, "KsbTID_GetPsImageInfo"}, {34, "KsbTID_ProgressUpdate"},
                                                      {35, "Unknown"},             {0xffffffffu, "Unknown"}};
    for (const auto& name : names)
        EXPECT_STREQ(ksbTidName(name.first), name.second);
}

TEST(KsbCatalogue, ArgumentOfAnotherClassLeavesTheDefault)
{
    const ksb::PsImageInfo info = [] {
        ksb::PsImageInfo i;
        i.setTotwidth(99);
        return i;
    }();
    const TD_imageinfo argument(info);
    const KsbTranPtr put = ksbCreateTransaction(KsbTID_PutPsImageInfo, nullptr, &argument);
    // An argument of the matching class is taken by sharing its record, not by copying the fields.
    EXPECT_TRUE(payloadOf<KsbTran_PutPsImageInfo>(put)->info().sharesRecordWith(info));
    const KsbTranPtr get = ksbCreateTransaction(KsbTID_GetImagePixels, nullptr, &argument);
    // The same argument does not fit this form, which is still created, with an empty payload.
    EXPECT_TRUE(payloadOf<KsbTran_GetImagePixels>(get)->isEmpty());
    // The record itself also converts to the argument's base class, so this compiles, but it is
    // not the payload class that wraps a record.
    const KsbTranPtr record = ksbCreateTransaction(KsbTID_PutPsImageInfo, nullptr, &info);
    EXPECT_FALSE(payloadOf<KsbTran_PutPsImageInfo>(record)->info().sharesRecordWith(info))
        << "a record is not a payload";
}

TEST(KsbCatalogue, CopiesShareThePayload)
{
    // The temporary handle lives to the end of this statement, so the form it holds is still there
    // while it is copied.
    auto* copy = new KsbTran_GetImagePixels(*dynamic_cast<KsbTran_GetImagePixels*>(
        ksbCreateTransaction(KsbTID_GetImagePixels).transaction()));
    KsbTran_GetImagePixels original(*copy);
    EXPECT_EQ(original.payload(), copy->payload());
    // Deleting one copy must not take the payload with it, as the other still uses it.
    delete copy;
    EXPECT_TRUE(original.payload()->isEmpty()) << "the other copy's payload stays";
    EXPECT_TRUE(original.isEmpty());
}

TEST(KsbCatalogue, RandomValuesRoundTripThroughEveryForm)
{
    // A fixed seed, so a failure comes back with the same values on the next run.
    QRandomGenerator random(20261228);
    for (uint32_t id : ksbRegisteredTransactionIds()) {
        for (int round = 0; round < 20; ++round) {
            const std::unique_ptr<ksb::TransArg> payload = randomPayload(id, random);
            const KsbTranPtr sent = ksbCreateTransaction(id, nullptr, payload.get());
            const QByteArray frame = frameOf(*sent.transaction());
            FrameInput input(frame);
            const KsbTranPtr received = ksbReceiveTransaction(input.stream());
            ASSERT_NE(received.transaction(), nullptr) << id;
            // Reading must end exactly at the end of the frame, or the next frame in a stream
            // would start at the wrong byte.
            EXPECT_EQ(input.position(), frame.size()) << id;
            EXPECT_EQ(received.transaction()->describe(), sent.transaction()->describe()) << id;
            // Writing again gives the same bytes, so every field, pixel and
            // data byte came back.
            EXPECT_EQ(frameOf(*received.transaction()), frame) << id;
        }
    }
}

TEST(KsbCatalogue, InitFromSeveralThreadsFillsOnce)
{
    // The test environment has already filled the registry. Without emptying it the threads would
    // find it complete and prove nothing.
    ksbFreeTransactions();
    std::vector<std::thread> threads;
    std::atomic<int> complete{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&complete] {
            ksbInitTransactions();
            // Looked up right after the thread's own init call: a thread that came back while
            // another was still filling would see fewer than 33 forms and not be counted.
            if (ksbCreateTransaction(KsbTID_CancelImage).transaction() && ksbRegisteredTransactionIds().size() == 33)
                ++complete;
        });
    }
    // All threads must be done before the count is read. The registry is left filled for the tests
    // that follow.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(complete.load(), 4) << "no caller returns before every form is in";
}
