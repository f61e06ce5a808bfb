#pragma once

#include <QString>
#include <QThread>

class KsStatusWatcher;

// Runs one ksDownload on a thread of its own per start. Both signals are
// emitted on the download thread, so receivers on the GUI thread get them
// queued. Cancel through watcher()->cancel(); destroying the object
// cancels a running download and waits for the thread to end.
class KsDownloadThread : public QThread
{
    Q_OBJECT

public:
    explicit KsDownloadThread(QObject* parent = nullptr);
    ~KsDownloadThread() override;

    // Stores the URL and starts the thread at low priority.
    void start(const QString& url);
    KsStatusWatcher* watcher() const { return m_watcher; }

signals:
    void progress(int percent);
    void completed(QString result, QString error_msg);

protected:
    void run() override;

private:
    QString m_url;
    KsStatusWatcher* m_watcher;
};
