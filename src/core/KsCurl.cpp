/*
 * Runs blocking libcurl transfers on one reusable easy handle. init must succeed before download,
 * which prepares the handle afresh through setOptions and then performs the transfer. Received
 * bytes pass through writeToBuffer into a KsDownloadBuffer local to download, while ksCurlProgress
 * reports to the KsStatus and carries a cancellation back to libcurl. Failures leave as KsEx, with
 * the reason picked by failureText.
 */
#include "core/KsCurl.h"

#include "core/KsDownloadBuffer.h"
#include "core/KsEx.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"

#include <QCoreApplication>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

static_assert(std::is_same<curl_off_t, int64_t>::value, "ksCurlProgress takes libcurl's offsets as int64_t");

namespace {

constexpr size_t ErrorBufferSize = 257;
static_assert(ErrorBufferSize > CURL_ERROR_SIZE, "libcurl writes up to CURL_ERROR_SIZE bytes");

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// Process-wide libcurl state; the flag is set only after a successful
// initialisation, so a failure is retried by the next download.
bool curlInitialised = false;

// A function-local static is constructed on first use, and the language guards that construction
// against concurrent callers.
KsMutex& curlInitMutex()
{
    static KsMutex mutex;
    return mutex;
}

size_t writeToBuffer(char* bytes, size_t size, size_t count, void* target)
{
    auto* buffer = static_cast<KsDownloadBuffer*>(target);
    const uint64_t total = uint64_t(size) * uint64_t(count);
    // Any other return than the byte count makes libcurl stop the transfer.
    return buffer->append(bytes, total) ? size * count : 0;
}

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type the option
// expects: long for switches and seconds (1L, not 1), curl_off_t for the _LARGE option.
template <typename T> void setOption(CURL* handle, CURLoption option, T value)
{
    if (curl_easy_setopt(handle, option, value) != CURLE_OK)
        throw KsEx(tr("Failed to initialize network access"));
}

} // namespace

int ksCurlProgress(void* clientp, int64_t total, int64_t now, int64_t uploadTotal, int64_t uploadNow)
{
    (void)uploadTotal;
    (void)uploadNow;
    // clientp must have been a KsStatus* before it became void*. It is not null here, as
    // setOptions installs this callback only when there is a status.
    auto* status = static_cast<KsStatus*>(clientp);
    // Until the server has named the size there is no percentage to show.
    if (total > 0) {
        // 50 of 200 bytes give 25. The clamp keeps the value in 0 to 100 even if more arrives than
        // was announced.
        const int64_t percent = std::clamp<int64_t>(now * 100 / total, 0, 100);
        status->showProgress(static_cast<int>(percent), QString());
    }
    return status->isCancelled() ? 1 : 0;
}

KsCurl::KsCurl(QObject* parent)
    : QObject(parent)
    , m_errorBuffer(new char[ErrorBufferSize])
{
    m_errorBuffer[0] = '\0';
}

KsCurl::~KsCurl()
{
    // The handle goes first because libcurl holds a pointer to m_errorBuffer and may still use it
    // during clean-up.
    if (m_handle)
        curl_easy_cleanup(m_handle);
    delete[] m_errorBuffer;
}

void KsCurl::setMaxDocumentSize(uint64_t bytes)
{
    // The cap keeps the later conversions in range: 2^30 fits both curl_off_t and the int length
    // given to QString.
    m_maxDocumentSize = std::min(bytes, LargestDocumentSize);
}

void KsCurl::init()
{
    {
        KsMutexLocker locker(curlInitMutex());
        if (!curlInitialised)
            curlInitialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
        // Without the global state curl_easy_init would initialise it
        // itself, unguarded; refuse instead.
        if (!curlInitialised)
            throw KsEx(tr("Failed to initialize network access"));
    }
    // A second init keeps the existing handle.
    if (!m_handle)
        m_handle = curl_easy_init();
    if (!m_handle)
        throw KsEx(tr("Failed to initialize network access"));
}

void KsCurl::setOptions(const QByteArray& url, void* buffer, KsStatus* status)
{
    CURL* handle = m_handle;
    // Drops the options of the previous transfer, among them pointers to that transfer's buffer
    // and status, but keeps live connections for reuse.
    curl_easy_reset(handle);
    // libcurl copies string options, so the URL and the local scheme below need not outlive this
    // call. The error buffer and the callback data are kept as pointers and must last through the
    // transfer.
    setOption(handle, CURLOPT_URL, url.constData());
    setOption(handle, CURLOPT_WRITEFUNCTION, &writeToBuffer);
    setOption(handle, CURLOPT_WRITEDATA, buffer);
    setOption(handle, CURLOPT_USERAGENT, "ardenfield-agent/1.0");
    // Makes an HTTP status of 400 or above fail the transfer instead of delivering the error page
    // as the document.
    setOption(handle, CURLOPT_FAILONERROR, 1L);
    m_errorBuffer[0] = '\0';
    setOption(handle, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Downloads run on threads of their own: no signals for time-outs.
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_CONNECTTIMEOUT, m_connectTimeout);
    setOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(handle, CURLOPT_LOW_SPEED_TIME, m_lowSpeedTime);
    // This refuses a size the server announces; the limit inside KsDownloadBuffer stops a body
    // that grows past it unannounced.
    setOption(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxDocumentSize));
    // Redirects are followed a few times, and never to another scheme.
    const QByteArray scheme = QUrl(QString::fromLatin1(url)).scheme().toLower().toLatin1();
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, scheme.isEmpty() ? "http" : scheme.constData());
    setOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(handle, CURLOPT_MAXREDIRS, MaxRedirects);
    if (status) {
        setOption(handle, CURLOPT_NOPROGRESS, 0L);
        setOption(handle, CURLOPT_XFERINFOFUNCTION, &ksCurlProgress);
        setOption(handle, CURLOPT_XFERINFODATA, static_cast<void*>(status));
    } else {
        setOption(handle, CURLOPT_NOPROGRESS, 1L);
    }
}

QString KsCurl::failureText(int code, const void* buffer, const QString& url)
{
    QString reason;
    // Overflow is tested first because libcurl sees just a short write and would describe it as a
    // write error. An append that failed for lack of memory does not set the flag and gets
    // libcurl's text.
    if (static_cast<const KsDownloadBuffer*>(buffer)->overflowed() || code == CURLE_FILESIZE_EXCEEDED)
        reason = tr("the document is larger than %1 bytes").arg(m_maxDocumentSize);
    else if (m_errorBuffer[0] != '\0')
        reason = QString::fromLatin1(m_errorBuffer, int(strnlen(m_errorBuffer, ErrorBufferSize - 1)));
    else
        reason = QString::fromLatin1(curl_easy_strerror(static_cast<CURLcode>(code)));
    return tr("Download failed for %1: %2").arg(url, reason);
}

QString KsCurl::download(const QString& url, KsStatus* status)
{
    if (!m_handle)
        throw KsEx(tr("Failed to initialize network access"));
    KsDownloadBuffer buffer(m_maxDocumentSize);
    const QByteArray latin1 = url.toLatin1();
    setOptions(latin1, &buffer, status);

    KsStatusScope scope(status, 0, 100, true);
    scope.showMessage(tr("Downloading %1...").arg(url));
    const CURLcode code = curl_easy_perform(m_handle);
    if (code != CURLE_OK) {
        // A cancellation reaches libcurl as a callback abort, so the status is asked first to give
        // the user the plainer message.
        if (status && status->isCancelled())
            throw KsEx(tr("Download cancelled for %1").arg(url));
        throw KsEx(failureText(code, &buffer, url));
    }
    // A redirection that was not followed (no target given) is no document.
    long response = 0;
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &response);
    if (response >= 300 && response < 400) {
        throw KsEx(tr("Download failed for %1: %2")
                       .arg(url, tr("the server answered with the redirection %1 and no usable target").arg(response)));
    }
    // The size is at most LargestDocumentSize, so the int cast loses nothing. An empty body gives
    // an empty string.
    return QString::fromLatin1(buffer.data(), static_cast<int>(buffer.size()));
}
