#include "AppTestApp.h"
#include "app/KsSettingsStore.h"
#include "support/DeadProcess.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>

namespace {

// Points the settings store at a folder of the test's own for its scope.
class StoreIn
{
public:
    explicit StoreIn(const QString& folder)
    {
        appTestApp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        KsSettingsStore::resetReport();
    }
    ~StoreIn()
    {
        KsSettingsStore::close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
        KsSettingsStore::resetReport();
    }
    StoreIn(const StoreIn&) = delete;
    StoreIn& operator=(const StoreIn&) = delete;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A save killed while it made the lock leaves it empty; one killed later
// leaves the lock of its ended process, and its temporary. Both go at
// start-up and the next save does not wait; a lock that a running process
// holds keeps it and the temporaries, which may be its own.
TEST(KsSettingsStore, LeftoversOfKilledSavesGoAtStartup)
{
    struct Case {
        const char* name;
        QByteArray lock; // null: a lock this process holds
        bool removed;
    };
    const QByteArray ended = QByteArray::number(deadProcessId()) + "\nSorvane\n"
                             + QSysInfo::machineHostName().toUtf8() + "\n";
    const Case cases[] = {
        {"empty lock", QByteArray(""), true},
        {"lock of an ended process", ended, true},
        {"lock held by a running process", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        StoreIn scope(dir.path());
        const QString store = KsSettingsStore::fileName();
        ASSERT_TRUE(store.startsWith(dir.path())) << store.toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
        writeFile(store, "[General]\nkept=1\n");
        writeFile(store + ".Ab12Cd", "[General]\nhalf");
        QLockFile holder(store + ".lock");
        if (c.lock.isNull())
            ASSERT_TRUE(holder.tryLock(0));
        else
            writeFile(store + ".lock", c.lock);
        const QString unrelated = store + ".Ab12Cd.txt";
        writeFile(unrelated, "x");

        QElapsedTimer timer;
        timer.start();
        KsSettingsStore::removeLeftovers();
        EXPECT_EQ(!c.removed, QFileInfo::exists(store + ".lock"));
        EXPECT_EQ(!c.removed, QFileInfo::exists(store + ".Ab12Cd"));
        EXPECT_TRUE(QFileInfo::exists(unrelated));
        if (!c.removed)
            continue;
        QSettings().setValue("added", 2);
        EXPECT_TRUE(KsSettingsStore::save(nullptr));
        std::cout << "[ measure  ] " << c.name << ": clean-up and first save took " << timer.elapsed() << " ms\n";
        QSettings reread(store, QSettings::IniFormat);
        EXPECT_EQ(1, reread.value("kept").toInt());
        EXPECT_EQ(2, reread.value("added").toInt());
        EXPECT_FALSE(QFileInfo::exists(store + ".lock"));
    }
}

// A save that fails is reported once, with the system's reason; the
// changes wait in memory and reach the disk once a save can write them.
TEST(KsSettingsStore, FailedSaveIsReportedOnceWithTheReason)
{
    SmallDisk disk;
    struct Case {
        const char* name;
        std::function<QString()> prepare; // the store's folder, empty to skip
        const char* reason;
        std::function<void()> mend;
    };
    QTemporaryDir dir;
    const Case cases[] = {
        {"folder is a file",
         [&] {
             writeFile(dir.filePath("file"), "x");
             return dir.filePath("file/config");
         },
         "Not a directory", [&] { QFile::remove(dir.filePath("file")); }},
        {"full disk",
         [&] {
             if (!disk.mounted())
                 return QString();
             const QString folder = disk.path() + "/config";
             QDir().mkpath(folder + "/Ardenfield");
             return disk.fill(0) ? folder : QString();
         },
         "No space left on device", [&] { disk.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = c.prepare();
        if (folder.isEmpty()) {
            std::cout << "[ skipped  ] " << c.name << ": no small file system here\n";
            continue;
        }
        StoreIn scope(folder);
        KsSettingsStore::open();
        int boxes = 0;
        QString shown;
        ModalAnswerScope answer([&](QDialog* box) {
            ++boxes;
            shown = box->findChild<QLabel*>(QStringLiteral("message_label"))->text();
            return 0;
        });
        QSettings().setValue("lost", QString(2000, 'v'));
        EXPECT_FALSE(KsSettingsStore::save(nullptr));
        EXPECT_FALSE(KsSettingsStore::save(nullptr));
        EXPECT_EQ(1, boxes);
        EXPECT_TRUE(shown.contains("could not save its settings")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.reason)) << shown.toStdString();

        c.mend();
        EXPECT_TRUE(KsSettingsStore::save(nullptr));
        EXPECT_EQ(1, boxes);
        QSettings reread(KsSettingsStore::fileName(), QSettings::IniFormat);
        EXPECT_EQ(2000, reread.value("lost").toString().size());
    }
}

} // namespace
