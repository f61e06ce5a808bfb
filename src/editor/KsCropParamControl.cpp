/*
 * Connects a crop parameter with a crop tool and a column of input rows. The parameter's rectangle
 * is relative to the original image, while the tool works in the coordinates of the attached
 * raster; m_offset, set by attach(), converts between them. Switching the tool on loads the
 * parameter into tool and rows. Row edits then go straight to the tool, whose changed signal
 * refreshes the fields. The result reaches the parameter when the tool is deactivated. attach()
 * must come before the tool is switched on, as it supplies the raster and the limits.
 */
#include "editor/KsCropParamControl.h"

#include "core/KsDisplayScaling.h"
#include "core/KsQueuedConnect.h"
#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "params/KsCropParam.h"
#include "raster/KsRaster.h"
#include "widgets/KsButtonControl.h"
#include "widgets/KsCheckboxControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsLineEditControl.h"
#include "widgets/KsPushButton.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const QString kLimitKey = QStringLiteral("editor/crop_limiting");

// One entry of the mode box. The mode number is a KsCropTool::Mode; width and height count for the
// ratio entries, while modeChanged() replaces them with the tool's last size for the others.
struct ModeEntry
{
    const char* caption;
    int mode;
    int width;
    int height;
};

// The presets are written with the smaller number first; the orientation
// turns them.
const ModeEntry kModes[] = {
    {QT_TRANSLATE_NOOP("KsCropParamControl", "Unconstrained"), 0, 1, 1},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "Fixed size"), 1, 1, 1},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "Fixed ratio"), 2, 1, 1},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "1x1"), 2, 1, 1},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "6x7"), 2, 6, 7},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "4x5 (8x10, 16x20)"), 2, 4, 5},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "3x4 (4.5x6, 6x8)"), 2, 3, 4},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "5x7"), 2, 5, 7},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "2x3 (4x6, 6x9)"), 2, 2, 3},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "9x16"), 2, 9, 16},
    {QT_TRANSLATE_NOOP("KsCropParamControl", "6x17"), 2, 6, 17},
};

// These are the indices of the orientation box and must match the order in which buildRows() adds
// its items.
constexpr int kVertical = 0;
constexpr int kHorizontal = 1;

} // namespace

KsCropParamControl::KsCropParamControl(KsCropParam* param, QWidget* parent) : QWidget(parent), m_param(param)
{
    setObjectName(QStringLiteral("crop_param_ctrl"));
    // Runs before the tool exists, so nothing in buildRows() may trigger a slot that uses m_tool.
    buildRows();
    setToolTip(param->toolTip());
    connect(param, &KsCropParam::activateRequested, this, &KsCropParamControl::onActivateRequested);

    m_tool = new KsCropTool(this);
    connect(m_tool, &KsEditorTool::deactivated, this, &KsCropParamControl::onToolDeactivated);
    connect(m_tool, &KsCropTool::changed, this, &KsCropParamControl::cropToolChanged);

    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsCropParamControl::paramChanged);
    connect(m_toolButton, &KsButtonControl::clicked, this, &KsCropParamControl::buttonClicked);
    // No slot has run yet, so the rows are enabled here to suit the initially selected mode.
    updateControlStates();
}

// The tool still reports its end from its destructor, when this control
// is half gone; it is not heard any more.
KsCropParamControl::~KsCropParamControl()
{
    disconnect(m_tool, nullptr, this, nullptr);
}

void KsCropParamControl::buildRows()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(ksScaled(20));

    m_limit = new KsCheckboxControl(tr("Constrain to original boundary"), this);
    // The state is restored before the signal is connected, because limitCtrlChanged() needs the
    // tool. onToolDeactivated() stores it under the same key.
    m_limit->setChecked(QSettings().value(kLimitKey, false).toBool());
    connect(m_limit, &KsCheckboxControl::valueChanged, this, &KsCropParamControl::limitCtrlChanged);
    layout->addWidget(m_limit);
    layout->addSpacing(ksScaled(8));

    m_toolButton = new KsButtonControl(this);
    m_toolButton->button()->setCheckable(true);
    m_toolButton->setButtonText(QStringLiteral("Crop tool"));
    layout->addWidget(m_toolButton);
    // The button is created even if it stays hidden: its checked state records whether the tool is
    // on, and onActivateRequested() clicks it.
    m_toolButton->setVisible(m_param->showToolButton());
    if (m_param->showToolButton())
        layout->addSpacing(ksScaled(4));

    m_mode = new KsComboControl(tr("Mode"), QString(), this);
    for (const ModeEntry& entry : kModes) {
        m_mode->addItem(tr(entry.caption));
        const int index = m_mode->count() - 1;
        // Mode and numbers travel with the item, so modeChanged() can read them by index without
        // going back to the table.
        m_mode->comboBox()->setItemData(index, entry.mode, ModeRole);
        m_mode->comboBox()->setItemData(index, entry.width, WidthRole);
        m_mode->comboBox()->setItemData(index, entry.height, HeightRole);
    }
    // Connected after the items are added, as filling the box may change its current index and
    // modeChanged() would then use a tool that does not exist yet.
    connect(m_mode, &KsComboControl::valueChanged, this, &KsCropParamControl::modeChanged);
    layout->addWidget(m_mode);
    layout->addSpacing(ksScaled(8));

    m_orientation = new KsComboControl(tr("Orientation"), QString(), this);
    m_orientation->addItem(tr("Vertical"));
    m_orientation->addItem(tr("Horizontal"));
    connect(m_orientation, &KsComboControl::valueChanged, this, &KsCropParamControl::orientationChanged);
    layout->addWidget(m_orientation);
    layout->addSpacing(ksScaled(16));

    m_aspectWidth = addNumberRow(tr("Aspect width"), 1, 999, &KsCropParamControl::aspectWidthEditChanged, 8);
    m_aspectHeight = addNumberRow(tr("Aspect height"), 1, 999, &KsCropParamControl::aspectHeightEditChanged, 16);
    m_cropLeft = addNumberRow(tr("Crop left"), 0, 999999, &KsCropParamControl::xEditChanged, 8);
    m_cropTop = addNumberRow(tr("Crop top"), 0, 999999, &KsCropParamControl::yEditChanged, 8);
    m_cropWidth = addNumberRow(tr("Crop width"), 1, 999999, &KsCropParamControl::widthEditChanged, 8);
    m_cropHeight = addNumberRow(tr("Crop height"), 1, 9999999, &KsCropParamControl::heightEditChanged, 8);
}

KsLineEditControl* KsCropParamControl::addNumberRow(const QString& label, int minimum, int maximum,
                                                    void (KsCropParamControl::*slot)(), int spacingAfter)
{
    auto* row = new KsLineEditControl(label, this);
    // The validator checks typed input; texts set by code can lie outside its range, such as a
    // negative left edge from cropToolChanged(). The line edit owns the validator.
    row->lineEdit()->setValidator(new QIntValidator(minimum, maximum, row->lineEdit()));
    connect(row->lineEdit(), &QLineEdit::editingFinished, this, slot);
    // The cast relies on buildRows() having installed a QVBoxLayout before the first row is added.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->addWidget(row);
    box->addSpacing(ksScaled(spacingAfter));
    return row;
}

void KsCropParamControl::attach(KsRaster* raster, KsRasterViewer* viewer, KsReadLocker&)
{
    m_raster = raster;
    m_viewer = viewer;
    // Without a raster the offset becomes zero, so parameter and tool coordinates coincide.
    if (!raster) {
        m_offset = KsPoint(0, 0);
        return;
    }
    const bool sized = raster->levelCount() > 0;
    const int W = sized ? raster->levelWidth(0) : 0;
    const int H = sized ? raster->levelHeight(0) : 0;
    // The source gives the size of the original image. If it is absent or has no levels, the
    // raster's own size is used, which makes the offset zero and both rectangles equal.
    const KsRaster* source = raster->source();
    const bool sourceSized = source && source->levelCount() > 0;
    const int Ws = sourceSized ? source->levelWidth(0) : W;
    const int Hs = sourceSized ? source->levelHeight(0) : H;
    // The original is taken to lie centred in the raster. For a raster of 1200 x 900 and a source
    // of 1000 x 700 the offset is (100, 100), and the original covers 100 to 1100 across and 100
    // to 800 down.
    m_offset = KsPoint((W - Ws) / 2, (H - Hs) / 2);
    m_fullRect = KsRect(0, 0, W, H);
    m_originalRect = KsRect(m_offset.x, m_offset.y, m_offset.x + Ws, m_offset.y + Hs);
    m_tool->setDefaultRect(m_originalRect);
}

// Gives the area the crop may use, in raster coordinates. The reference is to a member that the
// next attach() changes.
const KsRect& KsCropParamControl::limit() const
{
    return m_limit->isChecked() ? m_originalRect : m_fullRect;
}

// --- The tool --------------------------------------------------------------------

void KsCropParamControl::buttonClicked()
{
    if (m_toolButton->button()->isChecked()) {
        m_tool->setRaster(m_raster);
        if (m_viewer)
            m_viewer->setTool(m_tool);
        // Loads the parameter each time the tool is switched on, because onToolDeactivated() will
        // write the tool's rectangle and mode back to it.
        loadParamState();
        emit toolActivated(m_tool);
        m_tool->setLimitRect(limit());
        return;
    }
    // Leaves the viewer alone when a different tool is active there.
    if (m_viewer && m_viewer->activeTool() == m_tool) {
        m_viewer->setTool(nullptr);
        emit toolDeactivated(m_tool);
    }
    m_tool->setRaster(nullptr);
}

void KsCropParamControl::onActivateRequested()
{
    // Clicking a checked button would switch the tool off, so a repeated request does nothing.
    if (!m_toolButton->button()->isChecked())
        m_toolButton->button()->click();
}

void KsCropParamControl::onToolDeactivated()
{
    // setChecked() emits no click, so buttonClicked() does not run again from here.
    if (m_toolButton->button()->isChecked())
        m_toolButton->button()->setChecked(false);
    // Converts from raster to original coordinates: with an offset of 100, a left edge of 150 is
    // stored as 50. loadParamState() does the reverse.
    const KsRect rect = m_tool->cropRect();
    m_param->setCropRect(KsRect(rect.left - m_offset.x, rect.top - m_offset.y, rect.right - m_offset.x,
                                rect.bottom - m_offset.y),
                         this, false);
    const int mode = m_tool->mode();
    // Mode values other than 1 and 2 are stored as 0, unconstrained. Passing this as caller keeps
    // paramChanged() from reloading the tool.
    m_param->setAspect(mode == 1 || mode == 2 ? mode : 0, m_tool->aspectWidth(), m_tool->aspectHeight(), this);
    QSettings().setValue(kLimitKey, m_limit->isChecked());
}

void KsCropParamControl::cropToolChanged()
{
    // The aspect fields stay empty outside the ratio mode, where the tool's two aspect numbers are
    // not a ratio the user has chosen.
    const bool ratio = m_tool->mode() == KsCropTool::FixedRatio;
    m_aspectWidth->setText(ratio ? QString::number(m_tool->aspectWidth()) : QString());
    m_aspectHeight->setText(ratio ? QString::number(m_tool->aspectHeight()) : QString());
    const KsRect r = m_tool->displayCropRect();
    m_cropWidth->setText(QString::number(r.width()));
    m_cropHeight->setText(QString::number(r.height()));
    // Positions are shown relative to the original, so a crop that begins left of it or above it
    // gets a negative number: 80 with an offset of 100 reads -20.
    m_cropLeft->setText(QString::number(r.left - m_offset.x));
    m_cropTop->setText(QString::number(r.top - m_offset.y));
}

void KsCropParamControl::paramChanged(KsParamSpec*, void* caller)
{
    if (caller != this)
        loadParamState();
}

void KsCropParamControl::loadParamState()
{
    const int w = m_param->aspectWidth();
    const int h = m_param->aspectHeight();
    const int mode = m_param->aspectMode();
    if (mode >= 0 && mode <= 2) {
        // The mode doubles as the item index, so the first three entries of kModes must stay in
        // mode order. A stored 4x5 therefore appears as "Fixed ratio". The tool's mode is set
        // after the box, so that the stored numbers win over the 1 and 1 that modeChanged() may
        // apply for that entry.
        m_mode->setCurrentIndex(mode);
        m_tool->setMode(KsCropTool::Mode(mode), w, h);
    }
    const KsRect r = m_param->cropRect();
    m_tool->setCropRect(KsRect(r.left + m_offset.x, r.top + m_offset.y, r.right + m_offset.x, r.bottom + m_offset.y));
    orientationFromRect();
    cropToolChanged();
}

void KsCropParamControl::limitCtrlChanged()
{
    m_tool->setLimitRect(limit());
}

void KsCropParamControl::updateCropTool(KsCropTool::Mode mode, int width, int height)
{
    m_tool->setMode(mode, width, height);
}

// --- Mode and orientation -----------------------------------------------------------

void KsCropParamControl::applyOrientation(int& width, int& height) const
{
    // Turns the numbers to suit the chosen orientation: 4 and 5 become 5 and 4 for Horizontal and
    // stay as they are for Vertical. Equal numbers are never swapped.
    const int orientation = m_orientation->currentIndex();
    if ((orientation == kVertical && width > height) || (orientation == kHorizontal && width < height))
        std::swap(width, height);
}

void KsCropParamControl::modeChanged(KsComboControl*, int index)
{
    const QVariant mode = m_mode->comboBox()->itemData(index, ModeRole);
    if (!mode.isValid())
        return;
    const int m = mode.toInt();
    int w = m_mode->comboBox()->itemData(index, WidthRole).toInt();
    int h = m_mode->comboBox()->itemData(index, HeightRole).toInt();
    // Unconstrained and fixed size have no ratio of their own, so they continue from the tool's
    // last size, converted to display orientation.
    if (m != KsCropTool::FixedRatio) {
        const QSize last = m_tool->sizeToDisplay(m_tool->lastWidth(), m_tool->lastHeight());
        w = last.width();
        h = last.height();
    }
    // An unconstrained crop may have any shape, so its size is not turned.
    if (m != KsCropTool::Unconstrained)
        applyOrientation(w, h);
    m_tool->setMode(KsCropTool::Mode(m), w, h);
    updateControlStates();
}

void KsCropParamControl::orientationChanged(KsComboControl*, int index)
{
    if (m_tool->mode() == KsCropTool::Unconstrained)
        return;
    const int w = m_tool->aspectWidth();
    const int h = m_tool->aspectHeight();
    // Nothing to turn if the numbers already suit the orientation. This also ends the call when
    // the box was merely set to match the tool, as orientationFromRect() and
    // orientationFromAspect() do.
    if ((index == kVertical && h >= w) || (index == kHorizontal && w >= h))
        return;
    // Read before setMode(), which may change the tool's rectangle; the turn must start from the
    // old one.
    const KsRect r = m_tool->displayCropRect();
    const int dw = r.width();
    const int dh = r.height();
    m_tool->setMode(m_tool->mode(), h, w);
    // Swaps the sides around the centre. A 300 x 200 crop at (100, 100) gets left 100 + 150 - 100
    // = 150 and top 100 + 100 - 150 = 50, so it becomes 200 x 300 with its centre still at (250,
    // 200).
    const int left = r.left + dw / 2 - dh / 2;
    const int top = r.top + dh / 2 - dw / 2;
    m_tool->setDisplayCropRect(KsRect(left, top, left + dh, top + dw));
}

void KsCropParamControl::updateControlStates()
{
    const int m = m_mode->comboBox()->itemData(m_mode->currentIndex(), ModeRole).toInt();
    m_orientation->setEnabled(m != KsCropTool::Unconstrained);
    // With a fixed ratio the user edits the ratio, otherwise the size itself. The edit slots test
    // the tool's mode in the same way.
    m_aspectWidth->setEnabled(m == KsCropTool::FixedRatio);
    m_aspectHeight->setEnabled(m == KsCropTool::FixedRatio);
    m_cropWidth->setEnabled(m != KsCropTool::FixedRatio);
    m_cropHeight->setEnabled(m != KsCropTool::FixedRatio);
    m_cropLeft->setEnabled(true);
    m_cropTop->setEnabled(true);
}

void KsCropParamControl::orientationFromRect()
{
    const KsRect r = m_tool->displayCropRect();
    // A square counts as horizontal.
    m_orientation->setCurrentIndex(r.width() >= r.height() ? kHorizontal : kVertical);
}

void KsCropParamControl::orientationFromAspect()
{
    // Equal numbers count as vertical here, unlike in orientationFromRect().
    m_orientation->setCurrentIndex(m_tool->aspectHeight() < m_tool->aspectWidth() ? kHorizontal : kVertical);
}

// --- The fields ---------------------------------------------------------------------

int KsCropParamControl::fieldValue(KsLineEditControl* row, int minimum)
{
    // Empty or unreadable text converts to 0 and so gives the minimum, which keeps sizes and
    // aspect numbers at 1 or more.
    return std::max(minimum, row->text().toInt());
}

void KsCropParamControl::aspectWidthEditChanged()
{
    if (m_tool->mode() != KsCropTool::FixedRatio)
        return;
    // Changes one number and keeps the other; the orientation box then follows, so 3 x 2 shows as
    // Horizontal.
    m_tool->setMode(m_tool->mode(), fieldValue(m_aspectWidth, 1), m_tool->aspectHeight());
    orientationFromAspect();
}

void KsCropParamControl::aspectHeightEditChanged()
{
    if (m_tool->mode() != KsCropTool::FixedRatio)
        return;
    m_tool->setMode(m_tool->mode(), m_tool->aspectWidth(), fieldValue(m_aspectHeight, 1));
    orientationFromAspect();
}

void KsCropParamControl::widthEditChanged()
{
    const int w = fieldValue(m_cropWidth, 1);
    if (m_tool->mode() == KsCropTool::FixedSize) {
        // In this mode the tool's aspect numbers hold the size itself, so a new width goes in
        // through setMode().
        m_tool->setMode(KsCropTool::FixedSize, w, m_tool->aspectHeight());
        orientationFromAspect();
    } else if (m_tool->mode() == KsCropTool::Unconstrained) {
        KsRect r = m_tool->displayCropRect();
        // The left edge stays and the right one moves: left 100 with a width of 400 gives right
        // 500.
        r.right = r.left + w;
        m_tool->setDisplayCropRect(r);
        // Reads the rectangle back, since the tool may not have taken it exactly as given, and
        // sets the orientation from the result.
        const KsRect shown = m_tool->displayCropRect();
        m_orientation->setCurrentIndex(shown.width() < shown.height() ? kVertical : kHorizontal);
    }
}

void KsCropParamControl::heightEditChanged()
{
    const int h = fieldValue(m_cropHeight, 1);
    if (m_tool->mode() == KsCropTool::FixedSize) {
        m_tool->setMode(KsCropTool::FixedSize, m_tool->aspectWidth(), h);
        orientationFromAspect();
    } else if (m_tool->mode() == KsCropTool::Unconstrained) {
        KsRect r = m_tool->displayCropRect();
        // The top edge stays in place and the bottom one moves.
        r.bottom = r.top + h;
        m_tool->setDisplayCropRect(r);
        const KsRect shown = m_tool->displayCropRect();
        m_orientation->setCurrentIndex(shown.width() < shown.height() ? kVertical : kHorizontal);
    }
}

void KsCropParamControl::xEditChanged()
{
    // The field is relative to the original and the tool needs raster coordinates: 20 with an
    // offset of 100 becomes 120. The lower bound keeps the crop from starting outside the raster,
    // so -150 gives 0 rather than -50.
    const int x = std::max(0, m_cropLeft->text().toInt() + m_offset.x);
    m_tool->moveDisplayTopLeft(x, m_tool->displayCropRect().top);
    orientationFromRect();
}

void KsCropParamControl::yEditChanged()
{
    const int y = std::max(0, m_cropTop->text().toInt() + m_offset.y);
    // Moves the crop vertically; the left edge is passed back unchanged, already in raster
    // coordinates and thus without the offset.
    m_tool->moveDisplayTopLeft(m_tool->displayCropRect().left, y);
    orientationFromRect();
}
