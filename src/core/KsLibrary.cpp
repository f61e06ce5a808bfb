#include "core/KsLibrary.h"

#include "core/KsEx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

QString KsLibrary::programFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

void KsLibrary::load(const QString& path)
{
    const QString folder = programFolder();
    const QString candidate = QDir::isAbsolutePath(path) ? path : folder + QLatin1Char('/') + path;
    const QFileInfo info(candidate);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        throw KsEx(QStringLiteral("KsLibrary::load:  %1 does not exist").arg(path));
    if (QFileInfo(canonical).absolutePath() != folder)
        throw KsEx(QStringLiteral("KsLibrary::load:  %1 is not in the program's folder").arg(path));
    void* handle = ::dlopen(QFile::encodeName(canonical).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        throw KsEx(QStringLiteral("KsLibrary::load:  %1").arg(QString::fromLocal8Bit(text ? text : "unknown error")));
    }
    m_handle = handle;
}

void* KsLibrary::resolveSymbol(const char* name, const char* suffix) const
{
    if (!m_handle)
        return nullptr;
    const QByteArray symbol = QByteArray(name) + QByteArray(suffix ? suffix : "");
    return ::dlsym(m_handle, symbol.constData());
}
