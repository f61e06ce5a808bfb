// Client types, the bridge port and the settings entries shared with the
// plug-ins, read across processes.
#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The stores live in a temporary configuration folder, set before any
// store is opened.
QString configHome()
{
    // Being static, the folder lasts until the process ends and is then removed with the stores in
    // it.
    static QTemporaryDir home;
    // The initialiser of a static local runs once, so the variable is set on the first call and
    // later calls just return the path.
    static const bool set = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        return true;
    }();
    (void)set;
    return home.path();
}

// Initialising this at namespace scope runs configHome() before main(), and so before a test can
// open a store. QSettings settles its folder on first use, so setting the variable later could
// reach the real configuration.
const QString g_home = configHome();

void clearStores()
{
    for (QSettings* store : {ksbAppSettings(), ksbHostLinkSettings()}) {
        // clear() alone may stay in memory for a while. The sync() puts the empty store on disk,
        // where another process would otherwise still find old entries.
        store->clear();
        store->sync();
    }
}

} // namespace

TEST(KsbClientType, NamesAndLookup)
{
    EXPECT_STREQ(ksbClientTypeName(0), "KsbClient_unk");
    // 12 is the first number past KsbClient_terminate at 11, and the cast of -1 covers the top of
    // the unsigned range.
    EXPECT_STREQ(ksbClientTypeName(12), "KsbClient_unk");
    EXPECT_STREQ(ksbClientTypeName(uint32_t(-1)), "KsbClient_unk");
    EXPECT_STREQ(ksbClientTypeName(9), "KsbClient_ping");
    EXPECT_STREQ(ksbClientTypeName(11), "KsbClient_terminate");
    EXPECT_EQ(ksbClientTypeFromName("KsbClient_lr_batch"), KsbClient_lr_batch);
    EXPECT_EQ(ksbClientTypeFromName(QStringLiteral("KsbClient_psfile")), KsbClient_psfile);
    // The lookup is case-sensitive. An unmatched, empty or null name gives KsbClient_unk.
    EXPECT_EQ(ksbClientTypeFromName("ksbclient_lr_batch"), KsbClient_unk);
    EXPECT_EQ(ksbClientTypeFromName(""), KsbClient_unk);
    EXPECT_EQ(ksbClientTypeFromName(nullptr), KsbClient_unk);
}

TEST(KsbBridgePort, DefaultAndEnvironment)
{
    // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The end of the test needs that difference to restore the environment exactly.
    const QByteArray saved = qgetenv("SORVANE_BRIDGE_PORT");
    // Text that is not a whole number from 1 to 65535 falls back to 60023. Cut to 16 bits, 70000
    // would become 4464, and a lenient parser would read "12ab" as 12.
    const std::pair<const char*, uint16_t> cases[] = {{"", 60023}, {"61000", 61000}, {"0", 60023},
                                                      {"70000", 60023}, {"12ab", 60023}};
    for (const auto& c : cases) {
        // The value changes within one process and each change must show, so ksbBridgePort()
        // cannot keep its first answer.
        qputenv("SORVANE_BRIDGE_PORT", c.first);
        EXPECT_EQ(ksbBridgePort(), c.second) << c.first;
    }
    if (saved.isNull())
        qunsetenv("SORVANE_BRIDGE_PORT");
    else
        qputenv("SORVANE_BRIDGE_PORT", saved);
}

TEST(KsbSettings, DefaultsWithoutAStore)
{
    clearStores();
    EXPECT_EQ(ksbExePath(), QString());
    EXPECT_EQ(ksbExeVersion(), QStringLiteral("0.0"));
    EXPECT_EQ(ksbAboutExePath(), QString());
    EXPECT_EQ(ksbMonExePath(), QString());
    EXPECT_EQ(ksbHostLinkExeVersion(), QStringLiteral("0.0"));
    EXPECT_TRUE(psFormatPluginFileExtensions().isEmpty());
    EXPECT_TRUE(ksbAboutText().startsWith(QStringLiteral("Sorvane 0.0")));
    EXPECT_TRUE(ksbAboutText().endsWith(QStringLiteral("\n\n")));
    EXPECT_TRUE(ksbAboutHtml().startsWith(QStringLiteral("<p align=center><b>Sorvane Plug-In Support</b>&trade;<b>0.0</b><br></p>")));
    // This compares pointers: both calls have to return the same QSettings object.
    EXPECT_EQ(ksbAppSettings(), ksbAppSettings()) << "one store, kept";
    EXPECT_TRUE(ksbAppSettings()->fileName().startsWith(g_home + QStringLiteral("/Ardenfield/Sorvane.conf")));
    EXPECT_EQ(ksbHostLinkSettings()->fileName(), g_home + QStringLiteral("/Ardenfield/Sorvane HostLink.conf"));
    EXPECT_EQ(ksbHostLinkSettingsForPhotoshop()->applicationName(), QStringLiteral("Sorvane HostLink for Photoshop"));
}

TEST(KsbSettings, AnotherProcessWritesTheEntries)
{
    clearStores();
    // Reading first opens the store here while it is empty. The reads after the helper has run
    // must then notice the change on disk and not repeat a cached value.
    EXPECT_EQ(ksbExePath(), QString());
    QProcess helper;
    helper.start(QStringLiteral(KS_BRIDGE_SETTINGS_HELPER),
                 {QStringLiteral("/opt/sorvane/bin/Sorvane64"), QStringLiteral("3.1.4"), QStringLiteral("cr2"),
                  QStringLiteral("jpg")});
    ASSERT_TRUE(helper.waitForFinished(120000));
    // The helper returns 0 after both of its write calls, and 2 if the path or the version is
    // missing.
    ASSERT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(ksbExePath(), QStringLiteral("/opt/sorvane/bin/Sorvane64")) << "read without restarting";
    EXPECT_EQ(ksbExeVersion(), QStringLiteral("3.1.4"));
    EXPECT_EQ(psFormatPluginFileExtensions(), QStringList({QStringLiteral("cr2"), QStringLiteral("jpg")}));
    EXPECT_TRUE(ksbAboutText().startsWith(QStringLiteral("Sorvane 3.1.4")));

    setPsFormatPluginFileExtensions({QStringLiteral("tif")});
    // Reading the raw file goes round QSettings, which would also show a value that is still in
    // memory.
    QFile file(ksbAppSettings()->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("tif")) << "the setter syncs at once";
    clearStores();
}

TEST(KsbSettings, OnlyTheProtocolLibraryNamesTheSharedKeys)
{
    // The quotes keep "exe_path" from matching inside "about_exe_path". The last key has no quotes
    // because it is a prefix that other text follows.
    const char* const keys[] = {"\"exe_path\"", "\"exe_version\"", "\"about_exe_path\"", "\"mon_exe_path\"",
                                "ps_format_plugin/"};
    const QString src = QStringLiteral(SORVANE_SOURCE_DIR "/src");
    QDirIterator files(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // The protocol library's own folder is the one place where the keys may appear.
        if (path.startsWith(src + QStringLiteral("/bridge/protocol/")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QByteArray text = file.readAll();
        ++scanned;
        for (const char* key : keys)
            EXPECT_FALSE(text.contains(key)) << qPrintable(path) << " names " << key;
    }
    // With a wrong source folder the loop would find no files and the test would pass without
    // checking anything. The minimum count rules that out.
    EXPECT_GT(scanned, 100);
}
