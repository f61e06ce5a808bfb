#pragma once

#include <QString>

#include <cstdint>

struct tiff;
struct TIFFOpenOptions;

// One open libtiff handle with handlers of its own. libtiff reports
// problems through C callbacks, and no exception may cross its frames:
// the callbacks only hand the formatted message to the side's handler,
// which keeps it in this object, and the caller turns a kept error into a
// KsEx once the libtiff call has returned. Each file keeps its own
// messages, so TIFF files may be read and written on several threads at
// once.
class KsTiffFile
{
public:
    // What a side does with one formatted library message ("module:
    // text"). Called from inside libtiff; whatever it throws is caught
    // before it can reach the library's frames.
    using Handler = void (*)(KsTiffFile& file, const QString& message);

    KsTiffFile(Handler error, Handler warning);
    ~KsTiffFile();
    KsTiffFile(const KsTiffFile&) = delete;
    KsTiffFile& operator=(const KsTiffFile&) = delete;

    // Opens the file (UTF-8 path) in the libtiff mode; false when the
    // library refuses, with its reason kept. A file opened for writing
    // goes through I/O of this object's own, and a failed write's
    // message ends with the system's reason. A limit above 0 bounds every
    // single allocation libtiff makes for this file.
    bool open(const QString& path, const char* mode, int64_t allocationLimit = 0);
    // Flushes (when writing) and closes; does nothing when closed.
    void close();

    tiff* handle() const { return m_tiff; }
    bool isOpen() const { return m_tiff != nullptr; }
    QString path() const { return m_path; }

    // The message the handler kept; null when there is none.
    QString error() const { return m_error; }
    bool hasError() const { return !m_error.isNull(); }
    void setError(const QString& message) { m_error = message; }
    void clearError() { m_error = QString(); }
    // Throws KsEx with the kept error when there is one.
    void throwIfError() const;
    // Throws KsEx with the kept error, else with the fallback text.
    [[noreturn]] void fail(const QString& fallback) const;

private:
    // The message with the system's reason of a failed read or write
    // added, when there was one and the message lacks it.
    QString withIoReason(const QString& message) const;

    TIFFOpenOptions* m_options = nullptr;
    tiff* m_tiff = nullptr;
    Handler m_errorHandler;
    Handler m_warningHandler;
    QString m_path;
    QString m_error;
    // Of a file opened for writing: its descriptor, and the error number
    // of the last failed read, write, seek or close (0: none).
    int m_fd = -1;
    int m_ioError = 0;

    friend struct KsTiffFileCallbacks;
};
