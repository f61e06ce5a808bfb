/*
 * Finds the web-view module on disk, loads it and calls its factory. create() walks through
 * folders() in order, hands the first matching file to load() and keeps the returned entry point
 * in a static variable, so later calls go straight to the factory. Failures leave as KsEx, and the
 * help window then falls back to its text view.
 */
#include "widgets/KsHelpViewModule.h"

#include "core/KsEx.h"
#include "core/KsLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// Whether the path lies inside the folder (both canonical).
bool isInside(const QString& path, const QString& folder)
{
    // The slash on both sides compares whole folder names: "/build/bin" is inside "/build",
    // "/build2" is not, and a folder counts as inside itself.
    return !folder.isEmpty() && (path + QLatin1Char('/')).startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString KsHelpViewModule::fileName()
{
    return QStringLiteral("ks_help_webview.so");
}

QStringList KsHelpViewModule::folders()
{
    const QString program = KsLibrary::programFolder();
    QStringList result{program};
#if defined(SORVANE_BUILD_DIR) && defined(SORVANE_HELP_MODULE_DIR)
    const QString buildTree = QFileInfo(QStringLiteral(SORVANE_BUILD_DIR)).canonicalFilePath();
    const QString moduleFolder = QFileInfo(QStringLiteral(SORVANE_HELP_MODULE_DIR)).canonicalFilePath();
    // A folder that does not exist has an empty canonical path and fails these tests. The last one
    // avoids listing the program folder twice.
    if (isInside(program, buildTree) && isInside(moduleFolder, buildTree) && moduleFolder != program)
        result << moduleFolder;
#endif
    return result;
}

KsHelpViewFactory KsHelpViewModule::load(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        throw KsEx(QStringLiteral("KsHelpViewModule::load:  %1 does not exist").arg(path));
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the module's symbols out of the lookup for libraries loaded later.
    void* handle = ::dlopen(QFile::encodeName(canonical).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once into a variable, because dlerror() clears the message when it is called.
        const char* text = ::dlerror();
        throw KsEx(QStringLiteral("KsHelpViewModule::load:  %1: %2")
                       .arg(path, QString::fromLocal8Bit(text ? text : "unknown error")));
    }
    void* symbol = ::dlsym(handle, "ksCreateHelpWebView");
    if (!symbol) {
        ::dlclose(handle);
        throw KsEx(QStringLiteral("KsHelpViewModule::load:  %1 has no help view").arg(path));
    }
    return reinterpret_cast<KsHelpViewFactory>(symbol);
}

KsHelpView* KsHelpViewModule::create(const KsHelpView::Hooks& hooks)
{
    // Stays null when loading throws, so the next call searches again.
    static KsHelpViewFactory factory = nullptr;
    if (!factory) {
        const QStringList searched = folders();
        for (const QString& folder : searched) {
            const QString path = QDir(folder).filePath(fileName());
            if (QFileInfo(path).isFile()) {
                // The first file found decides: if it fails to load, the exception ends the search
                // and later folders are not tried.
                factory = load(path);
                break;
            }
        }
        if (!factory)
            throw KsEx(QStringLiteral("KsHelpViewModule::create:  %1 is not in %2")
                           .arg(fileName(), searched.join(QStringLiteral(", "))));
    }
    return factory(hooks);
}
