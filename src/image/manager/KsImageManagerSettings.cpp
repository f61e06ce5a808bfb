/*
 * Copies chosen settings groups into m_settingsClipboard and pastes them, or a separate metadata
 * packet, to images. Both copy functions let a dialog pick the groups first, and the settings
 * pastes read whatever the last copy left. The two list functions work alike: each target is
 * announced through TargetProgress, its work runs inside runForTarget, and a failure asks the user
 * whether to go on. Settings go to an open target through its image and to a closed one through
 * its file, while metadata is written to the file in both cases.
 */
#include "image/manager/KsImageManager.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsSettingsChooser.h"
#include "numerics/KsXmpToolkit.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <functional>

namespace {

const char* const kCopyDialogGroup = "settings_copy_dlg";

QString copyTitle()
{
    return KsImageManager::tr("Choose settings to copy");
}

void showNoTargets()
{
    KsMessageBox::showError(nullptr, KsImageManager::tr("You must select one or more target images."),
                            KsMessageBox::tr("Error"));
}

// Progress over the targets only when there are two or more; one target
// shows none.
class TargetProgress
{
public:
    explicit TargetProgress(int count)
    {
        if (count < 2)
            return;
        m_dialog.reset(new KsStatusDlg);
        m_dialog->begin(0, count, true);
    }
    // Runs on every way out of the target loop, so a break after a cancel also ends the dialog.
    ~TargetProgress()
    {
        if (m_dialog)
            m_dialog->end();
    }
    // Shows the target; false once the run was cancelled.
    bool show(int index, const QString& message)
    {
        if (!m_dialog)
            return true;
        m_dialog->showProgress(index, message);
        return !m_dialog->isCancelled();
    }

private:
    // Null for fewer than two targets; show then lets the loop go on, as there is nothing to
    // cancel.
    std::unique_ptr<KsStatusDlg> m_dialog;
};

// Runs the work for one target; a failure is shown as "<failure text>:
// <message>" and the answer says whether to go on. The texts are rich
// text, so the path and message are escaped.
bool runForTarget(const std::function<void()>& work, const QString& failureText, const QString& path,
                  const std::function<bool(const QString&)>& confirm)
{
    try {
        work();
        return true;
    } catch (const KsEx& error) {
        // Both texts go into one arg call, which fills %1 and %2 in a single pass. With chained
        // calls, a file named 'a%2.dng' would get the message inserted into its name.
        return confirm(failureText.arg(path.toHtmlEscaped(), error.message().toHtmlEscaped()));
    } catch (...) {
        return confirm(failureText.arg(path.toHtmlEscaped(), KsImageManager::tr("Unspecified error.")));
    }
}

} // namespace

void KsImageManager::copySettings(const KsImageRef& image)
{
    if (!image)
        return;
    const KsSettingsGroups mask =
        KsSettingsGroups::fromBits(ksChooseSettingsForImage(copyTitle(), image, QLatin1String(kCopyDialogGroup)));
    if (mask.isEmpty())
        return;
    // Taken only after the dialog has closed, so the image is not locked while the user chooses.
    KsReadLocker locker(image->lock());
    image->copySettingsToPacket(m_settingsClipboard, mask, locker);
}

// Catches nothing, unlike the list functions: an exception from the load reaches the caller, and
// the clipboard keeps its earlier content.
void KsImageManager::copySettingsFromFile(const QString& path)
{
    KsMetadata record;
    record.load(path, 0);
    const KsSettingsGroups mask =
        KsSettingsGroups::fromBits(ksChooseSettingsForFile(copyTitle(), record, QLatin1String(kCopyDialogGroup)));
    if (mask.isEmpty())
        return;
    KsImage::copySettingsFromMetadata(record, m_settingsClipboard, mask);
}

bool KsImageManager::haveCopiedSettings() const
{
    bool have = false;
    // The return value tells whether the flag could be read and have tells its value; both must be
    // true.
    return m_settingsClipboard.getBool(kXmpNsSv, "HaveSettings", have) && have;
}

void KsImageManager::pasteSettings(const KsImageRef& image)
{
    image->pasteSettings(m_settingsClipboard);
}

bool KsImageManager::confirmNextTarget(const QString& message)
{
    return KsMessageBox::confirm(nullptr, message, tr("OK"), tr("Cancel"));
}

void KsImageManager::pasteSettingsToTargets(const QList<KsImageProxy>& targets)
{
    if (targets.isEmpty()) {
        showNoTargets();
        return;
    }
    TargetProgress progress(targets.size());
    // If the second of three targets fails, OK goes on to the third; Cancel leaves the third
    // untouched, and the first keeps its paste.
    for (int i = 0; i < targets.size(); ++i) {
        const KsImageProxy& target = targets.at(i);
        if (target.isNull())
            continue;
        const QString path = target.filePath();
        if (!progress.show(i, tr("Pasting settings to %1").arg(ksFileNameOf(path))))
            break;
        const auto paste = [this, &target, &path] {
            const KsImageRef image = target.image();
            if (image)
                image->pasteSettings(m_settingsClipboard);
            else
                KsImage::pasteSettingsToFile(m_settingsClipboard, path, target.photoshopMode());
        };
        if (!runForTarget(paste, tr("Paste failed for target '%1': %2"), path, &confirmNextTarget))
            break;
    }
}

void KsImageManager::pasteMetadata(const KsXMP& packet, const QList<KsImageProxy>& targets)
{
    if (targets.isEmpty()) {
        showNoTargets();
        return;
    }
    TargetProgress progress(targets.size());
    for (int i = 0; i < targets.size(); ++i) {
        const KsImageProxy& target = targets.at(i);
        const QString path = target.filePath();
        if (!progress.show(i, tr("Pasting metadata to %1").arg(ksFileNameOf(path))))
            break;
        if (target.isNull())
            continue;
        const KsImageRef image = target.image();
        // The filter's image names no file of its own and goes back to
        // Photoshop as it is.
        if ((image && image->photoshopMode() == 2) || target.photoshopMode() == 2)
            continue;
        const auto update = [&packet, &image, &path] {
            // The write lock covers only the change to the open image and is released before the
            // file is written.
            if (image) {
                KsWriteLocker locker(image->lock());
                image->pasteMetadata(packet, locker);
            }
            KsImage::writeMetadataToFile(packet, path);
            // Reached only if the write did not throw, so the browser's properties are dropped
            // once the file has been updated.
            ksBrowserRemoveProperties(path);
        };
        if (!runForTarget(update, tr("Metadata update failed for target '%1': %2"), path, &confirmNextTarget))
            break;
    }
}
