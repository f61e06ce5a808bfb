/*
 * Checks how a monitor profile stored on the X root window is read by KsOsColorSystem and taken up
 * by KsColorManager_Win32. The fixture starts a private Xvfb and puts its name into DISPLAY, which
 * is how both setRootProperty() and the code being tested reach that server. A test then writes
 * properties, loads the profile for a screen and looks at the resulting profile and the message
 * log. The server must be up and DISPLAY set before the first property is written. Without Xvfb
 * the fixture's tests are skipped, while the test for a missing display needs no server.
 */
#include "color/KsColorManager_Win32.h"

#include "ColorManagerTestSupport.h"
#include "platform/KsOsColorSystem.h"

#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

using Kind = KsMessageLog::Kind;

// A private X server for the test, on a display number it picks itself;
// it keeps its root window properties when the last client goes.
class XvfbServer
{
public:
    // Nothing is left to stop if start() failed or the server has already exited. Otherwise the
    // server gets five seconds to end by itself, which lets it remove its lock file, before it is
    // killed.
    ~XvfbServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The display name (":N"), or an empty string when no server starts.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return QString();
        // With "-displayfd 1" the server chooses a free display and writes its number and a
        // newline to standard output, which is the pipe read below. "-noreset" matters because
        // setRootProperty() disconnects after each write, and a reset at that point would drop the
        // property.
        m_process.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("320x240x24")});
        if (!m_process.waitForStarted(5000))
            return QString();
        QByteArray out;
        // The number may arrive in pieces, so reading goes on until the newline. "99\n" becomes
        // ":99". If the server exits or stays silent for ten seconds, the loop ends, and with no
        // output toInt() clears ok and the result is empty.
        while (!out.contains('\n') && m_process.waitForReadyRead(10000))
            out += m_process.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        return ok ? QStringLiteral(":%1").arg(number) : QString();
    }

private:
    QProcess m_process;
};

struct Disconnect
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Sets a property of the root window of the display's default screen.
bool setRootProperty(const QByteArray& name, const QByteArray& value, uint8_t format = 8)
{
    int screenNumber = 0;
    // A null name makes xcb use DISPLAY. xcb_connect() returns an object even when it fails, so
    // the error state has to be asked for separately, and that object still needs
    // xcb_disconnect().
    std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, &screenNumber));
    if (!c || xcb_connection_has_error(c.get()))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    // The 0 asks the server to create the atom if it does not exist yet, as a new server need not
    // know these names. The reply is allocated by xcb and must be freed here.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c.get(), xcb_intern_atom(c.get(), 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    // X counts the length in elements of the given format, not in bytes: 400 bytes are 400 units
    // at format 8 but 100 at format 32.
    const uint32_t units = uint32_t(value.size()) / (format / 8);
    xcb_void_cookie_t done = xcb_change_property_checked(c.get(), XCB_PROP_MODE_REPLACE, it.data->root, atom->atom,
                                                         XCB_ATOM_CARDINAL, format, units, value.constData());
    std::free(atom);
    // Waits until the server has handled the change, so the property is in place before another
    // client looks for it. A null result means success.
    xcb_generic_error_t* error = xcb_request_check(c.get(), done);
    std::free(error);
    return error == nullptr;
}

class KsScreenProfileX11Test : public ColorManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first. A skip raised here also keeps the test body from
        // running.
        ColorManagerTest::SetUp();
        const QString display = m_server.start();
        if (display.isEmpty())
            GTEST_SKIP() << "no X server could be started (Xvfb missing or failing)";
        qputenv("DISPLAY", display.toLatin1());
    }

    // Belongs to the fixture object, which GoogleTest makes anew for each test, so the server
    // lasts through the body and no property carries over to the next test.
    XvfbServer m_server;
};

} // namespace

TEST(KsOsColorSystemTest, WithoutADisplayNothingIsFound)
{
    const QByteArray old = qgetenv("DISPLAY");
    // qgetenv() gives an empty array both for an unset and for an empty variable, so this flag is
    // needed to restore the right one.
    const bool wasSet = qEnvironmentVariableIsSet("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_TRUE(KsOsColorSystem::screenProfile(0).isEmpty());
    qputenv("DISPLAY", ":32767");
    EXPECT_TRUE(KsOsColorSystem::screenProfile(0).isEmpty());
    if (wasSet)
        qputenv("DISPLAY", old);
    else
        qunsetenv("DISPLAY");
    EXPECT_EQ(KsOsColorSystem::screenProfileAtom(0), QStringLiteral("_ICC_PROFILE"));
    EXPECT_EQ(KsOsColorSystem::screenProfileAtom(2), QStringLiteral("_ICC_PROFILE_2"));
}

TEST_F(KsScreenProfileX11Test, RootWindowProfileIsTheDisplayProfile)
{
    // The two descriptions differ, so reading the wrong property would be noticed. Both properties
    // sit on the root window of the server's one X screen; the index selects the property name,
    // and index 2 has none set.
    const QByteArray zero = rgbProfileBytes(QStringLiteral("X Screen Zero"));
    const QByteArray one = rgbProfileBytes(QStringLiteral("X Screen One"));
    ASSERT_TRUE(setRootProperty("_ICC_PROFILE", zero));
    ASSERT_TRUE(setRootProperty("_ICC_PROFILE_1", one));
    EXPECT_EQ(KsOsColorSystem::screenProfile(0), zero);
    EXPECT_EQ(KsOsColorSystem::screenProfile(1), one);
    EXPECT_TRUE(KsOsColorSystem::screenProfile(2).isEmpty());

    KsColorManager_Win32 manager;
    manager.loadProfileForScreen(0);
    EXPECT_EQ(manager.displayProfile()->description(), QStringLiteral("X Screen Zero"));
    EXPECT_TRUE(manager.displayTransform().isValid());
    EXPECT_TRUE(logged(Kind::Info, QStringLiteral("Loaded color profile for screen 0: '_ICC_PROFILE'")));

    // The path chosen for the screen comes first.
    const QString file = addProfile(QStringLiteral("chosen.icc"), QStringLiteral("Chosen"));
    // The root window property is still set at this point, so "Chosen" can only appear if the path
    // wins over it.
    KsColorManager::setScreenProfilePath(0, file);
    manager.loadProfileForScreen(0);
    EXPECT_EQ(manager.displayProfile()->description(), QStringLiteral("Chosen"));
}

TEST_F(KsScreenProfileX11Test, BadRootWindowProfilesAreRefused)
{
    // Not ICC bytes: logged, and sRGB.
    const QByteArray garbage("garbage, not a profile");
    ASSERT_TRUE(setRootProperty("_ICC_PROFILE", garbage));
    KsColorManager_Win32 manager;
    // Starting from Adobe RGB shows that the load itself switches to sRGB.
    manager.setDisplayProfile(KsColorProfile::adobeRGB());
    manager.loadProfileForScreen(0);
    EXPECT_EQ(manager.displayProfile(), KsColorProfile::sRGB());
    // The expected reason is taken from loading the same bytes directly, so the check does not
    // depend on its wording.
    const QString failure =
        exceptionMessage([&] { KsColorProfile().loadFromMemory(garbage.constData(), unsigned(garbage.size())); });
    EXPECT_TRUE(logged(Kind::Error,
                       QStringLiteral("Failed to open display color profile '_ICC_PROFILE' for screen 0: %1").arg(failure)));

    // Not a byte array: ignored.
    ASSERT_TRUE(setRootProperty("_ICC_PROFILE", rgbProfileBytes(QStringLiteral("Wide")), 32));
    // The bytes form a usable profile; it is the 32-bit format of the property that makes the
    // result empty.
    EXPECT_TRUE(KsOsColorSystem::screenProfile(0).isEmpty());
    // Emptied so that the warning checked below must come from the load that follows.
    KsMessageLog::clear();
    manager.loadProfileForScreen(0);
    EXPECT_TRUE(logged(Kind::Warning, QStringLiteral("Unable to locate display color profile.  Using sRGB.")));
}
