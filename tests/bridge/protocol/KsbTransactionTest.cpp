// The frame header, the counted handle and the registry.
#include "BridgeTestSupport.h"

#include "bridge/protocol/KsbTranHolder.h"

namespace {

// Registering during static initialisation puts the environment in place before the tests run.
// GoogleTest takes ownership of the object.
const auto* const g_registry = ::testing::AddGlobalTestEnvironment(new BridgeRegistryEnvironment);

// A transaction that counts its deletions, and a form that makes them.
int g_deleted = 0;

class CountedTransaction : public KsbTransaction
{
public:
    explicit CountedTransaction(int32_t tid = 0) { m_tid = tid; }
    ~CountedTransaction() override { ++g_deleted; }
    // The payload argument is ignored. The copy carries the requested id, which lets a test tell
    // it from the prototype.
    KsbTranPtr clone(uint32_t id, const ksb::TransArg*) const override
    {
        return KsbTranPtr(new CountedTransaction(int32_t(id)));
    }
};

} // namespace

TEST(KsbTransaction, HeaderOnTheWire)
{
    KsbTransaction header;
    header.setErrCode(7);
    KsbTranPtr created = ksbCreateTransaction(KsbTID_PsImageInfo);
    created.transaction()->setErrCode(7);
    // A header is a 2-byte id and a 4-byte error code, both big-endian: 0008, then 00000007. With
    // a code other than 0 the frame ends there.
    EXPECT_EQ(frameOf(*created.transaction()), hexBytes("0008 00000007")) << "no payload after an error code";

    // 0x8000 is the lowest signed 16-bit value, so it reads as -32768 and not as 32768.
    FrameInput input(hexBytes("8000 00000005"));
    header.read(input.stream(), false);
    EXPECT_EQ(header.tid(), -32768) << "the id is sign-extended";
    EXPECT_EQ(header.errCode(), 5);
    // Passing true says that the header has been consumed already. The position stays at 2 + 4 =
    // 6.
    header.read(input.stream(), true);
    EXPECT_EQ(input.position(), 6) << "an already read header is not read again";
}

TEST(KsbTransaction, ResolveAndDescribe)
{
    // Two headers stand back to back: id 3 with no error, then id 0x16, which is 22, with error 2.
    FrameInput input(hexBytes("0003 00000000 0016 00000002"));
    KsbTransaction clientType;
    clientType.read(input.stream(), false);
    EXPECT_EQ(clientType.describe(), QStringLiteral("KsbTransaction:  tid KsbTID_clientType\n"));
    KsbTransaction other;
    other.read(input.stream(), false);

    // Without an argument resolve() gives the object's own header; with one it gives the header of
    // the transaction passed in.
    const KsbTransaction own = clientType.resolve();
    EXPECT_EQ(own.tid(), 3);
    EXPECT_EQ(own.errCode(), 0);
    const KsbTransaction theirs = clientType.resolve(&other);
    EXPECT_EQ(theirs.tid(), 22);
    EXPECT_EQ(theirs.errCode(), 2);
    EXPECT_FALSE(own.isHandle());
    EXPECT_TRUE(KsbTranPtr().isHandle());
    EXPECT_EQ(KsbTransaction().clone(3).transaction(), nullptr) << "the base class makes no transaction";
}

TEST(KsbTransaction, CreateTakesTheHeadersErrorCode)
{
    KsbTransaction header;
    header.setErrCode(5);
    const TD_getimagepixels request(1, 2, 0, 0, 256, 256);
    KsbTranPtr handle = ksbCreateTransaction(KsbTID_GetImagePixels, &header, &request);
    ASSERT_NE(handle.transaction(), nullptr);
    EXPECT_EQ(handle.transaction()->tid(), KsbTID_GetImagePixels);
    EXPECT_EQ(handle.transaction()->errCode(), 5);
    // A handle has a header of its own beside that of the transaction it holds. Ids and error
    // codes must be read through transaction(), or they come out as 0.
    EXPECT_EQ(handle.tid(), 0) << "the handle's own header stays 0";
    EXPECT_EQ(handle.errCode(), 0);
    EXPECT_EQ(frameOf(*handle.transaction()), hexBytes("000b 00000005"));
}

TEST(KsbTransaction, IdsWithoutAFormGiveEmptyHandles)
{
    // 0xffff8000 is what a wire id of 0x8000 becomes after sign extension, so a lookup with it
    // must fail quietly too.
    for (uint32_t id : {0u, 4u, 35u, 0xffff8000u}) {
        KsbTranPtr handle = ksbCreateTransaction(id);
        EXPECT_EQ(handle.transaction(), nullptr) << id;
        EXPECT_EQ(handle.tid(), 0) << id;
        EXPECT_EQ(handle.errCode(), 0) << id;
    }
    FrameInput input(hexBytes("0004 00000000 ffff"));
    EXPECT_EQ(ksbReceiveTransaction(input.stream()).transaction(), nullptr);
    // Without a form the length of the payload is unknown, so reading stops after the 6 header
    // bytes and the stream is no longer at a frame boundary.
    EXPECT_EQ(input.position(), 6) << "the rest of the frame stays unread";
}

TEST(KsbTransaction, HandleCopiesShareOneHolderAndDeleteOnce)
{
    g_deleted = 0;
    {
        KsbTranPtr first(new CountedTransaction(9));
        KsbTransaction* held = first.transaction();
        KsbTranPtr second(first);
        KsbTranPtr third;
        third = second;
        // Self-assignment must not drop the last reference before taking the new one, or the
        // transaction would be deleted while still held.
        third = third;
        EXPECT_EQ(second.transaction(), held);
        EXPECT_EQ(third.transaction(), held);
        KsbTranPtr other(new CountedTransaction);
        // The transaction made for this handle loses its only holder here, which is the first
        // deletion. The four handles then share one transaction, and the end of the block brings
        // the second.
        other = first;
        EXPECT_EQ(g_deleted, 1) << "the replaced holder's transaction goes";
        EXPECT_EQ(other.transaction(), held);
    }
    EXPECT_EQ(g_deleted, 2) << "the shared transaction is deleted exactly once";
}

TEST(KsbTransaction, SecondPrototypeLeavesTheFirstInUse)
{
    g_deleted = 0;
    // This id is outside the standard set, as the last lookup of the test shows, so the test
    // replaces no real form.
    const uint32_t id = 4000;
    ksbRegisterTransaction(id, new CountedTransaction);
    ksbRegisterTransaction(id, new KsbTran<KsbTID_QString, TD_qstring>);
    KsbTranPtr handle = ksbCreateTransaction(id);
    EXPECT_NE(dynamic_cast<CountedTransaction*>(handle.transaction()), nullptr);
    EXPECT_EQ(handle.transaction()->tid(), int32_t(id));
    // Dropping the handle deletes the clone it held and leaves the prototype in the registry, so
    // the count is 1.
    handle = KsbTranPtr();
    EXPECT_EQ(g_deleted, 1);
    ksbFreeTransactions();
    EXPECT_EQ(g_deleted, 2) << "freeing the registry deletes the prototypes";
    EXPECT_TRUE(ksbRegisteredTransactionIds().isEmpty());
    // Freeing also removed the standard forms. Later tests in this process need them back, without
    // the extra id.
    ksbInitTransactions();
    EXPECT_EQ(ksbCreateTransaction(id).transaction(), nullptr);
    EXPECT_EQ(ksbRegisteredTransactionIds().size(), 33);
}
