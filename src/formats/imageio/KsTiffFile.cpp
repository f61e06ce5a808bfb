#include "formats/imageio/KsTiffFile.h"

#include "core/KsEx.h"

#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <tiffio.h>

// The C entry points libtiff calls; each formats the message and passes
// it to the side's handler, catching everything on the way.
struct KsTiffFileCallbacks
{
    static QString format(const char* module, const char* fmt, va_list ap) noexcept
    {
        char text[1024];
        std::vsnprintf(text, sizeof text, fmt, ap);
        QString message = QString::fromUtf8(text);
        if (module && *module)
            message = QString::fromUtf8(module) + QStringLiteral(": ") + message;
        return message;
    }

    static int dispatch(void* user, KsTiffFile::Handler handler, const char* module, const char* fmt,
                        va_list ap) noexcept
    {
        auto* file = static_cast<KsTiffFile*>(user);
        if (!file || !handler)
            return 1;
        try {
            QString message = format(module, fmt, ap);
            // Name the file where libtiff's text does not.
            if (!message.contains(file->m_path))
                message = file->m_path + QStringLiteral(": ") + message;
            handler(*file, message);
        } catch (...) {
            // Formatting ran out of memory: still record that something failed.
            if (handler == file->m_errorHandler && file->m_error.isNull())
                file->m_error = QStringLiteral("");
        }
        return 1; // handled: libtiff prints nothing itself
    }

    static int error(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
    {
        auto* file = static_cast<KsTiffFile*>(user);
        return dispatch(user, file ? file->m_errorHandler : nullptr, module, fmt, ap);
    }

    static int warning(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
    {
        auto* file = static_cast<KsTiffFile*>(user);
        return dispatch(user, file ? file->m_warningHandler : nullptr, module, fmt, ap);
    }
};

KsTiffFile::KsTiffFile(Handler error, Handler warning)
    : m_errorHandler(error)
    , m_warningHandler(warning)
{
}

KsTiffFile::~KsTiffFile()
{
    close();
}

bool KsTiffFile::open(const QString& path, const char* mode, int64_t allocationLimit)
{
    close();
    m_path = path;
    clearError();
    m_options = TIFFOpenOptionsAlloc();
    if (!m_options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, &KsTiffFileCallbacks::error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, &KsTiffFileCallbacks::warning, this);
    if (allocationLimit > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, tmsize_t(allocationLimit));
    m_tiff = TIFFOpenExt(QFile::encodeName(path).constData(), mode, m_options);
    return m_tiff != nullptr;
}

void KsTiffFile::close()
{
    if (m_tiff) {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }
    if (m_options) {
        TIFFOpenOptionsFree(m_options);
        m_options = nullptr;
    }
}

void KsTiffFile::throwIfError() const
{
    if (hasError())
        fail(QString());
}

void KsTiffFile::fail(const QString& fallback) const
{
    QString message = m_error.isEmpty() ? fallback : m_error;
    if (message.isEmpty())
        message = QStringLiteral("libtiff error in %1").arg(m_path);
    throw KsEx(message);
}
