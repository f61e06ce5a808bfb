#pragma once

#include "widgets/KsSmallDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

// Points the settings store and the XDG folders at a temporary folder of
// the test program's own and, unless one is chosen, selects the offscreen
// platform. To be called before the test program makes its application.
inline void useTestHome()
{
    static QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The GUI application of the widget tests (offscreen), made on first use,
// with its settings store and XDG folders in a temporary folder of its own.
inline QApplication* widgetTestApp()
{
    static int argc = 1;
    static char name[] = "test_widgets";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        useTestHome();
        auto* a = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Sorvane"));
        return a;
    }();
    return app;
}

// The button of a dialog with the given text, or null.
inline QAbstractButton* buttonNamed(QDialog* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers every modal box of a test in place of a person.
class ModalAnswerScope
{
public:
    explicit ModalAnswerScope(KsSmallDialog::ModalAnswer answer) { KsSmallDialog::setModalAnswer(std::move(answer)); }
    ~ModalAnswerScope() { KsSmallDialog::setModalAnswer(nullptr); }
};
