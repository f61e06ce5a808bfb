/*
 * Wires checkable actions to the browser manager in both directions. A click fires an action's
 * triggered signal, whose handler passes the new check state to the manager; the manager's change
 * signals come back over queued connections to the setShow slots, which update the check mark
 * quietly. That return path cannot start another round, because the handlers listen to triggered
 * and setChecked does not emit it.
 */
#include "browser/KsThumbOptsBtn.h"

#include "browser/KsBrowserManager.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QSignalBlocker>

namespace {

// Sets the check mark with the action's signals held back, so code listening to toggled on an
// action taken from a public getter hears nothing. The blocker restores the earlier blocking state
// when it goes out of scope.
void setCheckedQuietly(QAction* action, bool state)
{
    const QSignalBlocker blocker(action);
    action->setChecked(state);
}

} // namespace

// The actions can be made in the initialiser list because makeAction uses no member, only the
// already constructed base class as parent and receiver.
KsThumbOptsBtn::KsThumbOptsBtn(const QString& text, QWidget* parent)
    : KsPushButton(text, parent)
    , m_rawPlusJPEG(makeAction(tr("Show RAW+JPEG shot pair as one thumbnail"), &KsThumbOptsBtn::triggerRawPlusJPEG))
    , m_sidecars(makeAction(tr("Show sidecars"), &KsThumbOptsBtn::triggerSidecars))
    , m_indicators(makeAction(tr("Show indicators"), &KsThumbOptsBtn::triggerIndicators))
    , m_fileNames(makeAction(tr("Show file names if they fit"), &KsThumbOptsBtn::triggerFileNames))
    , m_fileExtensions(makeAction(tr("Show file extensions"), &KsThumbOptsBtn::triggerFileExtensions))
    , m_unsupportedImages(makeAction(tr("Show unsupported images"), &KsThumbOptsBtn::triggerUnsupportedImages))
    , m_frames(makeAction(tr("Show frames"), &KsThumbOptsBtn::triggerFrames))
    , m_menu(new KsMenu(this))
{
    setToolTip(tr("Change thumbnail viewing options"));
    // This list sets the order in the menu, which is independent of the order of the members.
    for (QAction* action : {m_rawPlusJPEG, m_frames, m_indicators, m_fileNames, m_fileExtensions, m_unsupportedImages})
        m_menu->addAction(action);
    setPopupMenu(m_menu);
    setMenuOnHover(false);

    KsBrowserManager* manager = KsBrowserManager::instance();
    // Queued delivery runs the slots from the event loop, not inside the manager's emit, and in
    // the order of emission, so after several quick toggles the last announced state stands.
    connect(manager, &KsBrowserManager::showRawPlusJPEGChanged, this, &KsThumbOptsBtn::setShowRawPlusJPEG,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showSidecarsChanged, this, &KsThumbOptsBtn::setShowSidecars,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showUnsupportedImagesChanged, this, &KsThumbOptsBtn::setShowUnsupportedImages,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showIndicatorsChanged, this, &KsThumbOptsBtn::setShowIndicators,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showFileNamesChanged, this, &KsThumbOptsBtn::setShowFileNames,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showFileExtensionsChanged, this, &KsThumbOptsBtn::setShowFileExtensions,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showFramesChanged, this, &KsThumbOptsBtn::setShowFrames,
            Qt::QueuedConnection);
}

KsThumbOptsBtn::~KsThumbOptsBtn() = default;

// Connects the handler to triggered, not toggled: a click or an explicit trigger() emits it, a
// programmatic setChecked does not. The button owns the action, which starts unchecked.
QAction* KsThumbOptsBtn::makeAction(const QString& text, void (KsThumbOptsBtn::*trigger)())
{
    auto* action = new QAction(text, this);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, trigger);
    return action;
}

void KsThumbOptsBtn::setShowRawPlusJPEG(bool state)
{
    setCheckedQuietly(m_rawPlusJPEG, state);
}

void KsThumbOptsBtn::setShowSidecars(bool state)
{
    setCheckedQuietly(m_sidecars, state);
}

void KsThumbOptsBtn::setShowUnsupportedImages(bool state)
{
    setCheckedQuietly(m_unsupportedImages, state);
}

void KsThumbOptsBtn::setShowIndicators(bool state)
{
    setCheckedQuietly(m_indicators, state);
}

void KsThumbOptsBtn::setShowFileNames(bool state)
{
    setCheckedQuietly(m_fileNames, state);
}

void KsThumbOptsBtn::setShowFileExtensions(bool state)
{
    setCheckedQuietly(m_fileExtensions, state);
}

void KsThumbOptsBtn::setShowFrames(bool state)
{
    setCheckedQuietly(m_frames, state);
}

void KsThumbOptsBtn::triggerRawPlusJPEG()
{
    // A checkable action flips its state before it emits triggered, so isChecked() is already the
    // new value: a click on an unchecked entry sends true.
    KsBrowserManager::instance()->setShowRawPlusJPEG(m_rawPlusJPEG->isChecked());
}

void KsThumbOptsBtn::triggerSidecars()
{
    KsBrowserManager::instance()->setShowSidecars(m_sidecars->isChecked());
}

void KsThumbOptsBtn::triggerIndicators()
{
    KsBrowserManager::instance()->setShowIndicators(m_indicators->isChecked());
}

void KsThumbOptsBtn::triggerFileNames()
{
    KsBrowserManager::instance()->setShowFileNames(m_fileNames->isChecked());
}

void KsThumbOptsBtn::triggerFileExtensions()
{
    KsBrowserManager::instance()->setShowFileExtensions(m_fileExtensions->isChecked());
}

void KsThumbOptsBtn::triggerUnsupportedImages()
{
    KsBrowserManager::instance()->setShowUnsupportedImages(m_unsupportedImages->isChecked());
}

void KsThumbOptsBtn::triggerFrames()
{
    KsBrowserManager::instance()->setShowFrames(m_frames->isChecked());
}
