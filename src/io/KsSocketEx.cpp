/*
 * Turns a Windows socket error number into a translated text and carries both in an exception. The
 * default constructor and the one with the withError flag take the number from the thread's
 * current error and delegate to the private constructor, while withErrorNumber is given the number
 * by its caller. Later decisions such as isDisconnect rest on the number, so the language of the
 * text has no influence on them.
 */
#include "io/KsSocketEx.h"

#include "platform/KsOsSocket.h"

#include <QCoreApplication>

#include <iterator>

namespace {

// One row of the error table. The text is the untranslated source string, which also serves as the
// key for the translation.
struct ErrorText
{
    int code;
    const char* text;
};

// QT_TRANSLATE_NOOP only marks the strings for the translation tools; the translation itself
// happens at lookup, in the language then installed. The context "QObject" has to be the same here
// and in ksSocketErrorText, or the translations are not found.
const ErrorText errorTexts[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "No error")},
    {10004, QT_TRANSLATE_NOOP("QObject", "Interrupted system call")},
    {10009, QT_TRANSLATE_NOOP("QObject", "Bad file number")},
    {10013, QT_TRANSLATE_NOOP("QObject", "Permission denied")},
    {10014, QT_TRANSLATE_NOOP("QObject", "Bad address")},
    {10022, QT_TRANSLATE_NOOP("QObject", "Invalid argument")},
    {10024, QT_TRANSLATE_NOOP("QObject", "Too many open sockets")},
    {10035, QT_TRANSLATE_NOOP("QObject", "Operation would block")},
    {10036, QT_TRANSLATE_NOOP("QObject", "Operation now in progress")},
    {10037, QT_TRANSLATE_NOOP("QObject", "Operation already in progress")},
    {10038, QT_TRANSLATE_NOOP("QObject", "Socket operation on non-socket")},
    {10039, QT_TRANSLATE_NOOP("QObject", "Destination address required")},
    {10040, QT_TRANSLATE_NOOP("QObject", "Message too long")},
    {10041, QT_TRANSLATE_NOOP("QObject", "Protocol wrong type for socket")},
    {10042, QT_TRANSLATE_NOOP("QObject", "Bad protocol option")},
    {10043, QT_TRANSLATE_NOOP("QObject", "Protocol not supported")},
    {10044, QT_TRANSLATE_NOOP("QObject", "Socket type not supported")},
    {10045, QT_TRANSLATE_NOOP("QObject", "Operation not supported on socket")},
    {10046, QT_TRANSLATE_NOOP("QObject", "Protocol family not supported")},
    {10047, QT_TRANSLATE_NOOP("QObject", "Address family not supported")},
    {10048, QT_TRANSLATE_NOOP("QObject", "Address already in use")},
    {10049, QT_TRANSLATE_NOOP("QObject", "Can't assign requested address")},
    {10050, QT_TRANSLATE_NOOP("QObject", "Network is down")},
    {10051, QT_TRANSLATE_NOOP("QObject", "Network is unreachable")},
    {10052, QT_TRANSLATE_NOOP("QObject", "Net connection reset")},
    {10053, QT_TRANSLATE_NOOP("QObject", "Software caused connection abort")},
    {10054, QT_TRANSLATE_NOOP("QObject", "Connection reset by peer")},
    {10055, QT_TRANSLATE_NOOP("QObject", "No buffer space available")},
    {10056, QT_TRANSLATE_NOOP("QObject", "Socket is already connected")},
    {10057, QT_TRANSLATE_NOOP("QObject", "Socket is not connected")},
    {10058, QT_TRANSLATE_NOOP("QObject", "Can't send after socket shutdown")},
    {10059, QT_TRANSLATE_NOOP("QObject", "Too many references, can't splice")},
    {10060, QT_TRANSLATE_NOOP("QObject", "Connection timed out")},
    {10061, QT_TRANSLATE_NOOP("QObject", "Connection refused")},
    {10062, QT_TRANSLATE_NOOP("QObject", "Too many levels of symbolic links")},
    {10063, QT_TRANSLATE_NOOP("QObject", "File name too long")},
    {10064, QT_TRANSLATE_NOOP("QObject", "Host is down")},
    {10065, QT_TRANSLATE_NOOP("QObject", "No route to host")},
    {10066, QT_TRANSLATE_NOOP("QObject", "Directory not empty")},
    {10067, QT_TRANSLATE_NOOP("QObject", "Too many processes")},
    {10068, QT_TRANSLATE_NOOP("QObject", "Too many users")},
    {10069, QT_TRANSLATE_NOOP("QObject", "Disc quota exceeded")},
    {10070, QT_TRANSLATE_NOOP("QObject", "Stale NFS file handle")},
    {10071, QT_TRANSLATE_NOOP("QObject", "Too many levels of remote in path")},
    {10091, QT_TRANSLATE_NOOP("QObject", "Network system is unavailable")},
    {10092, QT_TRANSLATE_NOOP("QObject", "Winsock version out of range")},
    {10093, QT_TRANSLATE_NOOP("QObject", "WSAStartup not yet called")},
    {10101, QT_TRANSLATE_NOOP("QObject", "Graceful shutdown in progress")},
    {11001, QT_TRANSLATE_NOOP("QObject", "Host not found")},
    {11004, QT_TRANSLATE_NOOP("QObject", "No host data of that type was found")},
};
// A row added or removed must be matched here, otherwise the build stops.
static_assert(std::size(errorTexts) == 50, "the error table has 50 codes");

// Uses replace instead of arg, so a message without "%1" passes through unchanged. With code
// 10061, "Connect: %1" becomes "Connect: Connection refused".
QString withErrorText(const QString& message, int code)
{
    return QString(message).replace(QLatin1String("%1"), ksSocketErrorText(code));
}

} // namespace

QString ksSocketErrorText(int code)
{
    for (const ErrorText& e : errorTexts) {
        if (e.code == code)
            return QCoreApplication::translate("QObject", e.text);
    }
    // A code that is not in the table still yields a text, so callers need not test for an empty
    // result.
    return QCoreApplication::translate("QObject", "Unkown network error");
}

// Has to be constructed before another socket call can replace the thread's error.
KsSocketEx::KsSocketEx()
    : KsSocketEx(ksOsSocketLastError(), ksSocketErrorText(ksOsSocketLastError()))
{
}

// The message is taken as finished: no "%1" is filled in here.
KsSocketEx::KsSocketEx(int errorNumber, const QString& message)
    : KsEx(message)
    , m_errorNumber(errorNumber)
{
}

// Without error the number is 0 and a "%1" in the message stays as it is, so such an exception
// never counts as a disconnect.
KsSocketEx::KsSocketEx(const QString& message, bool withError)
    : KsSocketEx(withError ? ksOsSocketLastError() : 0,
                 withError ? withErrorText(message, ksOsSocketLastError()) : message)
{
}

KsSocketEx::KsSocketEx(const KsSocketEx& other) = default;

KsSocketEx& KsSocketEx::operator=(const KsSocketEx& other) = default;

KsSocketEx::~KsSocketEx() = default;

// The arguments are in the opposite order to those of the private constructor, message first.
KsSocketEx KsSocketEx::withErrorNumber(const QString& message, int errorNumber)
{
    return KsSocketEx(errorNumber, message);
}

// Only these two codes count: 10054 gives true, while a timeout (10060) or a refused connection
// (10061) gives false.
bool KsSocketEx::isDisconnect() const
{
    return m_errorNumber == KsWsaConnectionAborted || m_errorNumber == KsWsaConnectionReset;
}
