#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class KsStatus;

// One libcurl easy handle that downloads documents over HTTP into memory.
// Every transfer has a connect time-out and a low-speed time-out, follows
// redirects only to the scheme of the first URL and only a few times, and
// refuses documents beyond a maximum size.
class KsCurl : public QObject
{
    Q_OBJECT

public:
    static constexpr long DefaultConnectTimeout = 15;   // seconds
    static constexpr long DefaultLowSpeedTime = 30;     // seconds below 1 byte/s
    static constexpr long MaxRedirects = 5;
    static constexpr uint64_t DefaultMaxDocumentSize = uint64_t(64) << 20;
    // A document becomes a QString, which holds at most this many characters.
    static constexpr uint64_t LargestDocumentSize = uint64_t(1) << 30;

    explicit KsCurl(QObject* parent = nullptr);
    ~KsCurl() override;
    KsCurl(const KsCurl&) = delete;
    KsCurl& operator=(const KsCurl&) = delete;

    // Initialises libcurl once per process and creates the easy handle.
    void init();
    // Downloads the URL and returns its bytes as Latin-1 text; status may
    // be null. Throws KsEx on failure or cancellation.
    QString download(const QString& url, KsStatus* status);

    void setConnectTimeout(long seconds) { m_connectTimeout = seconds; }
    void setLowSpeedTimeout(long seconds) { m_lowSpeedTime = seconds; }
    void setMaxDocumentSize(uint64_t bytes);
    uint64_t maxDocumentSize() const { return m_maxDocumentSize; }

private:
    void setOptions(const QByteArray& url, void* buffer, KsStatus* status);
    QString failureText(int code, const void* buffer, const QString& url);

    void* m_handle = nullptr;
    char* m_errorBuffer;
    long m_connectTimeout = DefaultConnectTimeout;
    long m_lowSpeedTime = DefaultLowSpeedTime;
    uint64_t m_maxDocumentSize = DefaultMaxDocumentSize;
};

// The libcurl progress callback: shows the percentage on the status given
// as clientp and returns non-zero, which aborts the transfer, once the
// status has been cancelled.
int ksCurlProgress(void* clientp, int64_t total, int64_t now, int64_t uploadTotal, int64_t uploadNow);
