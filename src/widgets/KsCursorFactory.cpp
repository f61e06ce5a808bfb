/*
 * Builds mouse cursors from pictures, each in a function-local static that is filled on the first
 * call and returned by reference afterwards. The display scale is therefore read once per cursor,
 * and a first call needs a running QGuiApplication because QPixmap does.
 */
#include "widgets/KsCursorFactory.h"

#include "core/KsDisplayScaling.h"

#include <QPixmap>

namespace {

// The picture scaled to the side; the hot spot is given as a fraction of
// the picture.
QCursor makeCursor(const QString& path, int side, QPointF hotSpot)
{
    QPixmap pixmap(ksIconPath(path));
    // A picture that cannot be loaded gives the platform's arrow, so callers get a usable cursor
    // either way.
    if (pixmap.isNull())
        return QCursor(Qt::ArrowCursor);
    pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Uses the size after scaling, since keeping the aspect ratio can leave one side shorter: a
    // 64x32 picture scaled to side 32 becomes 32x16, and {0.5, 0.5} gives (16, 8).
    return QCursor(pixmap, qRound(hotSpot.x() * pixmap.width()), qRound(hotSpot.y() * pixmap.height()));
}

} // namespace

const QCursor& KsCursorFactory::arrow()
{
    static const QCursor cursor = makeCursor(QStringLiteral(":/images/arrow2.png"), ksScaled(32), {2.0 / 32, 2.0 / 32});
    return cursor;
}

const QCursor& KsCursorFactory::scroll()
{
    static const QCursor cursor = makeCursor(QStringLiteral(":/images/scroll2.png"), ksScaled(32), {0.5, 0.5});
    return cursor;
}

const QCursor& KsCursorFactory::hand()
{
    static const QCursor cursor = makeCursor(QStringLiteral(":/images/hand.png"), ksScaled(16), {0.5, 0.5});
    return cursor;
}

const QCursor& KsCursorFactory::eyedropper()
{
    static const QCursor cursor = makeCursor(QStringLiteral(":/images/eyedropper.png"), ksScaled(32), {3.0 / 32, 29.0 / 32});
    return cursor;
}
