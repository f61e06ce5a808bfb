#pragma once

#include "app/KsApplication.h"
#include "app/KsCustomApp.h"
#include "widgets/KsDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// The program's Qt application for the shell tests (offscreen), made on
// first use, with its settings store and XDG folders in a temporary folder.
inline KsCustomApp* appTestApp()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static KsCustomApp* app = [] {
        static QTemporaryDir home;
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new KsCustomApp(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        return a;
    }();
    return app;
}

// A clean settings store and no cached values.
inline void clearAppSettings()
{
    QSettings().clear();
    QSettings().sync();
    KsApplication::resetCaches();
}

// Answers every modal box of a test in place of a person.
class ModalAnswerScope
{
public:
    explicit ModalAnswerScope(KsDialog::ModalAnswer answer) { KsDialog::setModalAnswer(std::move(answer)); }
    ~ModalAnswerScope() { KsDialog::setModalAnswer(nullptr); }
};
