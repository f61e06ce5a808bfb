/*
 * Runs the button row that opens a noise profile in the installed profiler. Changes to the
 * parameter only re-evaluate whether the button is enabled, and a click fetches the profile anew.
 * beginProfile() and endProfile() bracket a measurement with the wait cursor and a temporary
 * button text, and a counter keeps the pushes and pops in balance.
 */
#include "editor/KsNoiseProfileParamControl.h"

#include "core/KsQueuedConnect.h"
#include "editor/KsProfilerServices.h"
#include "params/KsNoiseProfileParam.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"

#include <QApplication>
#include <QSignalBlocker>

KsNoiseProfileParamControl::KsNoiseProfileParamControl(KsNoiseProfileParam* param, QWidget* parent)
    : KsButtonControl(parent), m_param(param)
{
    setObjectName(QStringLiteral("button_param"));
    setButtonText(param->label());
    setHelpPage(param->helpText());
    setToolTip(param->toolTip());
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsNoiseProfileParamControl::paramChanged);
    connect(this, &KsButtonControl::clicked, this, &KsNoiseProfileParamControl::buttonClicked);
    updateButton();
    m_cursorCount = 0;
}

// A row deleted during a measurement leaves no wait cursor behind.
KsNoiseProfileParamControl::~KsNoiseProfileParamControl()
{
    for (; m_cursorCount > 0; --m_cursorCount)
        QApplication::restoreOverrideCursor();
}

void KsNoiseProfileParamControl::updateButton()
{
    const QSignalBlocker blocker(this);
    // Evaluated only at construction and on parameter changes, so a profiler installed later shows
    // up at the next change.
    button()->setEnabled(m_param->hasProfile() && KsProfilerServices::installed());
}

void KsNoiseProfileParamControl::paramChanged(KsParamSpec*, void*)
{
    // The caller is ignored, as this row doesn't write the parameter and has no echo of its own to
    // filter out.
    updateButton();
}

void KsNoiseProfileParamControl::buttonClicked()
{
    // The counted reference keeps the profile alive during the call below, even if the parameter
    // lets go of it.
    const KsRefPtr<KsNoiseProfile> profile = m_param->profile();
    KsProfilerServices* profiler = KsProfilerServices::installed();
    // Can still happen with an enabled button, because the notice that would disable it is queued.
    if (!profile) {
        KsMessageBox::showError(this, tr("No active profile"), tr("Error"));
        return;
    }
    if (profiler)
        profiler->showNoiseProfile(this, profile.get());
}

void KsNoiseProfileParamControl::beginProfile()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_cursorCount;
    setButtonText(tr("[Profiling...]"));
}

void KsNoiseProfileParamControl::endProfile()
{
    // An end without a counted begin restores no cursor, which would otherwise be one set
    // elsewhere; the text is still updated.
    if (m_cursorCount > 0) {
        QApplication::restoreOverrideCursor();
        --m_cursorCount;
    }
    setButtonText(tr("View noise profile"));
}
