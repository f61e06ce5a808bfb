/*
 * Drives a panel's two render buttons and option menu without rendering anything itself: clicks
 * are passed on as signals. The output settings live in the image's metadata record; the
 * configuration methods hand a copy to the save dialog and write the copy back. After that, and
 * after a save reported by the image manager, updateRenderLbl derives the render button's checked
 * state and tool tip from the target path. An event filter on the buttons and the panel opens the
 * menu.
 */
#include "editor/KsQuickRenderControl.h"

#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "image/dialogs/KsImageSaveDlg.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewportRaster.h"
#include "numerics/KsRational.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>

namespace {

const char* const kConfirmOverwriteKey = "render_opts/confirm_overwrite";
const char* const kUpdateXmpKey = "render_opts/update_xmp";
const char* const kCloseAfterKey = "render_opts/do_close";
const char* const kDialogName = "render_config_dlg";

} // namespace

KsQuickRenderControl::KsQuickRenderControl(QWidget* panel)
    : QObject(panel)
    , m_panel(panel)
    , m_renderBtn(new KsIconButton(QStringLiteral(":images/render.png"), QStringLiteral(":images/render_overwrite.png"),
                                   ksScaled(16), panel))
    , m_renderAsBtn(new KsIconButton(QStringLiteral(":images/render_as.png"), ksScaled(16), panel))
    , m_menu(new KsMenu(panel))
{
    m_renderBtn->setObjectName(QStringLiteral("render_btn"));
    m_renderBtn->setCheckable(true);
    m_renderBtn->setChecked(false);
    m_renderBtn->setUncheckedToolTip(tr("Render to JPEG/TIFF (no dialog). SHIFT-CLICK to configure"));
    m_renderBtn->setCheckedToolTip(tr("Render to JPEG/TIFF (no dialog)"));
    m_renderBtn->hide();
    m_renderBtn->installEventFilter(this);
    // Key presses reach the panel, not the button, which takes no focus.
    panel->installEventFilter(this);
    connect(m_renderBtn, &QAbstractButton::clicked, this, &KsQuickRenderControl::quickRender);

    m_renderAsBtn->setObjectName(QStringLiteral("edit_icon_btn"));
    m_renderAsBtn->setToolTip(tr("Render to new JPEG/TIFF (show dialog)"));
    m_renderAsBtn->hide();
    m_renderAsBtn->installEventFilter(this);
    connect(m_renderAsBtn, &QAbstractButton::clicked, this, &KsQuickRenderControl::renderAs);

    connect(m_menu->addAction(tr("Configure naming and format")), &QAction::triggered, this,
            &KsQuickRenderControl::quickRenderConfig);
    connect(m_menu->addAction(tr("Re-apply naming template")), &QAction::triggered, this,
            &KsQuickRenderControl::quickRenderForceUpdate);
    m_confirmOverwrite = addOption(tr("Confirm overwrite"), kConfirmOverwriteKey, true);
    m_updateXmp = addOption(tr("Update XMP/thumb/preview after render"), kUpdateXmpKey, false);
    m_closeAfter = addOption(tr("Close after render"), kCloseAfterKey, false);

    // A finished save may have created the target file, so the button is brought up to date again.
    // The link is made only if the manager exists by now.
    if (KsImageManager* manager = KsImageManager::instance())
        connect(manager, &KsImageManager::finishSave, this, &KsQuickRenderControl::updateRenderLbl);
}

KsQuickRenderControl::~KsQuickRenderControl() = default;

QAction* KsQuickRenderControl::addOption(const QString& text, const char* key, bool byDefault)
{
    QAction* action = m_menu->addAction(text);
    action->setCheckable(true);
    // Set before the signal is connected: a toggle at this point would run renderOptsChanged,
    // which reads all three option actions while some are not created yet.
    action->setChecked(QSettings().value(QLatin1String(key), byDefault).toBool());
    connect(action, &QAction::toggled, this, &KsQuickRenderControl::renderOptsChanged);
    return action;
}

// Only swaps the image; the button keeps its state and tool tip until updateRenderLbl runs.
void KsQuickRenderControl::setImage(const KsImageRef& image)
{
    m_image = image;
}

void KsQuickRenderControl::quickRender()
{
    // The click has just toggled the checkable button, so its state is derived from the target
    // file again before the render is requested.
    updateRenderLbl();
    emit requestQuickRender();
}

void KsQuickRenderControl::renderAs()
{
    emit requestRenderAs();
}

void KsQuickRenderControl::renderOptsChanged()
{
    QSettings settings;
    settings.setValue(QLatin1String(kConfirmOverwriteKey), m_confirmOverwrite->isChecked());
    settings.setValue(QLatin1String(kUpdateXmpKey), m_updateXmp->isChecked());
    settings.setValue(QLatin1String(kCloseAfterKey), m_closeAfter->isChecked());
}

// Gives the path on the first line and the details on the second. The bit depth appears for tif
// and tiff in any letter case: a TIFF target with 16 bits adds "16 bit", a jpg target adds
// nothing. A null profile leaves its field blank.
QString KsQuickRenderControl::toolTipFor(const KsOutputSettings& settings, bool exists) const
{
    const KsRational ratio(static_cast<double>(settings.sizeFraction));
    QString text = tr("Quick Render to ") + settings.outputPath;
    text += QStringLiteral("\n    ");
    text += exists ? tr("OVERWRITE,  ") : tr("NEW,  ");
    text += QStringLiteral("%1:%2,  ").arg(ratio.num()).arg(ratio.den());
    text += QStringLiteral("%1,  ").arg(settings.profile ? settings.profile->description() : QString());
    const QString suffix = settings.outputSuffix.toLower();
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        text += tr("%1 bit,  ").arg(settings.bitDepth);
    text += QStringLiteral("%1  ").arg(settings.embedSettings ? tr("Settings") : tr("No settings"));
    text += tr("      [RIGHT-CLICK or CONTROL-CLICK to configure]");
    return text;
}

void KsQuickRenderControl::updateRenderLbl()
{
    if (!m_image) {
        m_renderBtn->setUncheckedToolTip(tr("[No active image]"));
        m_renderBtn->setCheckedToolTip(tr("[No active image]"));
        return;
    }
    const KsOutputSettings& settings = m_image->metadataRecord().output;
    // An empty path counts as no file, so an image without a target gets the NEW text and an
    // unchecked button.
    const bool exists = !settings.outputPath.isEmpty() && QFileInfo::exists(settings.outputPath);
    m_renderBtn->setChecked(exists);
    const QString text = toolTipFor(settings, exists);
    m_renderBtn->setUncheckedToolTip(text);
    m_renderBtn->setCheckedToolTip(text);
}

// Requires an image, which the callers check for. The settings passed in are overwritten from the
// record first, and storing the result in the record is left to the caller.
bool KsQuickRenderControl::runConfigDialog(int mode, KsOutputSettings& settings)
{
    settings = m_image->metadataRecord().output;
    {
        // The block ends the read lock before the dialog runs, so writers to the image are not
        // held up while it is open.
        KsReadLocker lock(m_image->lock());
        // Without a raster the width and height from the record stay.
        if (KsViewportRaster* raster = m_image->viewportRaster()) {
            settings.width = raster->levelWidth(0);
            settings.height = raster->levelHeight(0);
        }
        const KsMakernote& makernote = m_image->metadataRecord().makernote();
        settings.hasMakernote = makernote.hasData() && makernote.isMerged;
    }
    // Created on first use and then shared by all three modes, with the panel as parent.
    if (!m_configDlg)
        m_configDlg = new KsImageSaveDlg(m_panel);
    return m_configDlg->runDialog(m_panel, settings, QLatin1String(kDialogName), mode);
}

void KsQuickRenderControl::quickRenderConfig()
{
    if (!m_image)
        return;
    KsOutputSettings settings;
    if (!runConfigDialog(1, settings))
        return;
    m_image->metadataRecord().output = settings;
    updateRenderLbl();
}

void KsQuickRenderControl::quickRenderCalcDefault()
{
    if (!m_image)
        return;
    KsOutputSettings settings;
    runConfigDialog(2, settings);
    // A target the user configured stays: the derived default replaces
    // only an image that has none yet.
    if (m_image->metadataRecord().output.outputPath.isEmpty())
        m_image->metadataRecord().output = settings;
    updateRenderLbl();
}

// Replaces the stored settings even when they already have a target path, which
// quickRenderCalcDefault would keep, and does not consult the dialog's result.
void KsQuickRenderControl::quickRenderForceUpdate()
{
    if (!m_image)
        return;
    KsOutputSettings settings;
    runConfigDialog(3, settings);
    m_image->metadataRecord().output = settings;
    updateRenderLbl();
}

// The signal goes out before the popup, so a directly connected receiver can act before the menu
// shows at the button's lower left corner.
void KsQuickRenderControl::popupMenu()
{
    emit menuAboutToOpen();
    m_menu->popup(m_renderBtn->mapToGlobal(m_renderBtn->rect().bottomLeft()));
}

// Returning true swallows the event, so a Control-click opens the menu without also starting a
// render. Presses on the other button and keys not handled here go on to the base class.
bool KsQuickRenderControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == m_renderBtn) {
        auto* press = static_cast<QMouseEvent*>(event);
        // A Control-click opens the menu too, as the tool tip promises.
        const bool controlClick =
            press->button() == Qt::LeftButton && (press->modifiers() & Qt::ControlModifier);
        if (press->button() == Qt::RightButton || controlClick) {
            popupMenu();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && m_altMenu && m_renderBtn->underMouse()) {
        // Reached only while m_altMenu is set and the mouse is over the render button, so Alt
        // keeps its usual effect elsewhere.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            popupMenu();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
