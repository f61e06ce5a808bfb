/*
 * Checks how a filter run ends when the host, the main program or a handler fails. Tests through
 * m_module call the loaded plug-in as a host would, and its data slot shows whether an object was
 * left behind between calls. Tests through DirectPlugin hold the object themselves, so they can
 * set its parameter block and read its result. Where a session is needed, a ScriptedServer on a
 * second thread plays the main program; it must exist before the run starts, and its thread is
 * joined before the results are checked.
 */
#include "FilterTestSupport.h"

#include "PluginTestSupport.h"

#include "plugins/host/DirectCallPlugin.h"

#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "core/KsEx.h"
#include "plugins/filter/KsbFilterPlugin.h"
#include "plugins/filter/SvPsTransactionProcessor.h"

#include <stdexcept>

namespace {

std::shared_ptr<TestHostDocument> smallDocument()
{
    return std::make_shared<TestHostDocument>(64, 48, 8);
}

using DirectPlugin = DirectCallPlugin<KsbFilterPlugin, &TestHost::filterRecord>;

} // namespace

TEST_F(FilterPluginTest, FailuresEndTheRunAndDeleteTheObject)
{
    {
        // No main program answers and none is recorded: no wait.
        TestHost host(smallDocument());
        // The first two calls succeed and the third fails, since only that one needs the main
        // program. The run stops there, so the list has three entries.
        EXPECT_EQ(m_module.runInteractive(host), (std::vector<int16_t>{0, 0, 2}));
        EXPECT_EQ(host.watchRegistrations(), 0);
        // Zero means that the plug-in object was deleted and its address cleared. A value left
        // here would be taken for a live object by the next call.
        EXPECT_EQ(m_module.dataSlot(), 0);
    }
    {
        TestHost host(smallDocument());
        host.setHandleProcs(false);
        // Without the handle procedures all five working selectors fail, and none may leave an
        // object behind. About, called after the loop on the same host, still succeeds.
        for (int16_t selector : {1, 2, 3, 4, 5}) {
            EXPECT_EQ(m_module.callFilter(host, selector), 2) << selector;
            EXPECT_EQ(m_module.dataSlot(), 0) << selector;
        }
        EXPECT_EQ(m_module.callFilter(host, kshFilterAbout), 0);
    }
    // Selectors outside the known range have to clean up in the same way as failed known ones.
    for (int16_t selector : {6, -1, 41}) {
        TestHost host(smallDocument());
        EXPECT_EQ(m_module.callFilter(host, selector), 2) << selector;
        EXPECT_EQ(m_module.dataSlot(), 0) << selector;
    }
    {
        TestHost host(smallDocument());
        host.refuseSuite(QStringLiteral(KSH_HANDLE_SUITE));
        EXPECT_EQ(m_module.callFilter(host, kshFilterParameters), 2);
        EXPECT_EQ(m_module.dataSlot(), 0);
    }
    for (int which = 0; which < 2; ++which) {
        TestHost host(smallDocument());
        if (which == 0)
            host.setBigDocument(false);
        else
            host.setDocumentInfo(false);
        EXPECT_EQ(m_module.callFilter(host, kshFilterParameters), 2) << which;
        EXPECT_EQ(m_module.dataSlot(), 0) << which;
    }
    // A null record must be answered with an error before anything is read from it.
    EXPECT_EQ(m_module.callFilterWith(kshFilterPrepare, nullptr), 2);
    EXPECT_EQ(m_module.dataSlot(), 0);
}

TEST_F(FilterPluginTest, SessionThatEndsAtOnceLetsStartReturn)
{
    TestHost host(smallDocument());
    host.setPlayInfo(kshPlayDontDisplay);
    auto server = std::make_unique<ScriptedServer>();
    // The plug-in blocks this thread during the run, so the other end has to be served from a
    // second one.
    std::thread standIn([&server] {
        // The plug-in connects twice: first the launcher's look for the program, announced as type
        // 9, then the session itself as type 1.
        EXPECT_EQ(server->acceptClient(), 9);
        EXPECT_EQ(server->acceptClient(), 1);
        // Destroying the server closes the session before a single command is sent. Start has to
        // notice that and return 2 instead of waiting on.
        server.reset();
    });
    EXPECT_EQ(m_module.runReplay(host), (std::vector<int16_t>{0, 2}));
    // The thread uses the local server by reference, so it must be finished before the test leaves
    // this scope.
    standIn.join();
    EXPECT_EQ(host.watchRegistrations(), 0);
    EXPECT_EQ(m_module.dataSlot(), 0);
}

TEST_F(FilterPluginTest, HostileFramesEndTheSession)
{
    for (const Hostile& row : hostileFrames()) {
        SCOPED_TRACE(row.name);
        TestHost host(smallDocument());
        // Listening before the plug-in's launcher looks for the program.
        auto server = std::make_unique<ScriptedServer>();
        // Row and server are captured by reference; both outlive the thread because it is joined
        // within the same pass of the loop.
        std::thread standIn([&row, &server] {
            EXPECT_EQ(server->acceptClient(), 9);
            if (server->acceptClient() == 1)
                server->writeBytes(row.bytes);
            else
                ADD_FAILURE() << "no session";
            // Closing the connection after the bytes keeps a frame that promises more data than it
            // brings from holding the plug-in in a read.
            server.reset();
        });
        const std::vector<int16_t> results = m_module.runInteractive(host);
        // Joined ahead of the ASSERT below: returning from the test with a joinable thread would
        // terminate the process.
        standIn.join();
        // Guards the index 2 in the next check.
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[2], 2);
        EXPECT_EQ(m_module.dataSlot(), 0);
        // Whatever the bad frame had already set in motion, the host's handles must all be given
        // back.
        EXPECT_EQ(host.liveHandles(), 0);
        EXPECT_TRUE(host.faults().isEmpty());
    }
}

TEST_F(FilterPluginTest, ParameterBlockIsCheckedAtPrepareAndStart)
{
    TestHost host(smallDocument());
    {
        // Start without Prepare on a block that is not valid.
        DirectPlugin plugin(host, kshFilterStart);
        // Spoiled after construction, so that Start meets a block that Prepare has not repaired.
        plugin.parameterBlock().signature = 0x12345678;
        // call() returns true because the selector was handled; the failure is reported in
        // result() alone.
        EXPECT_TRUE(plugin.call(host, kshFilterStart));
        EXPECT_EQ(plugin.result(), kshBadParameters);
    }
    {
        DirectPlugin plugin(host, kshFilterStart);
        plugin.parameterBlock().version = 2;
        EXPECT_TRUE(plugin.call(host, kshFilterStart));
        EXPECT_EQ(plugin.result(), kshBadParameters);
    }
    {
        // Prepare stamps the block; Finish without settings leaves the
        // descriptor alone; Continue asks for no data.
        DirectPlugin plugin(host, kshFilterPrepare);
        // Cleared so that the valid block found afterwards can only be the work of Prepare.
        plugin.parameterBlock().signature = 0;
        EXPECT_TRUE(plugin.call(host, kshFilterPrepare));
        EXPECT_EQ(plugin.result(), 0);
        EXPECT_TRUE(plugin.prepared());
        EXPECT_TRUE(plugin.parameterBlock().isValid());
        // Filled with nonzero edges first; otherwise the zeros expected after Continue would prove
        // nothing.
        host.bigDocument()->inRect32 = KshRect32{1, 2, 3, 4};
        EXPECT_TRUE(plugin.call(host, kshFilterContinue));
        EXPECT_EQ(host.bigDocument()->inRect32.bottom, 0);
        EXPECT_EQ(host.bigDocument()->inRect32.right, 0);
        EXPECT_TRUE(plugin.call(host, kshFilterFinish));
        EXPECT_EQ(plugin.result(), 0);
        EXPECT_EQ(host.filterRecord()->descriptorParameters->descriptor, nullptr);
    }
}

TEST_F(FilterPluginTest, SettingsWithoutTheKeyOrUnreadableEndAsThePartSays)
{
    {
        // A descriptor without the key: no settings, the dialog stays.
        TestHost host(smallDocument());
        // The host does have a descriptor, but with a foreign key, which is a different case from
        // having none.
        host.setStoredKey(KSH_FOURCC('o', 't', 'h', 'r'), QByteArray("x"));
        DirectPlugin plugin(host, kshFilterStart);
        ksb::SvControlSettings settings;
        ASSERT_TRUE(plugin.call(host, kshFilterStart));
        EXPECT_EQ(plugin.result(), 2); // no main program answers
        EXPECT_TRUE(plugin.parameterBlock().showGui);
        // Missing settings are not an error: the call succeeds and hands over zero bytes.
        EXPECT_TRUE(plugin.getControlSettings(settings));
        EXPECT_EQ(settings.byteCount(), 0);
        // The descriptor opened for the search has to be released although the key was not found.
        EXPECT_EQ(host.liveDescriptors(), 0);
    }
    {
        // Received settings are written to the descriptor at once.
        TestHost host(smallDocument());
        DirectPlugin plugin(host, kshFilterParameters);
        ASSERT_TRUE(plugin.call(host, kshFilterParameters));
        const QByteArray xmp("<settings/>");
        EXPECT_TRUE(plugin.putControlSettings(ksb::SvControlSettings(int32_t(xmp.size()), xmp.constData())));
        EXPECT_EQ(host.storedSettings(), xmp);
        EXPECT_EQ(host.filterRecord()->descriptorParameters->recordInfo, kshRecordNone);
        // Empty settings are accepted but do not replace the text stored before, as the next check
        // shows.
        EXPECT_TRUE(plugin.putControlSettings(ksb::SvControlSettings()));
        EXPECT_EQ(host.storedSettings(), xmp);
        EXPECT_EQ(host.liveDescriptors(), 0);
    }
}

namespace {

// A plug-in whose host access fails with an exception, as a host or a
// socket may.
class ThrowingPlugin : public DirectPlugin
{
public:
    using DirectPlugin::DirectPlugin;
    // This override and the one below throw different types, KsEx and std::runtime_error, so the
    // processor is tried with both.
    bool readImagePixels(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, ksb::Pixmap&) override
    {
        throw KsEx(QStringLiteral("ThrowingPlugin::readImagePixels: the host failed"));
    }
    bool putXmpData(ksb::SvXmpData) override { throw std::runtime_error("host failure"); }
};

} // namespace

TEST_F(FilterPluginTest, HandlerFailuresStayOnTheBridgeThread)
{
    TestHost host(smallDocument());
    ThrowingPlugin plugin(host, kshFilterStart);
    // Works on the plug-in through a plain pointer, so the plug-in is declared first and destroyed
    // last. No connection is involved; transactions are handed over directly.
    SvPsTransactionProcessor processor(&plugin);
    TD_getimagepixels ask(1, 0, 0, 0, 8, 8);
    // The override throws inside this call. An exception that got out of a thread's function would
    // end the whole host process, so it has to stop here.
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_GetImagePixels, nullptr, &ask)));
    const QByteArray packet("<xmp/>");
    TD_xmp xmp(ksb::SvXmpData(int32_t(packet.size()), packet.constData()));
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_PutXmpData, nullptr, &xmp)));
    // A command list without a text is no command; an empty handle and an
    // id without a handler are dropped.
    TD_qstringlist none{QStringList()};
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_RunCommand, nullptr, &none)));
    EXPECT_NO_THROW(processor.takeTransaction(KsbTranPtr()));
    EXPECT_NO_THROW(processor.takeTransaction(ksbCreateTransaction(KsbTID_PsImageInfo)));
    // A failed or dropped transaction neither changes the result nor ends the session; the
    // semaphore still has nothing to take.
    EXPECT_EQ(plugin.result(), 0);
    EXPECT_EQ(plugin.sessionSemaphore().available(), 0);
    // CancelImage sets the result and ends the session.
    plugin.parameterBlock().showGui = false;
    processor.takeTransaction(ksbCreateTransaction(KsbTID_CancelImage));
    EXPECT_EQ(plugin.result(), kshUserCancelled);
    // Exactly one release, which lets one waiter go on.
    EXPECT_EQ(plugin.sessionSemaphore().available(), 1);
}
