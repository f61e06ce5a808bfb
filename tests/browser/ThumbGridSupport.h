#pragma once

// A thumbnail grid under test: the application object (with a browser
// work pool only when a test asks for one), a grid subclass that records
// the calls of its cells, and helpers that size the canvas and read the
// back buffer.

#include "BrowserWorkSupport.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsThumbLayoutBase.h"

#include <QColor>
#include <QList>
#include <QMenu>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class TestGrid : public KsThumbLayoutBase
{
public:
    explicit TestGrid(int mode) : KsThumbLayoutBase(mode) {}

    using KsThumbLayoutBase::add;
    using KsThumbLayoutBase::addAtFront;
    using KsThumbLayoutBase::addAtFrontMulti;
    using KsThumbLayoutBase::addMulti;
    using KsThumbLayoutBase::fixup;
    using KsThumbLayoutBase::insert;
    using KsThumbLayoutBase::remove;
    using KsThumbLayoutBase::removeAll;
    using KsThumbLayoutBase::removeMulti;
    using KsThumbLayoutBase::thumbnailReady;

    // The virtual operations the cells called, as "name index [value]".
    QStringList calls;

    void thumbPressed(int index) override { calls << QString("pressed %1").arg(index); }
    void thumbReleased(int index) override { calls << QString("released %1").arg(index); }
    void thumbDoubleClicked(int index) override { calls << QString("double %1").arg(index); }
    void toggleTagged(int index) override { calls << QString("tag %1").arg(index); }
    void setRating(int index, int rating) override { calls << QString("rating %1 %2").arg(index).arg(rating); }
    void showColorLabelMenu(int index) override { calls << QString("label %1").arg(index); }
    void showMetadataPopup(int index) override { calls << QString("info %1").arg(index); }
    void rotateLeft(int index) override { calls << QString("left %1").arg(index); }
    void rotateRight(int index) override { calls << QString("right %1").arg(index); }
    void removeButtonPressed(int index) override { calls << QString("remove %1").arg(index); }
    void showContextMenu(int index) override { calls << QString("context %1").arg(index); }
    void closeButtonPressed(int idx) override { calls << QString("close %1").arg(idx); }
};

// A grid with the base's selection and actions, recording only the
// double-clicks and the items the context menu was prepared for, and
// offering the menu a test sets.
class ActionGrid : public KsThumbLayoutBase
{
public:
    explicit ActionGrid(int mode = GridForm, QWidget* parent = nullptr) : KsThumbLayoutBase(mode, parent) {}

    using KsThumbLayoutBase::addMulti;
    using KsThumbLayoutBase::contextItemIndex;
    using KsThumbLayoutBase::copySettings;
    using KsThumbLayoutBase::pasteSettings;
    using KsThumbLayoutBase::previewTimer;
    using KsThumbLayoutBase::setContextItemIndex;

    QStringList calls;
    QList<KsThumbItem*> prepared;
    QMenu* menu = nullptr;

    void thumbDoubleClicked(int index) override { calls << QString("double %1").arg(index); }
    void prepareContextMenu(const QList<KsThumbItem*>& items) override { prepared = items; }
    QMenu* contextMenu() override { return menu; }
};

class ThumbGridFixture : public BrowserWorkFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a browser work pool of one thread for the grids made after.
    void startPool();
    // A shown grid whose canvas has the size, with its queued fix-ups done.
    std::unique_ptr<TestGrid> makeGrid(int mode, int canvasWidth, int canvasHeight);
    static void setCanvasSize(KsThumbLayoutBase& grid, int width, int height);
    // Lets queued slots and posted events run, a few rounds.
    static void settle();
    // Runs the event loop until the condition holds, for at most ms
    // milliseconds (a loaded machine is slow); whether it holds.
    static bool waitFor(const std::function<bool()>& condition, int ms = 30000);
    // Proxies of distinct files in the image folder (the files need not exist).
    QList<KsImageProxy> proxies(int count, const QString& prefix = "IMG_") const;
    static QColor pixel(const KsThumbLayoutBase& grid, int x, int y);
    // Whether every pixel of the rectangle of the back buffer has the colour.
    static bool allOf(const KsThumbLayoutBase& grid, const QRect& rect, const QColor& color);
    static QColor viewportColor();

    // A canvas point of the cell of the item, at a position inside the
    // cell (scale factor 1: buffer and canvas agree).
    static QPoint cellPoint(const KsThumbLayoutBase& grid, int index, const QPoint& inCell);
    // A pointer move over the canvas, as the window system gives it.
    static void moveTo(KsThumbLayoutBase& grid, const QPoint& canvasPoint, Qt::MouseButtons buttons = Qt::NoButton);
    // Answers the next popup menu that opens: the function gets the menu
    // while it runs; choose() picks one of its actions.
    static void answerNextMenu(std::function<void(QMenu*)> answer);
    static void choose(QMenu* menu, const QString& text);

    std::unique_ptr<KsApplication> m_app;
    std::unique_ptr<KsBrowserWorkPool> m_pool;
};
