#pragma once

#include "core/KsCriticalSection.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageProxy.h"
#include "image/requests/KsBackgroundRequest.h"
#include "numerics/KsXMP.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class KsImagePrefetcher;
class KsImageSaveDlg;
class KsPhotoshopSession;
class KsStatus;
class KsXMP;
class PhotoshopFilterServer;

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

    // --- Photoshop images, closing images, raw originals ---
    // Opens the image of a new filter-plug-in session (Photoshop mode 2)
    // and makes it active; false, with its box shown, when the session is
    // not usable (the plug-in is then told to cancel) or the image cannot
    // be made.
    bool openFromPhotoshop(PhotoshopFilterServer* server, KsStatus* status);
    // The same for a filter session made already, which the image takes
    // over (it is deleted, cancelling the plug-in, when the open fails).
    bool openFromPhotoshop(KsPhotoshopSession* session, KsStatus* status);
    // Prefetches the developed image with progress and hands it to the
    // image's Photoshop session; false when cancelled or failed (shown in
    // a box). beginSave and finishSave bracket every call.
    bool sendToPhotoshop(const KsImageRef& image, KsStatus* status);
    // The question before an image with unsaved settings is closed:
    // 0 Save, 1 Discard, 2 Cancel, 4 Save and 5 Discard with "Apply to all"
    // checked. An image without unsaved settings gives 1 without asking.
    int askSaveChanges(const KsImageRef& image, bool showApplyToAll);
    // Closes the image, with save first sending a Photoshop image back and
    // storing unsaved settings of any but a filter image. False when the
    // send failed or the settings are still unsaved afterwards; the image
    // then stays open. True for a null image.
    bool closeImage(const KsImageRef& image, bool save, KsStatus* status);
    // Asks, then closes; false for a null image, when the user cancelled
    // and when the close failed.
    bool requestCloseImage(const KsImageRef& image, KsStatus* status);
    // Asks for each open image in turn ("Apply to all" answers for the
    // rest) and closes it. False when the user cancelled or a close failed;
    // the images not closed stay open.
    bool closeAllImages(KsStatus* status);
    // The same for the given images, first to last; null entries are
    // passed over and the last is asked without "Apply to all".
    bool closeImages(const QList<KsImageRef>& images, KsStatus* status);
    // Takes the image out of the manager: the lists, the active image, its
    // proxy and the inbox; imageClosing, and lastImageClosed when no image
    // is left open.
    void removeImage(const KsImageRef& image);
    // The raw original of an edited file: the regular file its XMP names
    // (a plain file name, in the file's folder or the one above), else the
    // first raw file of those folders whose name the file's base name
    // derives from. Empty for a raw file and when none is found. A
    // candidate whose metadata cannot be read throws its KsEx.
    static QString findOriginal(const QString& path, const KsMetadata& metadata);
    // Opens the raw original of the proxy's file (a further copy when it is
    // open already) with the output pointed at the edited file, and returns
    // its proxy, without image when the open failed; without an original
    // it opens the file itself and returns the given proxy.
    KsImageProxy openOriginal(const KsImageProxy& proxy, KsStatus* status);

    // --- Settings clipboard ------------------------------------------------------
    // One packet that lives as long as the manager; each copy replaces it
    // whole. The groups are chosen through the installed settings chooser;
    // a cancelled choice leaves the clipboard as it was.
    void copySettings(const KsImageRef& image);
    // From a file that is not open; a failure to read it reaches the caller.
    void copySettingsFromFile(const QString& path);
    bool haveCopiedSettings() const;
    const KsXMP& settingsClipboard() const { return m_settingsClipboard; }
    // Into an open image; the raw/non-raw mismatch reaches the caller.
    void pasteSettings(const KsImageRef& image);
    // Into open images and files, first to last, with cancellable progress
    // for two or more targets; a target that fails asks whether to go on.
    void pasteSettingsToTargets(const QList<KsImageProxy>& targets);
    // The packet's metadata into each target's file (and open image),
    // passing over the Photoshop filter's image.
    void pasteMetadata(const KsXMP& packet, const QList<KsImageProxy>& targets);

    // --- Saving settings and rendering ---
    // How saving and rendering report a failure: in an error box (the
    // editor's commands), or by throwing its KsEx to a caller that collects
    // the failures of many images and lists them at the end (the browser's
    // batches).
    enum class Failures { ShowBox, Throw };
    // Stores the image's settings in its file or sidecar (a raw file that
    // is not a DNG always takes a sidecar, a DNG one only with the DNG
    // sidecar preference), then into its record's packet, clears the
    // modified flag, records the saved state and renders the browser's
    // preview (previewUpdated). A Photoshop filter image stores nothing and
    // gets no preview, but records its saved state. A failure is shown in a
    // box (or thrown) and leaves the image modified with its saved state as
    // it was.
    void saveSettings(const KsImageRef& image, KsStatus* status, Failures failures = Failures::ShowBox);
    // Prefetches the image at its output size and writes it through the
    // image writer; false when cancelled or failed (shown in a box, or
    // thrown). beginSave and finishSave bracket every call. The modified
    // flag stays.
    bool renderImage(const KsImageRef& image, KsStatus* status, Failures failures = Failures::ShowBox);
    // The image's output settings with what belongs to the image itself:
    // its developed size and whether its maker note was merged from a
    // sidecar. The render dialog and the batch start from these.
    static KsOutputSettings outputOf(const KsImageRef& image);
    // Asks for the output in the render dialog and renders; false when the
    // dialog was cancelled or the render failed.
    bool renderWithDialog(const KsImageRef& image, KsStatus* status);
    // Renders to the stored output, asking for one only when there is none.
    // With thrown failures a target in use throws its message too.
    bool renderToOutput(const KsImageRef& image, KsStatus* status, Failures failures = Failures::ShowBox);
    // True, after an error box naming the file, when the path is the file
    // of another open image or the image's own source.
    bool targetInUse(const KsImageRef& image, const QString& path);
    // The render dialog, made on first use without a parent, and its end.
    KsImageSaveDlg* renderDialog();
    void deleteRenderDialog();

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
    // --- Photoshop images, closing images, raw originals ---
    void beginSave();
    void finishSave();
    // The browser preview of the file at the path was rendered again.
    void previewUpdated(QString path);
    void imageClosing(KsImageRef image);
    void imageClosing(KsImageProxy proxy);
    void lastImageClosed();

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
    // --- Photoshop images, closing images, raw originals ---
    bool openFilterImage(KsPhotoshopSession* session, PhotoshopFilterServer* server, KsStatus* status);
    bool createFilterImage(const KsImageRef& image, KsStatus* status);
    void dropFilterImage(const KsImageRef& image);
    bool prefetchForSend(KsImagePrefetcher& prefetcher, const KsImageRef& image, KsStatus* status);
    int closeAnswer(const KsImageRef& image, bool showApplyToAll, bool& applyToAll, int& keptAnswer);
    static QString namedOriginal(const QString& path, const KsMetadata& metadata);
    static QString rawOriginalIn(const QString& folder, const QStringList& prefixes);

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

    // --- Settings clipboard ---
    // True to go on with the next target after a failure.
    static bool confirmNextTarget(const QString& message);
    KsXMP m_settingsClipboard;

    // --- Saving settings and rendering ---
    bool storeSettings(const KsImageRef& image, bool raw, Failures failures);
    void regeneratePreview(const KsImageRef& image, KsStatus* status);
    bool prefetchForRender(const KsImageRef& image, KsStatus* status);
    bool renderAndAnnounce(const KsImageRef& image, KsStatus* status, Failures failures);
    // Why the path may not be rendered to: the image's own source or the
    // file of another open image; empty when it may.
    QString targetInUseReason(const KsImageRef& image, const QString& path) const;
    static void destroyRenderDialog(KsImageSaveDlg* dialog);
    std::unique_ptr<KsImageSaveDlg, void (*)(KsImageSaveDlg*)> m_renderDialog{nullptr, &destroyRenderDialog};
};
