/*
 * Builds a column of controls from a parameter set and keeps their states in step with it.
 * setFilter stores the filter, takes the read lock and runs buildControls, which sends each
 * parameter through addParamControl; a group comes back to it for its members through addGroup.
 * The hash from parameter to control, filled on the way, later drives the state updates and the
 * automatic activation. setFilter comes first, then exec; finish drops the filter, after which
 * late notifications find no image or control and do nothing.
 */
#include "editor/KsFilterPanel.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "core/KsQueuedConnect.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "editor/KsEditorTool.h"
#include "editor/KsParamControlFactory.h"
#include "editor/KsRasterViewer.h"
#include "params/KsColorParam.h"
#include "params/KsCropParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "raster/KsRaster.h"
#include "widgets/KsControlBase.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QCursor>
#include <QLabel>

#include <optional>

KsFilterPanel::KsFilterPanel(QWidget* parent) : KsVPaneGroup(parent)
{
    setFixedWidth(ksScaled(320));
}

KsFilterPanel::~KsFilterPanel()
{
    // The hash holds plain pointers, so clearing it deletes no control; the panes are children of
    // the panel.
    m_controls.clear();
    m_image = KsImageRef();
}

void KsFilterPanel::setFilter(KsRaster* raster, int instance, const KsImageRef& image, KsRasterViewer* viewer)
{
    m_raster = raster;
    m_instance = instance;
    m_image = image;
    m_viewer = viewer;
    // The image's lock comes first, then the raster's. With neither there is no lock to hold, and
    // a null raster leads to the "[No parameters]" pane.
    KsReadWriteLock* lock = m_image ? m_image->lock().get() : raster ? raster->imageLock().get() : nullptr;
    std::optional<KsReadLocker> locker;
    if (lock)
        locker.emplace(lock);
    KsOverrideCursor wait;
    // Lends the hold to underReadLock for the length of the build. It points at a local, so it
    // must be null again on both ways out, the exception included.
    m_buildLock = locker ? &*locker : nullptr;
    try {
        buildControls(raster ? raster->paramSet(instance) : nullptr);
    } catch (...) {
        m_buildLock = nullptr;
        throw;
    }
    m_buildLock = nullptr;
}

template <class Use>
void KsFilterPanel::underReadLock(Use use)
{
    if (m_buildLock) {
        use(*m_buildLock);
        return;
    }
    // Outside a build the lock comes from the raster; after finish() there is no raster and the
    // branch without a lock runs.
    KsReadWriteLock* lock = m_raster ? m_raster->imageLock().get() : nullptr;
    if (lock) {
        KsReadLocker locker(lock);
        use(locker);
    } else {
        // The callback takes a locker by reference, so it gets a deferred one even when there is
        // no lock.
        KsReadLocker none(nullptr, KsReadLocker::Deferred{});
        use(none);
    }
}

KsVPane* KsFilterPanel::newPane(const char* objectName)
{
    auto* pane = new KsVPane(this);
    pane->setObjectName(QLatin1String(objectName));
    return pane;
}

void KsFilterPanel::buildControls(KsParamSet* set)
{
    m_controls.clear();
    if (!set || set->count() == 0) {
        KsVPane* pane = newPane("param_pane");
        pane->setFixedHeight(ksScaled(75));
        auto* label = new QLabel(tr("[No parameters]"), pane);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setAlignment(Qt::AlignCenter);
        pane->addWidget(label);
        addWidget(pane);
        return;
    }
    // Groups at the start each get a pane of their own; the first other
    // parameter opens the pane that takes everything after it.
    KsVPane* pane = nullptr;
    // For the types group, group, float, group, the first two groups get a pane each, the float
    // opens a third, and the last group goes into that third pane too, because the flag stays
    // false once a parameter other than a group has cleared it.
    bool newPaneNeeded = true;
    int previousType = -1;
    for (int i = 0; i < set->count(); ++i) {
        KsParamSpec* param = set->param(i);
        if (newPaneNeeded) {
            pane = newPane("param_pane");
            pane->boxLayout()->setSpacing(ksScaled(2));
            addWidget(pane);
            newPaneNeeded = param->type() == KsParamSpec::ParamGroup;
        }
        addParamControl(param, pane, previousType);
        previousType = param->type();
    }
}

void KsFilterPanel::addParamControl(KsParamSpec* param, KsVPane* pane, int previousType)
{
    // Connected before the type is looked at, so groups and spacers report as well, although they
    // get no entry in the hash.
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsFilterPanel::filterParamChanged);
    ksConnectQueued(param, &KsParamSpec::enableStateChanged, this, &KsFilterPanel::onEnableStateChanged);

    if (param->type() == KsParamSpec::ParamGroup) {
        addGroup(static_cast<KsParamGroup*>(param), pane);
        return;
    }
    if (param->type() == KsParamSpec::SpacerParam) {
        pane->addSpacing(ksScaled(12));
        return;
    }
    KsParamControlFactory::Context context;
    context.raster = m_raster;
    context.viewer = m_viewer;
    context.image = m_image;
    // The callback captures the panel, so it must not be called once the panel is gone.
    context.underReadLock = [this](const std::function<void(KsReadLocker&)>& use) { underReadLock(use); };
    const KsParamControlFactory::Made made = KsParamControlFactory::create(param, previousType, pane, context);
    // The factory gives gaps unscaled; zero adds no spacing item.
    if (made.spaceBefore)
        pane->addSpacing(ksScaled(made.spaceBefore));
    addControl(param, pane, made.control);
    if (made.spaceAfter)
        pane->addSpacing(ksScaled(made.spaceAfter));
    if (made.usesTools)
        connectToolSignals(made.control);
}

void KsFilterPanel::addControl(KsParamSpec* param, KsVPane* pane, QWidget* control)
{
    pane->addWidget(control);
    m_controls.insert(param, control);
}

void KsFilterPanel::addLabelRow(KsParamSpec* param, KsVPane* pane)
{
    auto* row = new QLabel(param->label(), pane);
    row->setObjectName(QStringLiteral("param_label_row"));
    row->setEnabled(false);
    row->setMinimumHeight(KsControlBase::rowHeight());
    pane->addWidget(row);
    row->setVisible(!param->isHidden());
}

// The signatures are matched at run time: a control lacking one of the signals still compiles, and
// Qt only prints a warning when the connection fails.
void KsFilterPanel::connectToolSignals(QWidget* control)
{
    // By name, so that every control class with the two signals fits.
    connect(control, SIGNAL(toolActivated(KsEditorTool*)), this, SLOT(onToolActivated(KsEditorTool*)));
    connect(control, SIGNAL(toolDeactivated(KsEditorTool*)), this, SLOT(onToolDeactivated(KsEditorTool*)));
}

void KsFilterPanel::addGroup(KsParamGroup* group, KsVPane* pane)
{
    pane->addWidget(new KsSectionTitle(group->label(), pane));
    pane->addSpacing(ksScaled(5));
    KsVPane* groupPane = newPane("group_pane");
    groupPane->boxLayout()->setSpacing(ksScaled(2));
    pane->addWidget(groupPane);
    // Starts again at -1, so the first member is placed as if nothing came before it, whatever
    // stands above the group.
    int previousType = -1;
    for (int i = 0; i < group->count(); ++i) {
        KsParamSpec* member = group->param(i);
        addParamControl(member, groupPane, previousType);
        previousType = member->type();
    }
}

void KsFilterPanel::autoActivate()
{
    // Works on a copy of the keys, so a slot that changes the hash during an emit cannot upset the
    // loop. The hash has no fixed order, so neither have the requests when several parameters ask
    // for activation.
    const QList<KsParamSpec*> params = m_controls.keys();
    for (KsParamSpec* param : params) {
        if (param->type() == KsParamSpec::ColorParam) {
            auto* color = static_cast<KsColorParam*>(param);
            if (color->autoActivate())
                emit color->activateRequested();
        } else if (param->type() == KsParamSpec::CropParam) {
            auto* crop = static_cast<KsCropParam*>(param);
            if (crop->autoActivate())
                emit crop->activateRequested();
        }
    }
}

void KsFilterPanel::exec()
{
    autoActivate();
    updateControlStates();
    // With the pointer already over the panel, the viewer's window is left alone, in line with
    // enterEvent, which activates the panel's own window.
    if (m_viewer && !pointerIsOver())
        activateViewerWindow();
}

// Tests the cursor against the panel's rectangle on the screen, so a leave event that comes while
// the pointer is still inside does not hand the activation away.
bool KsFilterPanel::pointerIsOver() const
{
    return QRect(mapToGlobal(QPoint(0, 0)), size()).contains(QCursor::pos());
}

// Needs a viewer; both callers check for one first.
void KsFilterPanel::activateViewerWindow()
{
    if (QWidget* window = m_viewer->window())
        window->activateWindow();
}

void KsFilterPanel::enterEvent(QEvent* event)
{
    if (m_activeTool)
        m_activeTool->invalidate();
    window()->activateWindow();
    KsVPaneGroup::enterEvent(event);
}

void KsFilterPanel::leaveEvent(QEvent* event)
{
    if (m_viewer && !pointerIsOver())
        activateViewerWindow();
    KsVPaneGroup::leaveEvent(event);
    if (m_activeTool)
        m_activeTool->refresh();
}

void KsFilterPanel::finish()
{
    m_raster = nullptr;
    m_instance = 0;
    m_image = KsImageRef();
    m_viewer = nullptr;
    m_activeTool = nullptr;
    m_controls.clear();
}

void KsFilterPanel::updateControlStates()
{
    if (!m_image)
        return;
    // Both states of all parameters are read under one hold, so a writer cannot change them
    // halfway through the loop.
    KsReadLocker locker(m_image->lock());
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
        it.value()->setEnabled(it.key()->isEnabled());
        it.value()->setVisible(!it.key()->isHidden());
    }
}

void KsFilterPanel::filterParamChanged()
{
    // Waits for a writer that is still changing the stage to finish.
    if (!m_image)
        return;
    KsReadLocker locker(m_image->lock());
}

void KsFilterPanel::onEnableStateChanged(KsParamSpec* param)
{
    if (!param || qobject_cast<KsParamSet*>(param))
        return;
    // Groups and spacers have no entry, so the lookup gives null and they are skipped.
    QWidget* control = m_controls.value(param);
    if (control)
        control->setEnabled(param->isEnabled());
}

KsEditorTool* KsFilterPanel::activeTool() const
{
    return m_activeTool.data();
}

void KsFilterPanel::onToolActivated(KsEditorTool* tool)
{
    m_activeTool = tool;
}

void KsFilterPanel::onToolDeactivated(KsEditorTool* tool)
{
    // If tool B reports its activation before tool A reports its end, A's late signal must not
    // clear B.
    if (m_activeTool == tool)
        m_activeTool = nullptr;
}
