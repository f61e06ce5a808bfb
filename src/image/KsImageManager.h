#pragma once

#include "core/KsCriticalSection.h"
#include "image/KsBackgroundRequest.h"
#include "image/KsImage.h"
#include "image/KsImageProxy.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class KsImageSaveDlg;
class KsStatus;
class KsXMP;

// The process-wide image service, on the GUI thread: the open images and
// the active one, the inbox, outbox, history and background queue, and the
// opening of images. Failures are shown in the widget kit's boxes ("Error",
// "Information"); every change is announced by a signal. Only the outbox
// and the background queue are touched from other threads, each under a
// lock of its own; signals are emitted after the lock is left.
class KsImageManager : public QObject
{
    Q_OBJECT

public:
    // Made on first use and deleted at quit by the clean-up registry.
    static KsImageManager* instance();

    // Most code uses instance(); a manager of its own reads the stored
    // history like the process-wide one.
    explicit KsImageManager(QObject* parent = nullptr);
    ~KsImageManager() override;

    // Open images and the active image.
    KsImageRef activeImage() const { return m_activeImage; }
    // Emits imageActivated on every call, also for the active image or null.
    void setActiveImage(const KsImageRef& image);
    int imageCount() const { return m_images.size(); }
    // The index must be valid.
    KsImageRef image(int index) const { return m_images.at(index); }
    int indexOfImage(const KsImageRef& image) const { return m_images.indexOf(image); }
    // Moves an open image to 0 <= index < imageCount(); otherwise nothing.
    void moveImage(const KsImageRef& image, int index);
    // Exchanges two open images; nothing unless both are open.
    void swapImages(const KsImageRef& a, const KsImageRef& b);

    // Opening. loadImage opens the proxy's file into a new image and does
    // not activate it: null when the file is missing, the open was
    // cancelled through the status or failed (each shown in a box).
    KsImageRef loadImage(const KsImageProxy& proxy, KsXMP* settings, KsStatus* status);
    // Activates the proxy's image, loading it first when it is not open.
    void openImage(const KsImageProxy& proxy, KsXMP* settings, KsStatus* status);
    void openImage(const KsImageProxy& proxy, KsStatus* status) { openImage(proxy, nullptr, status); }
    // One more copy of the proxy's file, numbered above every live copy.
    void openCopy(const KsImageProxy& proxy, KsStatus* status);

    // Inbox (GUI thread).
    QList<KsImageProxy> inbox() const { return m_inbox; }
    bool addToInbox(int mode, const QString& path, bool open, KsStatus* status);
    void removeFromInbox(const KsImageProxy& proxy);

    // Outbox: one entry per path (exact letter case), under its lock.
    QList<KsImageProxy> outbox() const { return m_outbox; }
    void addToOutbox(const QString& path);
    void removeFromOutbox(const KsImageProxy& proxy);
    void clearOutbox();

    // History: most recent first, at most historyLimit entries, stored in
    // the settings array "image_mgr/history" after every change and read
    // on first use.
    static constexpr int historyLimit = 100;
    QList<KsImageProxy> historyList();
    void addToHistory(const QString& path);
    void removeFromHistory(const KsImageProxy& proxy);

    // Background queue, under its lock.
    QList<KsBackgroundRequest> backgroundQueue() const;
    void addBackgroundRequest(const KsBackgroundRequest& rq);
    void removeBackgroundRequest(const KsBackgroundRequest& rq);
    // Marks the first idle request busy and returns it; null when every
    // request is busy.
    KsBackgroundRequest takeNextBackgroundRequest();
    // Removes the first request of the proxy; the signal carries it, or a
    // null request when the proxy had none.
    void removeBackgroundRequestFor(const KsImageProxy& proxy);
    void clearBackgroundQueue();

    // --- Saving settings and rendering ---
    // Stores the image's settings in its file or sidecar (a raw file that
    // is not a DNG always takes a sidecar, a DNG one only with the DNG
    // sidecar preference), then into its record's packet, clears the
    // modified flag, records the saved state and renders the browser's
    // preview (previewUpdated). A Photoshop filter image stores nothing and
    // gets no preview, but records its saved state. A failure is shown in a
    // box and leaves the image modified with its saved state as it was.
    void saveSettings(const KsImageRef& image, KsStatus* status);
    // Prefetches the image at its output size and writes it through the
    // image writer; false when cancelled or failed (shown in a box).
    // beginSave and finishSave bracket every call. The modified flag stays.
    bool renderImage(const KsImageRef& image, KsStatus* status);
    // Asks for the output in the render dialog and renders; false when the
    // dialog was cancelled or the render failed.
    bool renderWithDialog(const KsImageRef& image, KsStatus* status);
    // Renders to the stored output, asking for one only when there is none.
    bool renderToOutput(const KsImageRef& image, KsStatus* status);
    // True, after an error box naming the file, when the path is the file
    // of another open image or the image's own source.
    bool targetInUse(const KsImageRef& image, const QString& path);
    // The render dialog, made on first use without a parent, and its end.
    KsImageSaveDlg* renderDialog();
    void deleteRenderDialog();

signals:
    void beginSave();
    void finishSave();
    // The browser preview of the file at the path was rendered again.
    void previewUpdated(QString path);

public slots:
    void clearHistoryList();
    void clearInbox(bool do_close, KsStatus* status);
    void clearInbox(bool do_close) { clearInbox(do_close, nullptr); }

signals:
    void imageActivated(KsImageRef image);
    void imageOpened(KsImageProxy proxy);
    void imageStatusChanged(KsImageRef image);
    void imageThumbUpdated(KsImageRef image);
    void beginOpen();
    void finishOpen();
    void inboxItemAdded(KsImageProxy proxy);
    void inboxItemRemoved(KsImageProxy proxy);
    void inboxCleared();
    void inboxChanged();
    void backgroundQueueItemAdded(KsBackgroundRequest rq);
    void backgroundQueueItemRemoved(KsBackgroundRequest rq);
    void backgroundQueueCleared();
    void backgroundQueueChanged();
    void backgroundItemBusy(KsBackgroundRequest rq);
    void outboxItemAdded(KsImageProxy proxy);
    void outboxItemRemoved(KsImageProxy proxy);
    void outboxCleared();
    void outboxChanged();
    void historyItemAdded(KsImageProxy proxy);
    void historyItemRemoved(KsImageProxy proxy);
    void historyListCleared();
    void historyListChanged();

private slots:
    // Renders the image's thumbnail, then imageThumbUpdated.
    void updateThumb(KsImageRef image);

private:
    bool openNewImage(const KsImageProxy& proxy, const KsImageRef& image, KsXMP* settings, KsStatus* status);
    void registerImage(const KsImageProxy& proxy, const KsImageRef& image);
    void discardImage(const KsImageProxy& proxy, const KsImageRef& image);
    int copyNumberFor(const QString& path) const;
    void readHistory();
    void storeHistory() const;
    static int historyIndexOf(const QList<KsImageProxy>& list, const KsImageProxy& proxy);

    KsImageRef m_activeImage;
    QList<KsImageRef> m_images;
    // The proxy each open image was opened on, kept while it is open, so
    // that its copy number stays taken and the image can be found by it.
    QList<KsImageProxy> m_openProxies;
    QList<KsImageProxy> m_inbox;
    QList<KsImageProxy> m_outbox;
    mutable KsCriticalSection m_outboxLock;
    QList<KsBackgroundRequest> m_backgroundQueue;
    mutable KsCriticalSection m_backgroundLock;
    QList<KsImageProxy> m_history;
    bool m_historyRead = false;

    // --- Saving settings and rendering ---
    bool storeSettings(const KsImageRef& image, bool raw);
    void regeneratePreview(const KsImageRef& image, KsStatus* status);
    bool prefetchForRender(const KsImageRef& image, KsStatus* status);
    bool renderAndAnnounce(const KsImageRef& image, KsStatus* status);
    static void destroyRenderDialog(KsImageSaveDlg* dialog);
    std::unique_ptr<KsImageSaveDlg, void (*)(KsImageSaveDlg*)> m_renderDialog{nullptr, &destroyRenderDialog};
};
