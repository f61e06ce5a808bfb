/*
 * Wraps a libtiff handle so that its messages end up in the object that owns the handle. open()
 * registers the callbacks with this object as their user pointer; an error then runs through
 * dispatch() to the side's handler, and the caller later raises whatever was kept through
 * throwIfError() or fail(). Files opened for writing also use the I/O callbacks here, which work
 * on m_fd and leave the error number of a failure in m_ioError for withIoReason().
 */
#include "formats/imageio/KsTiffFile.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "platform/KsOsFile.h"

#include <QFile>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <tiffio.h>

// The C entry points libtiff calls; each formats the message and passes
// it to the side's handler, catching everything on the way.
struct KsTiffFileCallbacks
{
    static QString format(const char* module, const char* fmt, va_list ap) noexcept
    {
        // Longer messages are cut to 1023 bytes plus the terminator.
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
        // With no object or no handler the message is dropped, yet still reported as handled.
        if (!file || !handler)
            return 1;
        try {
            QString message = format(module, fmt, ap);
            // Name the file where libtiff's text does not, and the system's
            // reason of a failed write, which libtiff does not give.
            if (!message.contains(file->m_path))
                message = file->m_path + QStringLiteral(": ") + message;
            // Comparing the handler pointers tells errors from warnings; only errors get the
            // system's reason.
            if (handler == file->m_errorHandler)
                message = file->withIoReason(message);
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

    // The file's own I/O for writing, so that the error number of a failed
    // write is kept for the message.
    static tmsize_t read(thandle_t handle, void* buffer, tmsize_t size)
    {
        auto* file = static_cast<KsTiffFile*>(handle);
        const int64_t n = KsOsFile::read(file->m_fd, buffer, size_t(size));
        if (n < 0)
            file->m_ioError = errno;
        return tmsize_t(n);
    }

    static tmsize_t write(thandle_t handle, void* buffer, tmsize_t size)
    {
        auto* file = static_cast<KsTiffFile*>(handle);
        const char* bytes = static_cast<const char*>(buffer);
        tmsize_t done = 0;
        // A write may take only part of the data: of 10000 bytes, 4096 may go first and the loop
        // then offers the other 5904. A result of 0 counts as a full disk, since retrying it could
        // loop forever.
        while (done < size) {
            const int64_t n = KsOsFile::write(file->m_fd, bytes + done, size_t(size - done));
            if (n <= 0) {
                file->m_ioError = n < 0 ? errno : ENOSPC;
                return -1;
            }
            done += tmsize_t(n);
        }
        return done;
    }

    static toff_t seek(thandle_t handle, toff_t offset, int whence)
    {
        auto* file = static_cast<KsTiffFile*>(handle);
        // An absolute seek keeps base 0. The offset type is unsigned, so a backward step arrives
        // wrapped round and the cast to int64_t restores its sign: -8 from the end of a 1000-byte
        // file gives 992.
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = KsOsFile::tell(file->m_fd);
        else if (whence == SEEK_END)
            base = KsOsFile::size(file->m_fd);
        const int64_t position = base < 0 ? -1 : KsOsFile::seek(file->m_fd, base + int64_t(offset));
        if (position < 0) {
            file->m_ioError = errno;
            return toff_t(-1);
        }
        return toff_t(position);
    }

    static int close(thandle_t handle)
    {
        auto* file = static_cast<KsTiffFile*>(handle);
        const int result = KsOsFile::close(file->m_fd);
        if (result != 0)
            file->m_ioError = errno;
        // Cleared even when closing failed, so that KsTiffFile::close() does not close the same
        // descriptor again.
        file->m_fd = -1;
        return result;
    }

    static toff_t size(thandle_t handle)
    {
        return toff_t(KsOsFile::size(static_cast<KsTiffFile*>(handle)->m_fd));
    }

    // Returning 0 tells libtiff that mapping is not available, so it goes through the read
    // callback.
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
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
    // The previous file is closed before the path and error are replaced, so messages from its
    // final flush still carry its own name and do not linger as errors of the new file.
    close();
    m_path = path;
    clearError();
    m_ioError = 0;
    m_options = TIFFOpenOptionsAlloc();
    if (!m_options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, &KsTiffFileCallbacks::error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, &KsTiffFileCallbacks::warning, this);
    if (allocationLimit > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, tmsize_t(allocationLimit));
    const QByteArray name = QFile::encodeName(path);
    // Modes that do not start with 'w' use libtiff's own I/O: m_fd stays -1 and m_ioError stays 0,
    // so their messages get no system reason added.
    if (mode[0] != 'w') {
        m_tiff = TIFFOpenExt(name.constData(), mode, m_options);
        return m_tiff != nullptr;
    }
    m_fd = KsOsFile::open(name.constData(), KsOsFile::ReadWrite | KsOsFile::Create | KsOsFile::Truncate);
    if (m_fd < 0) {
        m_error = QStringLiteral("%1: Cannot open: %2").arg(path, ksErrorText(errno));
        return false;
    }
    m_tiff = TIFFClientOpenExt(name.constData(), mode, this, &KsTiffFileCallbacks::read, &KsTiffFileCallbacks::write,
                               &KsTiffFileCallbacks::seek, &KsTiffFileCallbacks::close, &KsTiffFileCallbacks::size,
                               &KsTiffFileCallbacks::map, &KsTiffFileCallbacks::unmap, m_options);
    // libtiff does not call the close callback when the open itself fails, so the descriptor still
    // has to be closed here.
    if (!m_tiff) {
        // The header could not be written: the file, emptied by the open,
        // goes.
        KsOsFile::close(m_fd);
        m_fd = -1;
        KsOsFile::removeFile(name.constData());
    }
    return m_tiff != nullptr;
}

// TIFFClose may still write data and report errors, so the object and m_fd must be intact when it
// runs. Such an error is only kept, not thrown: a writer has to check hasError() or call
// throwIfError() after closing. The close callback has normally set m_fd to -1 by the second test.
void KsTiffFile::close()
{
    if (m_tiff) {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }
    if (m_fd >= 0) {
        KsOsFile::close(m_fd);
        m_fd = -1;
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

QString KsTiffFile::withIoReason(const QString& message) const
{
    if (m_ioError == 0)
        return message;
    const QString reason = ksErrorText(m_ioError);
    // The check keeps the reason from appearing twice when the text already contains it.
    return message.contains(reason) ? message : message + QStringLiteral(": ") + reason;
}

void KsTiffFile::fail(const QString& fallback) const
{
    // Tests for empty rather than null: an error kept without text still counts in hasError(), but
    // here it gives way to the fallback, and an empty fallback to the general text below.
    QString message = m_error.isEmpty() ? withIoReason(fallback) : m_error;
    if (message.isEmpty())
        message = QStringLiteral("libtiff error in %1").arg(m_path);
    throw KsEx(message);
}
