// The adjustment tree's filter page: opening a filter for adjustment in
// its filter panel, the page's buttons, and ending the adjustment with
// done, cancel or the user's answer when another image is activated.

#include "editor/KsEditBrowser.h"

#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsAdjustmentSession.h"
#include "editor/KsCaptureText.h"
#include "editor/KsEditorModule.h"
#include "editor/KsEditorTool.h"
#include "editor/KsFilterPanel.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"
#include "processing/stages/KsStageTable.h"
#include "raster/KsRaster.h"
#include "widgets/KsHPane.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTitleBar.h"
#include "widgets/KsVPane.h"
#include "widgets/KsVPaneGroup.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidgetItem>

#include <memory>

// --- The page ------------------------------------------------------------------------

void KsEditBrowser::buildFilterPage()
{
    // The page is stacked as title pane, button pane and a filler that expands. adjustSettings()
    // inserts the filter panel at index 1, between the first two, so a widget added ahead of the
    // button pane would call for a different index there.
    m_filterPage = new KsVPaneGroup;

    auto* titlePane = new KsVPane;
    titlePane->setObjectName(QStringLiteral("title_pane"));
    titlePane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_filterTitle = new KsTitleBar(tr("[No filter]"));
    m_filterTitle->setObjectName(QStringLiteral("filter_title"));
    m_filterSubtitle = new QLabel;
    m_filterTitle->addRightStretch();
    m_filterTitle->addRightWidget(m_filterSubtitle);
    titlePane->addWidget(m_filterTitle);
    m_filterPage->addWidget(titlePane);

    auto iconButton = [](const char* path, const char* tip) {
        auto* button = new KsIconButton(QLatin1String(path), ksScaled(16));
        button->setToolTip(tr(tip));
        return button;
    };
    m_filterHelpButton = new KsPushButton(tr("Help"));
    m_filterHelpButton->setToolTip(tr("Show documentation for this filter"));
    m_filterBeforeAfterButton = iconButton(":images/before_after2.png", "CLICK AND HOLD: Show last-applied settings");
    m_filterRevertButton = iconButton(
        ":images/revert.png", "SINGLE-CLICK: Revert to last applied settings; DOUBLE-CLICK: Reset to defaults");
    m_filterApplyButton =
        iconButton(":images/apply.png", "Commit settings and update revert state without closing");
    m_filterCancelButton = new KsPushButton(tr("Cancel"));
    m_filterCancelButton->setToolTip(tr("Close without applying changes"));
    // Although labelled "Apply", this button also closes the page; the icon button above commits
    // and stays open.
    m_filterDoneButton = new KsPushButton(tr("Apply"));
    m_filterDoneButton->setToolTip(tr("Commit changes and close"));

    connect(m_filterHelpButton, &QAbstractButton::clicked, this, &KsEditBrowser::showFilterHelp);
    // Press and release run the same slot because a second swap undoes the first: the press brings
    // the before settings in, the release puts the edited ones back.
    connect(m_filterBeforeAfterButton, &QAbstractButton::pressed, this, &KsEditBrowser::onFilterDialogBeforeAfter);
    connect(m_filterBeforeAfterButton, &QAbstractButton::released, this, &KsEditBrowser::onFilterDialogBeforeAfter);
    // Revert acts on the press, so a double click has already reverted once by the time
    // doubleClicked starts the reset.
    connect(m_filterRevertButton, &QAbstractButton::pressed, this, &KsEditBrowser::onFilterDialogRevert);
    connect(m_filterRevertButton, &KsIconButton::doubleClicked, this, &KsEditBrowser::onFilterDialogReset);
    connect(m_filterApplyButton, &QAbstractButton::clicked, this, &KsEditBrowser::filterApplyClicked);
    connect(m_filterCancelButton, &QAbstractButton::clicked, this, &KsEditBrowser::filterCancelClicked);
    connect(m_filterDoneButton, &QAbstractButton::clicked, this, &KsEditBrowser::filterDoneClicked);

    auto* buttonPane = new KsHPane;
    buttonPane->setObjectName(QStringLiteral("btn_pane"));
    buttonPane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    buttonPane->addSpacing(ksScaled(10));
    buttonPane->addWidget(m_filterHelpButton);
    buttonPane->addStretch();
    buttonPane->addWidget(m_filterBeforeAfterButton, 0, Qt::AlignVCenter);
    buttonPane->addStretch();
    buttonPane->addWidget(m_filterRevertButton, 0, Qt::AlignVCenter);
    buttonPane->addWidget(m_filterApplyButton, 0, Qt::AlignVCenter);
    buttonPane->addStretch();
    buttonPane->addWidget(m_filterCancelButton);
    buttonPane->addWidget(m_filterDoneButton);
    buttonPane->addSpacing(ksScaled(10));
    m_filterPage->addWidget(buttonPane);

    auto* rest = new KsHPane;
    rest->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_filterPage->addWidget(rest);
}

QString KsEditBrowser::filterSubtitleText(const QString& filterName, const KsMetadata& metadata)
{
    // The names compared are the table's keys, not the translated titles, so the choice does not
    // depend on the interface language.
    if (filterName == QLatin1String("NoiseReduction")) {
        const auto& iso = metadata.exif.ISOSpeedRatings;
        // %L1 formats the number for the locale: 12800 reads "ISO 12,800" in US English. Without a
        // speed in the metadata the subtitle stays empty.
        return iso.isSet() ? tr("ISO %L1").arg(iso.value.speed1) : QString();
    }
    if (filterName == QLatin1String("ToneCurve")) {
        const QString gap = QStringLiteral("  ");
        return ksApertureText(metadata) + gap + ksShutterText(metadata) + gap + ksExposureCompText(metadata) + gap
            + ksIsoText(metadata);
    }
    static const QStringList lensFilters = {QStringLiteral("RawCA"), QStringLiteral("NonRawCA"),
                                            QStringLiteral("Vignetting"), QStringLiteral("LensCorrection")};
    if (lensFilters.contains(filterName))
        return ksLensSubtitle(metadata);
    return QString();
}

KsEditorModule* KsEditBrowser::editorModule() const
{
    // The result is null without an application object, without the module, or when the module has
    // another type, so callers have to test it.
    KsApplication* application = KsApplication::instance();
    return application ? qobject_cast<KsEditorModule*>(application->findModule(QStringLiteral("EditorModuleID")))
                       : nullptr;
}

// --- Starting --------------------------------------------------------------------------

void KsEditBrowser::adjustSettings(QTreeWidgetItem* item)
{
    // A set m_filterPanel marks a running adjustment; no second one can start until
    // finishFilterAdjustment() clears it.
    if (!item || !m_image || m_filterPanel)
        return;
    FilterInfo* info = filterInfo(item);
    m_adjustName = info ? info->name : QString();
    if (item->checkState(1) == Qt::Unchecked) {
        // A failed activation of the click may have left rendering off.
        resumeRendering();
        return;
    }
    if (!info) {
        KsMessageBox::showError(this, tr("Unable to locate filter information for selected item"), tr("Error"));
        return;
    }
    const KsImageRef image = m_image;
    KsRaster* raster = nullptr;
    {
        // Only the lookup needs the lock, which is released before a message box can open and
        // before the session begins.
        KsReadLocker locker(image->lock());
        raster = rasterForItem(item, locker);
    }
    if (!raster) {
        KsMessageBox::showError(this, tr("Unable to locate filter for selected item"), tr("Error"));
        return;
    }

    // The unique_ptr deletes the panel if begin() or the setFilter() call inside it throws.
    // m_filterPanel is set only once begin() has returned, so a failed start does not count as a
    // running adjustment.
    auto panel = std::make_unique<KsFilterPanel>();
    m_adjustViewer = m_viewerGrid ? m_viewerGrid->activeViewer() : nullptr;
    KsViewport* viewport = m_adjustViewer ? m_adjustViewer->viewport() : nullptr;
    try {
        m_session->begin(image, raster, info->instance, viewport,
                         [&] { panel->setFilter(raster, info->instance, image, m_adjustViewer); });
    } catch (const KsEx& error) {
        m_adjustViewer = nullptr;
        KsMessageBox::showError(this, error, tr("Error"));
        return;
    }
    m_filterPanel = panel.release();

    // A row without a stage entry gets the button disabled.
    m_filterBeforeAfterButton->setEnabled(info->stage && info->stage->beforeAfter);
    m_helpPage = info->helpPage;
    m_filterTitle->setTitle(item->text(0));
    m_filterSubtitle->setText(filterSubtitleText(info->name, image->metadataRecord()));

    KsFilterPanel* shown = m_filterPanel;
    // Index 1 is the slot between title and buttons. Inserting the widget also makes it a child of
    // the page, which takes over the ownership released above.
    m_filterPage->boxLayout()->insertWidget(1, shown);
    m_pages->setCurrentWidget(m_filterPage);
    // The order runs from the outermost widget inwards, because Qt does not enable a child while
    // its parent is disabled. This keeps the page usable while the rest of the editor is locked.
    m_pages->setEnabled(true);
    m_filterPage->setEnabled(true);
    shown->setEnabled(true);
    // Installed for the length of the adjustment only, so that Escape, Return and the revert keys
    // work wherever the focus is.
    qApp->installEventFilter(this);

    // The view is saved even when it is not changed, since the end of the adjustment restores it
    // without asking. With a fit zoom of 0.25, a view at 1.0 is saved and then fitted, while one
    // at 0.2 is saved and left alone.
    if (viewport && info->stage && info->stage->zoomToFitOnEdit) {
        const KsViewport::View now = viewport->view();
        m_savedZoom = now.zoom;
        m_savedOrigin = now.origin;
        if (m_savedZoom > viewport->fitZoom())
            m_adjustViewer->zoomFit();
    }
    shown->exec();
    m_session->opened();
    emit beginFilterAdjustment();
}

// --- Ending ----------------------------------------------------------------------------

void KsEditBrowser::finishFilterAdjustment(bool revert)
{
    // The local pointer is still needed after m_filterPanel is cleared, to take the panel off the
    // page and delete it.
    KsFilterPanel* panel = m_filterPanel;
    if (!panel)
        return;
    // Removed first, so that keys arriving during the teardown can no longer trigger the page's
    // actions through the filter.
    qApp->removeEventFilter(this);
    panel->finish();

    // The tool's end makes its control write the parameter, before the
    // settings are put back; the view is given back after the lock: the
    // viewport's lock comes before the image's, and the origin is clamped
    // to the final size.
    KsRasterViewer* viewer = m_adjustViewer;
    KsRaster* raster = m_session->raster();
    // Worked out before finish() runs, so that the callback need not ask the session for its
    // raster while it is ending.
    const bool zoomed = raster && ksStageClassHas(raster->className(), &KsStageRow::zoomToFitOnEdit);
    auto releaseTools = [viewer] {
        if (viewer)
            viewer->setTool(nullptr);
    };
    auto restoreView = [this, viewer, zoomed] {
        if (viewer && zoomed)
            viewer->setZoomAndOrigin(m_savedZoom, m_savedOrigin);
    };
    // An error is shown and the teardown then goes on, so the page closes either way.
    try {
        m_session->finish(revert, releaseTools, restoreView);
    } catch (const KsEx& error) {
        KsMessageBox::showError(this, error, tr("Error"));
    }

    // From here on the slots that test m_filterPanel treat the adjustment as over.
    m_filterPanel = nullptr;
    m_adjustViewer = nullptr;
    // removeWidget() only takes the panel out of the layout and leaves it a child of the page, so
    // it has to be hidden until the deferred deletion.
    m_filterPage->boxLayout()->removeWidget(panel);
    panel->hide();
    m_pages->setCurrentWidget(m_treePage);
    // Later: a key or click of one of its children may be what ends it.
    panel->deleteLater();
}

void KsEditBrowser::acceptAdjustment()
{
    // Held locally because m_image may change while the adjustment ends and the signal's receivers
    // run; the preview is then still dropped on the edited image.
    const KsImageRef image = m_image;
    image->setModified(true);
    finishFilterAdjustment(false);
    emit endFilterAdjustment();
    image->setPreview(QImage(), true);
}

void KsEditBrowser::discardAdjustment()
{
    // The settings are put back before the stage is switched off. Clicking the name of an unticked
    // filter and then pressing Escape thus leaves it unticked.
    finishFilterAdjustment(true);
    if (!m_wasActive)
        deactivateItem(findItem(m_adjustName));
    emit endFilterAdjustment();
}

void KsEditBrowser::filterDoneClicked()
{
    // The panel is gone once an adjustment has ended, so a repeated click, or a Return right
    // behind it, cannot accept twice. The other three ending slots make the same test.
    if (m_image && m_filterPanel)
        acceptAdjustment();
}

void KsEditBrowser::onFilterDialogFinished()
{
    if (m_image && m_filterPanel)
        acceptAdjustment();
}

void KsEditBrowser::filterCancelClicked()
{
    if (m_image && m_filterPanel)
        discardAdjustment();
}

void KsEditBrowser::onFilterDialogCancelled()
{
    if (m_image && m_filterPanel)
        discardAdjustment();
}

void KsEditBrowser::confirmPendingAdjustment()
{
    if (m_pages->currentWidget() != m_filterPage || !m_filterPanel)
        return;
    const QString message = tr("Another image is being activated.  ")
        + tr("Do you want to apply ajustments for '%1' to the current image, or discard them?")
              .arg(m_filterTitle->title());
    const bool apply = KsMessageBox::confirm(this, message, tr("Apply"), tr("Discard"));
    // Tested again because the adjustment may have ended, or the image gone, while the question
    // was open.
    if (m_image && m_filterPanel) {
        if (apply)
            acceptAdjustment();
        else
            discardAdjustment();
    }
    // Pending events such as repaints are handled before the caller moves on to the other image.
    // User input is held back, so no click or key can start something new in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// --- The page's buttons ------------------------------------------------------------------

void KsEditBrowser::filterApplyClicked()
{
    // This moves the point that revert and cancel return to. A value opened at 5, set to 8,
    // applied and then set to 12 goes back to 8, not 5.
    if (m_image)
        m_session->commitApplied();
}

void KsEditBrowser::onFilterDialogRevert()
{
    if (m_image)
        m_session->revertToApplied();
}

void KsEditBrowser::onFilterDialogReset()
{
    if (m_image)
        m_session->resetToDefaults();
}

void KsEditBrowser::onFilterDialogBeforeAfter()
{
    if (m_image)
        m_session->swapBefore();
}

void KsEditBrowser::onFilterDialogSetBefore()
{
    if (m_image)
        m_session->saveBefore();
}

KsAdjustmentSession* KsEditBrowser::newAdjustmentSession()
{
    // This runs from the initializer of m_session, before the constructor's body. It therefore
    // must not touch the widgets built there or the members declared after m_session. The panel is
    // the session's parent and deletes it.
    auto* session = new KsAdjustmentSession(this);
    connect(session, &KsAdjustmentSession::lockChanged, this, [this](bool locked) {
        // The module is looked up at each change instead of being captured, so the session can be
        // created before the module can be found.
        if (KsEditorModule* module = editorModule())
            module->setLocked(locked);
    });
    return session;
}

void KsEditBrowser::showFilterHelp()
{
    KsHelpBrowser::showPage(m_helpPage);
}
