/*
 * Lets tests drive the folder view's file operations without a person at the screen. SetUp
 * installs a modal answer function that turns each dialog into a ShownBox, stores it in m_boxes
 * and asks m_answer, or m_renamer for the rename dialog, whether to accept. A test opens a view,
 * selects paths, runs a command and then checks the boxes and the files. ImageCommandsFixture adds
 * a private data home and a configured tile cache for commands that work on images.
 */
#include "FileOpsSupport.h"

#include "browser/KsBrowserListingRequest.h"
#include "browser/KsFileListDlg.h"
#include "browser/KsFileOperations.h"
#include "browser/KsRenameDialog.h"
#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "io/KsFileUtils.h"
#include "raster/KsTileCache.h"
#include "widgets/KsDialog.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>

namespace {

QStringList rowsOf(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// Reads the texts according to the dialog's class. A dialog of another class keeps an empty kind
// and only its title, and still goes to m_answer.
ShownBox describe(QDialog* dialog)
{
    ShownBox box;
    box.title = dialog->windowTitle();
    if (auto* message = qobject_cast<KsMessageBox*>(dialog)) {
        box.kind = "message";
        box.message = message->message();
    } else if (auto* files = qobject_cast<KsFileListDlg*>(dialog)) {
        box.kind = "files";
        box.message = files->messageLabel()->text();
        box.lines = rowsOf(files->fileList());
    } else if (auto* list = qobject_cast<KsListBox*>(dialog)) {
        box.kind = "list";
        if (auto* label = list->findChild<QLabel*>())
            box.message = label->text();
        box.lines = rowsOf(list->list());
    } else if (qobject_cast<KsRenameDialog*>(dialog)) {
        box.kind = "rename";
    }
    return box;
}

} // namespace

void FileOpsFixture::SetUp()
{
    ThumbGridFixture::SetUp();
    startPool();
    m_answer = [](const ShownBox&, QDialog*) { return true; };
    // The function holds this, so TearDown has to remove it before the fixture goes away.
    KsDialog::setModalAnswer([this](QDialog* dialog) {
        const ShownBox box = describe(dialog);
        // The box is stored before it is answered, so refused boxes are recorded too.
        m_boxes << box;
        bool accept = false;
        // Without an m_renamer the rename dialog is cancelled.
        if (box.kind == "rename")
            accept = m_renamer && m_renamer(*qobject_cast<KsRenameDialog*>(dialog));
        else
            accept = m_answer(box, dialog);
        return accept ? int(KsDialog::Yes) : int(KsDialog::Cancel);
    });
}

void FileOpsFixture::TearDown()
{
    KsFileOperations::setTrashFunctions({}, {});
    KsThumbLayout::setRenameHook({});
    KsBrowserListingRequest::setCreatedTimeFunction({});
    ksSetSafeReplaceRename(nullptr);
    // Pending work finishes while the view still exists, and the answer function is removed only
    // after the view, so that a box opened in between still gets its answer.
    settle();
    m_view.reset();
    KsDialog::setModalAnswer(nullptr);
    ThumbGridFixture::TearDown();
}

QString FileOpsFixture::write(const QString& path, const QByteArray& bytes) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// The placeholder text tells a missing file from an empty one.
QByteArray FileOpsFixture::contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Events are processed here because listing and loading report back to this thread. The wait ends
// after ten seconds even if work is still pending. The reference holds until the next openView or
// TearDown, which destroy the view.
FileOpsView& FileOpsFixture::openView(const QString& folder)
{
    m_view = std::make_unique<FileOpsView>();
    m_view->show();
    setCanvasSize(*m_view, 600, 400);
    m_view->setFolderPath(folder);
    QElapsedTimer clock;
    clock.start();
    while ((m_view->isListingPending() || m_view->isLoadPending()) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    return *m_view;
}

// Needs a view from openView. With an empty list the context item stays as it was, and the isEmpty
// test guards first(), which requires an element.
void FileOpsFixture::select(const QStringList& paths)
{
    m_view->selectPaths(paths);
    settle();
    for (int i = 0; i < m_view->itemCount(); ++i) {
        if (!paths.isEmpty() && m_view->itemAt(i)->path() == paths.first())
            m_view->setContextItemIndex(i);
    }
}

QStringList FileOpsFixture::itemPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_view->itemCount(); ++i)
        paths << m_view->itemAt(i)->path();
    return paths;
}

// Searches title and message, case-sensitively, but not the lines of a list.
QList<ShownBox> FileOpsFixture::boxesWith(const QString& text) const
{
    QList<ShownBox> found;
    for (const ShownBox& box : m_boxes) {
        if (box.title.contains(text) || box.message.contains(text))
            found << box;
    }
    return found;
}

// Every event posted so far is delivered, and those that their handlers
// post in turn, twenty rounds deep; nothing here waits for other threads.
void FileOpsFixture::settleEvents()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void ImageCommandsFixture::SetUp()
{
    FileOpsFixture::SetUp();
    m_oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    // The tile cache belongs to the process, so it is configured only while its size is 0, and
    // later tests reuse it. The cast makes the shift a 64-bit one.
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(192) << 20, 524288);
}

void ImageCommandsFixture::TearDown()
{
    // If the variable was not set before, it becomes empty, which the XDG rules treat like unset.
    qputenv("XDG_DATA_HOME", m_oldData);
    FileOpsFixture::TearDown();
}
