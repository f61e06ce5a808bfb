/*
 * Runs the mode row of a trained-preset section, passing user choices to the parameter and showing
 * the parameter's state in return. A choice in the combo box goes through controlChanged() to the
 * parameter, and changes made elsewhere come back through paramChanged(). The caller pointer tells
 * the two apart, and signal blockers stop a refresh from being written back as a choice. Busy and
 * idle notices push and pop the wait cursor, counted so that the row undoes just its own pushes.
 */
#include "editor/KsModeParamControl.h"

#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "core/KsQueuedConnect.h"
#include "params/KsModeParam.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSignalBlocker>

KsModeParamControl::KsModeParamControl(KsModeParam* param, QWidget* parent)
    : KsComboControl(parent), m_param(param)
{
    labelWidget()->hide();
    comboBox()->setMaximumWidth(999);

    m_qualityButton = new KsPushButton(this);
    m_qualityButton->setFixedSize(ksScaled(24), ksScaled(16));
    m_qualityButton->setToolTip(tr("Profile quality indicator.  CLICK to view training samples"));
    insertRowWidget(m_qualityButton);
    m_qualityIcon.setImagePath(ksIconPath(QStringLiteral(":/images/quality_indicator.png")));

    m_busyIndicator = new KsBusyIndicator(this);
    insertRowWidget(m_busyIndicator);

    m_trainButton = new KsPushButton(tr("Train.."), this);
    m_trainButton->setToolTip(tr("Remember current settings in profile"));
    insertRowStretch();
    insertRowWidget(m_trainButton);
    updateTrainButton();

    // The row's standard reset action is switched off; the popup menu offers "Reset training"
    // instead.
    resetAction()->setVisible(false);
    resetAction()->setEnabled(false);
    setMenuButtonVisible(true);
    // These popup entries are wired to signals of the parameter, so choosing one makes the
    // parameter emit its request.
    addPopupAction(tr("Reset training"), param, SIGNAL(requestReset()));
    addPopupAction(tr("Export/backup..."), param, SIGNAL(requestExport()));
    addPopupAction(tr("Import/restore..."), param, SIGNAL(requestImport()));
    addPopupAction(tr("Copy from other..."), param, SIGNAL(requestCopyFromOther()));
    setHelpPage(QStringLiteral("editor/smart_presets.htm"));

    loadItems();
    // The null caller gets past the own-change check, so this first call loads the current mode,
    // the quality colour and the button state.
    paramChanged(param, nullptr);
    setTrackHighlight(true);

    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsModeParamControl::paramChanged);
    // Connected after the first fill, so setting up the combo box doesn't write a mode to the
    // parameter.
    connect(this, &KsComboControl::valueChanged, this, &KsModeParamControl::controlChanged);
    ksConnectQueued(param, &KsModeParam::busy, this, &KsModeParamControl::onBusy);
    ksConnectQueued(param, &KsModeParam::idle, this, &KsModeParamControl::onIdle);
    // Without an application object there is no clock, and the busy indicator is then not driven
    // by tick().
    if (KsApplication* app = KsApplication::instance())
        connect(app, &KsApplication::fastClockTick, this, &KsModeParamControl::tick);
    connect(m_qualityButton, &QAbstractButton::pressed, param, &KsModeParam::requestViewRecords);
    connect(m_trainButton, &QAbstractButton::clicked, param, &KsModeParam::requestTrain);
    m_cursorCount = 0;
}

// A control deleted while its stage works leaves no wait cursor behind.
KsModeParamControl::~KsModeParamControl()
{
    for (; m_cursorCount > 0; --m_cursorCount)
        QApplication::restoreOverrideCursor();
}

void KsModeParamControl::loadItems()
{
    // Clearing and refilling move the current index; unblocked, valueChanged would reach
    // controlChanged() and overwrite the parameter's mode.
    const QSignalBlocker blocker(this);
    clear();
    for (int i = 0; i < m_param->modeCount(); ++i)
        addItem(m_param->modeText(i));
}

void KsModeParamControl::updateTrainButton()
{
    // The parameter names one mode that can't be trained; while it is chosen, "Train.." is
    // disabled.
    m_trainButton->setEnabled(m_param->mode() != m_param->noTrainMode());
}

void KsModeParamControl::paramChanged(KsParamSpec*, void* caller)
{
    // The row's own change was fully handled in controlChanged(), so its queued echo is dropped.
    if (caller == this)
        return;
    {
        // Showing the parameter's mode must not count as a user choice and be written back.
        const QSignalBlocker blocker(this);
        setCurrentIndex(m_param->mode());
        updateTrainButton();
    }
    matchQualityChanged();
}

void KsModeParamControl::controlChanged(KsComboControl*, int index)
{
    // Passing this marks the change as the row's own. paramChanged() will skip it, so the quality
    // icon and the train button are refreshed here.
    m_param->setMode(index, this);
    matchQualityChanged();
    updateTrainButton();
}

QColor KsModeParamControl::qualityColorOf(int quality)
{
    switch (quality) {
    case 0:
        return QColor(32, 180, 32);
    case 1:
        return QColor(180, 180, 32);
    case 2:
        return QColor(180, 32, 32);
    default:
        return KsStyleManager::instance()->textColor();
    }
}

void KsModeParamControl::matchQualityChanged()
{
    // The colour is kept as well as drawn, so qualityColor() reports what the icon was last made
    // with.
    m_qualityColor = qualityColorOf(m_param->matchQuality());
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::WindowText);
    m_qualityButton->setIcon(m_qualityIcon.icon(m_qualityColor, disabled));
}

void KsModeParamControl::onBusy()
{
    // Qt keeps override cursors on a stack, so each push needs one restore; two busy notices need
    // two idle notices.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_cursorCount;
}

void KsModeParamControl::onIdle()
{
    // An idle notice without a matching busy one must not pop a cursor that other code has set.
    if (m_cursorCount > 0) {
        QApplication::restoreOverrideCursor();
        --m_cursorCount;
    }
    m_busyIndicator->setIdle();
}

void KsModeParamControl::tick()
{
    // Only starts or advances the indicator; it is stopped by onIdle().
    if (m_param->isBusy())
        m_busyIndicator->setBusy(0);
}
