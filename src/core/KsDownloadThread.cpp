#include "core/KsDownloadThread.h"

#include "core/KsDownload.h"
#include "core/KsEx.h"
#include "core/KsStatusWatcher.h"
#include "core/KsThreadIdentity.h"

#include <QCoreApplication>

KsDownloadThread::KsDownloadThread(QObject* parent)
    : QThread(parent)
    , m_watcher(new KsStatusWatcher(this))
{
    // Direct, so that progress leaves on the download thread like
    // completed and reaches receivers in the order it was sent.
    connect(m_watcher, &KsStatusWatcher::onShowProgress, this, [this](int percent, const QString&) {
        emit progress(percent);
    }, Qt::DirectConnection);
}

KsDownloadThread::~KsDownloadThread()
{
    // A cancel that lands before the download has begun is cleared by its
    // begin, so keep cancelling until the thread has ended.
    m_watcher->cancel();
    while (!wait(20))
        m_watcher->cancel();
}

void KsDownloadThread::start(const QString& url)
{
    m_url = url;
    QThread::start(QThread::LowPriority);
}

void KsDownloadThread::run()
{
    ksSetThreadName("KsDownloadThread", -1);
    try {
        const QString text = ksDownload(m_url, m_watcher);
        emit completed(text, QString());
    } catch (const KsEx& e) {
        emit completed(QString(), e.message());
    } catch (...) {
        emit completed(QString(), QCoreApplication::translate("QObject", "Download failed."));
    }
}
