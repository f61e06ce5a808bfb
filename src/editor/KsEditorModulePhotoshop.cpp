// Sessions of the Photoshop plug-ins in the editor: the file-format
// plug-in's file is opened for editing and keeps its session until it is
// closed; the filter plug-in's pixels become an image that, when Photoshop
// shows no dialog, goes back at once.

#include "editor/KsEditorModule.h"

#include "app/KsMainWindow.h"
#include "browser/KsBrowserManager.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "editor/KsEditBrowser.h"
#include "image/document/KsImageProxy.h"
#include "image/document/KsPhotoshopSession.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <memory>

namespace {

// Written and read on the GUI thread only.
bool g_lastFilterRunWithoutGui = false;

// The message that the program has taken the request over. A failure to
// send it leaves the session as it is.
void sendStopBouncing(KsPhotoshopSession* session)
{
    try {
        session->runCommand(QStringList{QStringLiteral("stopBouncing")});
    } catch (const KsEx& error) {
        KsMessageLog::warning(QStringLiteral("Photoshop session: %1").arg(error.message()));
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Photoshop session: stopBouncing could not be sent"));
    }
}

// A connection that ended before its plug-in described an image is no
// session the user began: it goes to the message log, naming the
// plug-in's port, and the window stays as it is.
bool endedBeforeItBegan(KsPhotoshopSession* session, const char* kind)
{
    if (session->hasImageInfo() || session->isValid())
        return false;
    KsMessageLog::warning(QStringLiteral("Photoshop %1 connection from port %2 ended before its image came; nothing "
                                         "was opened.")
                              .arg(QLatin1String(kind))
                              .arg(session->peerPort()));
    return true;
}

// The path comes from a peer over the network: only an existing, readable
// regular file is opened (and later gets its XMP written beside it).
bool isOpenableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isReadable();
}

} // namespace

bool KsEditorModule::lastFilterRunWithoutGui()
{
    return g_lastFilterRunWithoutGui;
}

void KsEditorModule::setLastFilterRunWithoutGui(bool on)
{
    g_lastFilterRunWithoutGui = on;
}

void KsEditorModule::handlePSFileRequest(KsPhotoshopSession* session)
{
    std::unique_ptr<KsPhotoshopSession> owned(session);
    if (endedBeforeItBegan(session, "file"))
        return;
    if (KsMainWindow* window = mainWindow()) {
        window->selectModule(this);
        window->show();
        window->raiseWindow();
    }
    const QString path = session->imagePath();
    if (!isOpenableFile(path)) {
        session->cancelAndClose(true);
        KsMessageBox::showError(this, tr("Unable to retrieve file name from Photoshop"), tr("Error"));
        return;
    }
    m_editBrowser->confirmPendingAdjustment();
    KsStatusDlg progress(this);
    // The session now is the image's file job: a filter request without
    // image information after it runs with its dialog.
    setLastFilterRunWithoutGui(false);
    if (!takeFileJob(owned.release(), path, &progress))
        return;
    syncBrowserWith(path);
    sendStopBouncing(session);
}

// Opens the path for the file-format plug-in and gives the session to the
// image opened for this request's proxy, and to no other: after an open
// that failed quietly another image may be active, and Done would send its
// pixels. Without that image the session is deleted, which cancels the
// request with the plug-in.
bool KsEditorModule::takeFileJob(KsPhotoshopSession* session, const QString& path, KsStatus* status)
{
    std::unique_ptr<KsPhotoshopSession> job(session);
    KsImageManager* manager = KsImageManager::instance();
    QString failure;
    try {
        const KsImageProxy proxy = KsImageProxy::forPath(path, 1);
        manager->openImage(proxy, nullptr, status);
        const KsImageRef image = proxy.image();
        if (image && manager->indexOfImage(image) >= 0) {
            job->setImage(image.get());
            image->setFileJob(job.release());
            return true;
        }
        failure = QStringLiteral("the file was not opened");
    } catch (const KsEx& error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("unspecified error");
    }
    KsMessageLog::error(QStringLiteral("Photoshop file session for %1 cancelled: %2").arg(path, failure));
    return false;
}

void KsEditorModule::handlePSFilterRequest(KsPhotoshopSession* session)
{
    if (endedBeforeItBegan(session, "filter")) {
        delete session;
        return;
    }
    bool withoutGui = lastFilterRunWithoutGui();
    if (session->hasImageInfo()) {
        withoutGui = !session->showGui();
        setLastFilterRunWithoutGui(withoutGui);
        // Before the open's progress begins, so that a silent run shows
        // no progress window.
        ksPhotoshopSilent = withoutGui;
    }
    KsMainWindow* window = mainWindow();
    if (window && withoutGui) {
        if (!window->isMinimized())
            window->lowerWindow();
    } else if (window) {
        window->show();
        window->raiseWindow();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (window)
        window->selectModule(this);
    m_editBrowser->confirmPendingAdjustment();
    KsStatusDlg progress(this);
    KsImageManager* manager = KsImageManager::instance();
    // The image takes the session over, also when the open fails.
    if (!manager->openFromPhotoshop(session, &progress))
        return;
    sendStopBouncing(session);
    const KsImageRef image = manager->activeImage();
    if (image && image->filterJob() && !image->filterJob()->showGui())
        emit requestDeferredImageDone();
}
