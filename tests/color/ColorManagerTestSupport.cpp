/*
 * Builds ICC profiles as bytes, writes them to files with chosen times, captures exception texts
 * and log records, and runs each colour manager test in an environment of its own. The fixture
 * saves the process environment, redirects it into temporary folders and puts it back afterwards.
 * Profiles go from primaries to bytes in memory, are patched there and only then reach the disk.
 */
#include "ColorManagerTestSupport.h"

#include "ColorTestSupport.h"
#include "core/KsEx.h"
#include "color/KsColorManager.h"
#include "color/KsRGBPrimaries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/time.h>

namespace {

// SetUp saves the values in this order and TearDown restores them by the same index, so a variable
// that SetUp changes must be listed here.
const char* const kEnvironment[] = {"DISPLAY", "HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};

} // namespace

QByteArray rgbProfileBytes(const QString& description, const char* deviceClass)
{
    KsRGBPrimaries primaries;
    primaries.setAdobeRGB();
    KsColorProfile profile;
    profile.createRGB(description, primaries, 2.2f);
    QByteArray bytes = savedBytesOf(profile);
    // The ICC header keeps the device class in bytes 12 to 15. Swapping four bytes for four keeps
    // the later tag offsets valid; deviceClass must hold at least four characters.
    bytes.replace(12, 4, QByteArray(deviceClass, 4));
    return bytes;
}

QByteArray grayProfileBytes(const QString& description)
{
    KsRGBPrimaries primaries;
    primaries.setWhiteD65();
    KsColorProfile profile;
    profile.createGray(description, primaries, 2.2f);
    return savedBytesOf(profile);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves only this function; the caller carries on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void setModified(const QString& path, const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    // The remainder is in milliseconds and the field in microseconds: 1500 ms becomes 1 s and
    // 500000 us.
    times[0].tv_usec = times[1].tv_usec = (ms % 1000) * 1000;
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

QString exceptionMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KsEx& e) {
        return e.message();
    }
    // A call that throws nothing gives this text, which cannot pass for an empty message.
    // Exceptions other than KsEx go through to the test.
    return QStringLiteral("<no exception>");
}

QString loadError(const QString& path)
{
    return exceptionMessage([&] { KsColorProfile().loadFromFile(path); });
}

int loggedCount(KsMessageLog::Kind kind, const QString& text)
{
    return KsMessageLog::instance()->text().count(KsMessageLog::formatRecord(text, kind));
}

bool logged(KsMessageLog::Kind kind, const QString& text)
{
    return loggedCount(kind, text) > 0;
}

void ColorManagerTest::SetUp()
{
    ASSERT_TRUE(m_settings.isValid());
    ASSERT_TRUE(m_files.isValid());
    // The path and both names must be set before the first QSettings(), or clear() below would
    // empty settings outside the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    QSettings().clear();
    KsColorManager::setScreenProfilePaths(QStringList());
    KsMessageLog::clear();
    for (const char* name : kEnvironment)
        m_oldEnvironment.append(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    qunsetenv("DISPLAY");
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("home/data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("sys1")) + ":" + path(QStringLiteral("sys2"))));
}

void ColorManagerTest::TearDown()
{
    KsColorManager::setScreenProfilePaths(QStringList());
    // Runs over the saved values, not the names, so when SetUp stopped at an assertion before
    // saving, the environment stays untouched.
    for (int i = 0; i < m_oldEnvironment.size(); ++i) {
        if (m_oldEnvironment.at(i).isNull())
            qunsetenv(kEnvironment[i]);
        else
            qputenv(kEnvironment[i], m_oldEnvironment.at(i));
    }
}

QString ColorManagerTest::addProfile(const QString& relative, const QString& description, const char* deviceClass)
{
    const QString file = path(relative);
    writeFile(file, rgbProfileBytes(description, deviceClass));
    return file;
}

ChangeCounter::ChangeCounter(KsColorManager& manager)
{
    // The lambda holds this and the connection has no context object, so the counter must live as
    // long as the manager can emit.
    QObject::connect(&manager, &KsColorManager::displayProfileChanged, [this] { ++m_count; });
}
