/*
 * Paints a flat image button that can have a second image and tooltip for its checked state, and
 * can mirror a QAction. followAction() copies the action's images, tooltips and flags into the
 * button's own fields, from which showToolTip() and paintEvent() pick by the checked state. In the
 * other direction, a click goes through triggerAction() to the action, whose changed and toggled
 * signals lead back to followAction(). Setters called by hand are therefore overwritten at the
 * next change of an attached action.
 */
#include "widgets/KsIconButton.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsAction.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

KsIconButton::KsIconButton(const QString& imagePath, int size, QWidget* parent)
    : QAbstractButton(parent)
    , m_imagePath(imagePath)
{
    init(size);
}

KsIconButton::KsIconButton(const QString& imagePath, const QString& checkedImagePath, int size, QWidget* parent)
    : QAbstractButton(parent)
    , m_imagePath(imagePath)
    , m_checkedImagePath(checkedImagePath)
{
    init(size);
    setCheckable(!checkedImagePath.isEmpty());
}

KsIconButton::KsIconButton(QAction* action, int size, QWidget* parent)
    : QAbstractButton(parent)
{
    init(size);
    setAction(action);
}

KsIconButton::KsIconButton(int size, QWidget* parent)
    : QAbstractButton(parent)
{
    init(size);
}

KsIconButton::~KsIconButton() = default;

void KsIconButton::init(int size)
{
    setFocusPolicy(Qt::NoFocus);
    // Repaints the button when the pointer enters or leaves, which the highlight in paintEvent()
    // relies on.
    setAttribute(Qt::WA_Hover);
    // A negative size leaves the button free to follow sizeHint() and its layout.
    if (size >= 0)
        setFixedSize(size, size);
    connect(this, &QAbstractButton::toggled, this, [this] {
        showToolTip();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &KsIconButton::triggerAction);
}

void KsIconButton::setImagePath(const QString& path)
{
    m_imagePath = path;
    update();
}

void KsIconButton::setCheckedImagePath(const QString& path)
{
    m_checkedImagePath = path;
    update();
}

QString KsIconButton::currentImagePath() const
{
    return isChecked() && !m_checkedImagePath.isEmpty() ? m_checkedImagePath : m_imagePath;
}

void KsIconButton::setUncheckedToolTip(const QString& text)
{
    m_uncheckedToolTip = text;
    showToolTip();
}

void KsIconButton::setCheckedToolTip(const QString& text)
{
    m_checkedToolTip = text;
    showToolTip();
}

void KsIconButton::showToolTip()
{
    setToolTip(isChecked() && !m_checkedToolTip.isEmpty() ? m_checkedToolTip : m_uncheckedToolTip);
}

void KsIconButton::setAction(QAction* action)
{
    // Without this the previous action would go on refreshing the button after it was replaced.
    if (m_action) {
        disconnect(m_actionChanged);
        disconnect(m_actionToggled);
    }
    m_action = action;
    if (!action)
        return;
    m_actionChanged = connect(action, &QAction::changed, this, &KsIconButton::followAction);
    m_actionToggled = connect(action, &QAction::toggled, this, &KsIconButton::followAction);
    followAction();
}

void KsIconButton::followAction()
{
    if (!m_action)
        return;
    if (auto* ksAction = qobject_cast<KsAction*>(m_action.data())) {
        m_imagePath = ksAction->uncheckedState().iconPath;
        m_checkedImagePath = ksAction->hasCheckedState() ? ksAction->checkedState().iconPath : QString();
        m_uncheckedToolTip = ksAction->uncheckedState().toolTip;
        m_checkedToolTip = ksAction->hasCheckedState() ? ksAction->checkedState().toolTip : QString();
        m_actionIcon = QIcon();
    } else {
        // Empty paths make paintEvent() use m_actionIcon, since a plain QAction has an icon but no
        // image path.
        m_imagePath.clear();
        m_checkedImagePath.clear();
        m_actionIcon = m_action->icon();
        m_uncheckedToolTip = m_action->toolTip();
        m_checkedToolTip.clear();
    }
    // Must come before setChecked(), which has no effect on a button that is not checkable.
    setCheckable(m_action->isCheckable());
    // This may emit toggled() but not clicked(), so mirroring the action does not trigger it
    // again. After a user's click the button has already toggled itself and the states agree.
    setChecked(m_action->isChecked());
    setEnabled(m_action->isEnabled());
    showToolTip();
    update();
}

void KsIconButton::triggerAction()
{
    if (m_action)
        m_action->trigger();
}

QSize KsIconButton::sizeHint() const
{
    const QPixmap pixmap(ksIconPath(currentImagePath()));
    // Dividing by the device pixel ratio turns image pixels into layout units: an image 40 pixels
    // wide at ratio 2 counts as 20. A missing image is taken as 16x16, scaled.
    const QSize image = pixmap.isNull() ? ksScaledSize(QSize(16, 16)) : pixmap.size() / pixmap.devicePixelRatio();
    const int side = std::max(image.width(), image.height()) + ksScaled(4);
    return QSize(side, side);
}

void KsIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, isDown() ? 40 : 24));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    const QString path = currentImagePath();
    // An image path wins over the action's icon.
    const QIcon icon = path.isEmpty() ? m_actionIcon : QIcon(ksIconPath(path));
    if (icon.isNull())
        return;
    const QSize available = size() - ksScaledSize(QSize(4, 4));
    // A button smaller than the margin would make the available size zero or negative, so at least
    // 1x1 is asked for.
    const QSize actual = icon.actualSize(available.expandedTo(QSize(1, 1)));
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (!isEnabled())
        painter.setOpacity(0.45);
    // Fits the icon into the free area in its own proportions, enlarging small ones too: a 16x16
    // icon in an area of 20x12 is drawn at 12x12.
    QRect target(QPoint(), actual.scaled(available, Qt::KeepAspectRatio).boundedTo(available));
    // The one-pixel shift makes the button look pressed.
    target.moveCenter(rect().center() + (isDown() ? QPoint(1, 1) : QPoint()));
    icon.paint(&painter, target, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);
}

void KsIconButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    // The base handler treats the second press as an ordinary one, so a double click also yields
    // two clicked() signals and triggers the action twice. doubleClicked() comes before the second
    // of them.
    QAbstractButton::mouseDoubleClickEvent(event);
}
