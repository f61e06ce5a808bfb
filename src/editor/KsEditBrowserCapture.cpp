// The adjustment panel's capture grid, render buttons and defaults form.

#include "editor/KsEditBrowser.h"

#include "editor/KsCaptureGrid.h"
#include "editor/KsProcessingDefaultsPage.h"
#include "editor/KsQuickRenderControl.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsVPane.h"
#include "widgets/KsVPaneGroup.h"

#include <QBoxLayout>
#include <QStackedWidget>

// Must run after the browser pane, image title, button row and stacked pages exist: it inserts
// into them and creates none of them.
void KsEditBrowser::buildCaptureAndRender()
{
    m_captureGrid = new KsCaptureGrid;
    // The grid goes directly below the image title. indexOf() gives -1 for a widget that is not in
    // the layout, which would make the insert position 0.
    const int titleIndex = m_browserPane->boxLayout()->indexOf(m_imageTitle);
    m_browserPane->insertWidget(titleIndex + 1, m_captureGrid);
    // Both lambdas look up the active viewport when the signal arrives, so they follow a change of
    // viewer and do nothing without one.
    connect(m_captureGrid, &KsCaptureGrid::suspendRendering, this, [this] { suspendRendering(); });
    connect(m_captureGrid, &KsCaptureGrid::resumeRendering, this, [this] { resumeRendering(); });

    // The render buttons open the button row, after its first spacing.
    m_quickRender = new KsQuickRenderControl(this);
    m_buttonRow->insertWidget(1, m_quickRender->renderButton(), 0, Qt::AlignVCenter);
    // Index 2 counts the button just inserted at 1, so these two inserts must keep their order.
    m_buttonRow->insertWidget(2, m_quickRender->renderAsButton(), 0, Qt::AlignVCenter);
    connect(m_quickRender, &KsQuickRenderControl::requestQuickRender, this, &KsEditBrowser::requestQuickRender);
    connect(m_quickRender, &KsQuickRenderControl::requestRenderAs, this, &KsEditBrowser::requestRenderAs);
    connect(m_quickRender, &KsQuickRenderControl::menuAboutToOpen, this, &KsEditBrowser::updateButtonStates);
    m_quickRender->watchKeys(m_treePage);
    // Alt opens the quick render menu except during a filter adjustment.
    connect(m_pages, &QStackedWidget::currentChanged, this,
            [this] { m_quickRender->setAltMenuEnabled(m_pages->currentWidget() != m_filterPage); });

    m_defaultsForm = new KsProcessingDefaultsPage;
    // An explicitly hidden child stays hidden when its parent is shown, so raising the defaults
    // page does not by itself bring up the form.
    m_defaultsForm->hide();
    m_defaultsPage->addWidget(m_defaultsForm);
    m_defaultsPage->installEventFilter(this);
    m_defaultsPage->setFocusPolicy(Qt::ClickFocus);
    connect(m_defaultsButton, &QAbstractButton::clicked, this, &KsEditBrowser::showPrefsPage);
    connect(m_defaultsForm, &KsProcessingDefaultsPage::closed, this,
            [this] { m_pages->setCurrentWidget(m_treePage); });

    loadCameraAndLensItems();
}

void KsEditBrowser::followImageForCapture()
{
    // The image may be null and is still passed on, so that both controls let go of the previous
    // one. Only the quick render default needs an image.
    m_captureGrid->setImage(m_image);
    m_quickRender->setImage(m_image);
    if (m_image)
        m_quickRender->quickRenderCalcDefault();
    updateRenderLbl();
    updateButtonStates();
    loadCameraAndLensItems();
}

void KsEditBrowser::quickRender()
{
    m_quickRender->quickRender();
}

void KsEditBrowser::renderAs()
{
    m_quickRender->renderAs();
}

void KsEditBrowser::updateRenderLbl()
{
    m_quickRender->updateRenderLbl();
}

void KsEditBrowser::loadCameraAndLensItems()
{
    m_captureGrid->loadCameraAndLensItems();
}

void KsEditBrowser::showPrefsPage()
{
    m_pages->setCurrentWidget(m_defaultsPage);
    m_defaultsForm->showPrefsPage();
}
