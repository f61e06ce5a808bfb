/*
 * Lets the user draw guide lines over the image and stores them in the distortion parameter. Edits
 * in the tool pass through toolChanged(), which writes them with notification off; the align
 * button writes the same lines with notification on. In the other direction, loadParamState()
 * fills the tool from the parameter. The control passes itself as the caller of its writes, so
 * that paramChanged() can tell them from changes made elsewhere.
 */
#include "editor/KsDistortionParamControl.h"

#include "core/KsDisplayScaling.h"
#include "core/KsQueuedConnect.h"
#include "core/KsReadLocker.h"
#include "editor/KsDistortionTool.h"
#include "editor/KsRasterViewer.h"
#include "params/KsDistortionParam.h"
#include "processing/stages/KsCropRaster.h"
#include "widgets/KsCustomStyle.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

KsDistortionParamControl::KsDistortionParamControl(KsDistortionParam* param, QWidget* parent)
    : QWidget(parent)
    , m_showBox(new QCheckBox(tr("Show tool"), this))
    , m_alignButton(new KsPushButton(tr("Auto align"), this))
    , m_resetButton(new KsIconButton(-1, this))
    , m_addButton(new KsIconButton(ksIconPath(QStringLiteral(":/images/plus.png")), ksScaled(16), this))
    , m_deleteButton(new KsIconButton(ksIconPath(QStringLiteral(":/images/minus.png")), ksScaled(16), this))
    , m_param(param)
    , m_tool(new KsDistortionTool(this))
{
    setObjectName(QStringLiteral("distortion_param_ctrl"));
    m_showBox->setStyle(KsStyleManager::instance()->customStyle());
    m_showBox->setChecked(false);
    m_resetButton->setFixedSize(16, 16);
    m_addButton->setFixedSize(ksScaled(16), ksScaled(16));
    m_deleteButton->setFixedSize(ksScaled(16), ksScaled(16));
    // The buttons start disabled to match the unticked box. updateButtonState() later enables
    // three of them; the reset button follows the pointer in enterEvent() and leaveEvent().
    for (QWidget* button : {static_cast<QWidget*>(m_alignButton), static_cast<QWidget*>(m_resetButton),
                            static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_deleteButton)})
        button->setEnabled(false);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    row->addWidget(m_showBox);
    row->addStretch();
    row->addWidget(m_alignButton);
    row->addWidget(m_addButton, 128);
    row->addWidget(m_deleteButton, 128);
    row->addWidget(m_resetButton, 128);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    column->addSpacing(8);

    connect(m_tool, &KsDistortionTool::changed, this, &KsDistortionParamControl::toolChanged);
    // Queued, so the slot runs from the event loop after the writing call has returned; the caller
    // argument, not a flag set during the write, has to identify the control's own changes.
    ksConnectQueued(m_param, &KsParamSpec::paramChanged, this, &KsDistortionParamControl::paramChanged);
    ksConnectQueued(m_param, &KsDistortionParam::transformChanged, this, &KsDistortionParamControl::onTransformChanged);
    // QCheckBox::clicked is not emitted by setChecked(), so changing the box from code neither
    // installs nor removes the tool.
    connect(m_showBox, &QCheckBox::clicked, this, &KsDistortionParamControl::activateCheckboxClicked);
    connect(m_resetButton, &QAbstractButton::clicked, this, &KsDistortionParamControl::resetButtonClicked);
    connect(m_addButton, &QAbstractButton::clicked, this, &KsDistortionParamControl::addButtonClicked);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &KsDistortionParamControl::deleteButtonClicked);
    connect(m_alignButton, &QAbstractButton::clicked, this, &KsDistortionParamControl::applyButtonClicked);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

KsDistortionParamControl::~KsDistortionParamControl()
{
    // The tool, a child, still emits deactivated() while it is destroyed
    // after this part of the control is gone.
    disconnect(m_tool, nullptr, this, nullptr);
}

// The tool gets the raster later, when the box is ticked.
void KsDistortionParamControl::attach(KsRaster* raster, KsRasterViewer* viewer)
{
    m_raster = raster;
    m_viewer = viewer;
}

QList<QList<KsPointF>> KsDistortionParamControl::collectedLines() const
{
    QList<QList<KsPointF>> lines;
    for (const KsDistortionTool::Line& line : m_tool->lines())
        lines.append(line.sourcePoints);
    return lines;
}

void KsDistortionParamControl::activateCheckboxClicked()
{
    if (m_showBox->isChecked()) {
        m_tool->setRaster(m_raster);
        if (m_viewer)
            m_viewer->setTool(m_tool);
        // Runs with raster and viewer already set. If the parameter has no lines yet, this adds a
        // first one and stores it.
        loadParamState();
        emit toolActivated(m_tool);
    } else {
        // Another tool may have taken over the viewer in the meantime; it is left in place and no
        // toolDeactivated() is emitted.
        if (m_viewer && m_viewer->activeTool() == m_tool) {
            m_viewer->setTool(nullptr);
            emit toolDeactivated(m_tool);
        }
        m_tool->setRaster(nullptr);
    }
    updateButtonState();
}

void KsDistortionParamControl::updateButtonState()
{
    const bool shown = m_showBox->isChecked();
    m_alignButton->setEnabled(shown);
    m_addButton->setEnabled(shown);
    // At least one line has to remain, so deleting needs two or more.
    m_deleteButton->setEnabled(shown && m_tool->lines().size() > 1);
}

void KsDistortionParamControl::toolChanged()
{
    // An empty tool does not overwrite the stored lines. Resetting passes through that state
    // between clearLines() and addLine().
    if (m_tool->lines().isEmpty())
        return;
    // Notification must be switched on again right after the write, or later changes, including
    // those of the align button, would stay silent.
    m_param->setNotify(false);
    m_param->setLines(collectedLines(), this);
    m_param->setNotify(true);
    // The stage keeps the lines in its settings too, without a fit and
    // without recomputing the image, so that saving or copying the settings
    // before "Auto align" keeps them.
    if (auto* stage = dynamic_cast<KsCropRaster*>(m_raster)) {
        KsReadLocker locker(stage->imageLock());
        stage->storeGuideLines(locker);
    }
    // The number of lines may have changed, and of the buttons just this one depends on it.
    m_deleteButton->setEnabled(m_showBox->isChecked() && m_tool->lines().size() > 1);
}

void KsDistortionParamControl::applyButtonClicked()
{
    if (m_tool->lines().isEmpty())
        return;
    // The lines are usually stored already; what this write adds is the notification. Its echo is
    // ignored in paramChanged() because the caller is this control.
    m_param->setLines(collectedLines(), this);
}

void KsDistortionParamControl::resetButtonClicked()
{
    m_tool->clearLines();
    m_tool->addLine();
    // Stores the single new line without notification, as other edits do; the align button is
    // still needed to announce it.
    toolChanged();
}

void KsDistortionParamControl::addButtonClicked()
{
    m_tool->addLine();
    toolChanged();
}

void KsDistortionParamControl::deleteButtonClicked()
{
    // Repeats the button's condition, so the last line survives a call made by another route.
    if (m_tool->lines().size() <= 1)
        return;
    m_tool->deleteLine();
    toolChanged();
}

void KsDistortionParamControl::loadParamState()
{
    const QList<QList<KsPointF>> stored = m_param->lines();
    // Showing the tool with nothing stored therefore writes to the parameter, though without
    // notification.
    if (stored.isEmpty()) {
        m_tool->clearLines();
        m_tool->addLine();
        toolChanged();
        return;
    }
    QList<KsDistortionTool::Line> lines;
    for (const QList<KsPointF>& points : stored) {
        KsDistortionTool::Line line;
        // Just the source points are stored, so the other members of the line keep their defaults
        // until the tool takes the list.
        line.sourcePoints = points;
        lines.append(line);
    }
    m_tool->setLines(lines);
}

void KsDistortionParamControl::paramChanged(KsParamSpec*, void* caller)
{
    // Reloading after the control's own write could replace lines that the user has changed since,
    // as the call arrives late.
    if (caller != this)
        loadParamState();
}

void KsDistortionParamControl::onTransformChanged()
{
    // While the box is unticked the tool has no raster, so there is nothing to map; ticking it
    // loads the lines anew.
    if (m_showBox->isChecked())
        m_tool->mapLinesToView();
}

void KsDistortionParamControl::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    m_resetButton->setImagePath(ksIconPath(QStringLiteral(":/images/reset.png")));
    // The reset button can be used just while the pointer is over the control and the box is
    // ticked; leaveEvent() disables it again.
    m_resetButton->setEnabled(m_showBox->isChecked());
}

void KsDistortionParamControl::leaveEvent(QEvent* event)
{
    m_resetButton->setImagePath(QString());
    m_resetButton->setEnabled(false);
    QWidget::leaveEvent(event);
}
