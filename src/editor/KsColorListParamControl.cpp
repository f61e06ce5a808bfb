/*
 * Keeps a combo box in step with a parameter's list of colours and lets the user measure, remove
 * or restore entries. A selection made in the box is written to the parameter with this control as
 * caller, which paramChanged() uses to ignore its own echo. Adding a colour runs through the
 * sample tool: the menu action installs it in the viewer, and its finished sample leads to
 * colorMeasured(), which removes the tool, asks for a name and stores the average colour. Combo
 * indices and parameter indices must stay equal, since they are passed across unchanged.
 */
#include "editor/KsColorListParamControl.h"

#include "core/KsQueuedConnect.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsSampleTool.h"
#include "params/KsColorListParam.h"
#include "color/KsColorManager.h"
#include "color/KsColorTransform.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsInputBox.h"
#include "widgets/KsMessageBox.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kVisibleEntries = 25;

int eightBit(float v)
{
    // Maps the range 0 to 256 onto 0 to 255 with rounding: 128 gives 127.5 + 0.5 = 128, and 256
    // gives 255.5, which the limit below brings to 255.
    const float scaled = v * 255.0f / 256.0f + 0.5f;
    if (!(scaled > 0.0f)) // NaN too
        return 0;
    return static_cast<int>(std::min(scaled, 255.0f));
}

} // namespace

KsColorListParamControl::KsColorListParamControl(KsColorListParam* param, QWidget* parent)
    : KsComboControl(parent)
    , m_param(param)
{
    addPopupAction(tr("Add color.."), this, SLOT(onAddButtonClicked()));
    m_removeAction = addPopupAction(tr("Remove color"), this, SLOT(onRemoveButtonClicked()));
    addPopupAction(tr("Remove all colors"), this, SLOT(clearColors()));
    addPopupAction(tr("Restore default colors"), this, SLOT(restoreDefaultColors()));
    setLabelText(m_param->label());
    setHelpPage(m_param->helpText());
    setToolTip(m_param->toolTip());
    reloadItems();
    selectCurrent();
    setResetIndex(m_param->defaultIndex());
    m_tool = new KsSampleTool(this);
    connect(m_tool, &KsEditorTool::deactivated, this, &KsColorListParamControl::onToolDeactivated);
    connect(m_tool, &KsSampleTool::sampleFinished, this, &KsColorListParamControl::colorMeasured);
    ksConnectQueued(m_param, &KsParamSpec::paramChanged, this, &KsColorListParamControl::paramChanged);
    ksConnectQueued(m_param, &KsColorListParam::itemsChanged, this, &KsColorListParamControl::reloadItems);
    // Connected last, after the box has been filled and its selection set, so building the control
    // writes nothing to the parameter.
    connect(this, &KsComboControl::valueChanged, this, &KsColorListParamControl::selectionChanged);
}

KsColorListParamControl::~KsColorListParamControl()
{
    // The tool, a child, still emits deactivated() while it is destroyed
    // after this part of the control is gone.
    disconnect(m_tool, nullptr, this, nullptr);
}

void KsColorListParamControl::setSampleContext(KsRaster* raster, KsRasterViewer* viewer)
{
    m_raster = raster;
    m_viewer = viewer;
}

QColor KsColorListParamControl::swatchColor(const KsPixel& color)
{
    const KsColorTransform transform = KsColorManager::instance()->displayTransform();
    alignas(32) KsPixel in[1] = {color};
    // Starts as a copy of the input, so the colour is shown unconverted when there is no valid
    // display transform.
    alignas(32) KsPixel out[1] = {color};
    if (transform.isValid())
        transform.transformViaTable(in, out, 1);
    return QColor(eightBit(out[0].r), eightBit(out[0].g), eightBit(out[0].b), 255);
}

void KsColorListParamControl::updateRemoveAction()
{
    // Index 0 is the entry that must stay, and a negative index means no selection; both disable
    // the action.
    if (m_removeAction)
        m_removeAction->setEnabled(m_param->currentIndex() > 0);
}

void KsColorListParamControl::selectCurrent()
{
    // Without the blocker, valueChanged would reach selectionChanged() and write the index back to
    // the parameter.
    const QSignalBlocker blocker(this);
    setCurrentIndex(m_param->currentIndex());
}

void KsColorListParamControl::reloadItems()
{
    {
        const QSignalBlocker blocker(this);
        clear();
        for (int i = 0; i < m_param->count(); ++i) {
            // A separator still takes up an item with empty text, so that the entries after it
            // keep the same index in the box as in the parameter.
            if (m_param->isSeparator(i)) {
                addBoxItem(QString());
                continue;
            }
            QPixmap swatch(10, 10);
            swatch.fill(swatchColor(m_param->color(i)));
            addIconItem(QIcon(swatch), m_param->name(i));
        }
        comboBox()->setMaxVisibleItems(kVisibleEntries);
    }
    // Clearing the box lost its selection, so it is taken from the parameter again.
    selectCurrent();
    updateRemoveAction();
}

void KsColorListParamControl::selectionChanged()
{
    m_param->setCurrentIndex(currentIndex(), this);
    updateRemoveAction();
}

void KsColorListParamControl::paramChanged(KsParamSpec*, void* caller)
{
    if (caller == this)
        return;
    selectCurrent();
    updateRemoveAction();
}

void KsColorListParamControl::onAddButtonClicked()
{
    m_tool->setSampleRaster(m_raster);
    if (m_viewer)
        m_viewer->setTool(m_tool);
    emit toolActivated(m_tool);
}

void KsColorListParamControl::colorMeasured(const KsPixel&, const KsPixel& avg_pix)
{
    // One measurement ends the tool's use. The check leaves the viewer alone if another tool has
    // taken over in the meantime.
    if (m_viewer && m_viewer->activeTool() == m_tool) {
        m_viewer->setTool(nullptr);
        emit toolDeactivated(m_tool);
    }
    m_tool->setSampleRaster(nullptr);
    const QString name = KsInputBox::getText(this, tr("Enter a name for the color sample: "),
                                             tr("Color %1").arg(m_param->count()), tr("OK"), tr("Cancel"));
    // A null name drops the sample; an empty but non-null one is accepted.
    if (name.isNull())
        return;
    m_param->addColor(avg_pix, name);
    m_param->save();
    // Reloads at once instead of waiting for the queued itemsChanged, because the new entry must
    // be in the box before selectCurrent() can choose it.
    reloadItems();
    m_param->setCurrentIndex(m_param->count() - 1, this);
    selectCurrent();
    updateRemoveAction();
}

void KsColorListParamControl::onToolDeactivated() { m_tool->setSampleRaster(nullptr); }

void KsColorListParamControl::onRemoveButtonClicked()
{
    const int index = m_param->currentIndex();
    // Guards the first entry here as well, whatever state the menu action is in.
    if (index == 0) {
        KsMessageBox::showError(this, tr("The Neutrals sample can't be removed"), tr("Error"));
        return;
    }
    m_param->removeColor(index);
    m_param->save();
    reloadItems();
}

void KsColorListParamControl::clearColors()
{
    m_param->clear();
    reloadItems();
    updateRemoveAction();
    m_param->save();
}

void KsColorListParamControl::restoreDefaultColors()
{
    // Clearing first makes the defaults replace the present samples instead of being added to
    // them.
    m_param->clear();
    m_param->addDefaultColors();
    reloadItems();
    updateRemoveAction();
    m_param->save();
}
