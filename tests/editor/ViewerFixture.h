/*
 * Tests drive the viewer with synthetic Qt events sent straight to its display widget, so the
 * handlers have run by the time a helper returns. SetUp builds the viewer on top of EditorFixture,
 * and a test calls showLarge() when it needs a picture. mouse() carries the pressed button from
 * call to call, so a drag has to be sent as press, moves and release in that order. The key and
 * wheel helpers return the accepted flag that the event comes back with.
 */
#pragma once

// A raster viewer with an 800 x 600 display, shown offscreen and active,
// over the 4000 x 3000 JPEG the acceptance cases use.

#include "EditorFixture.h"

#include "editor/KsEditorTool.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>

// A tool that reports pressed on request and records its wheel hook.
class PressedTool : public KsEditorTool
{
public:
    PressedTool() : KsEditorTool(Qt::CrossCursor) {}
    bool isPressed() const override { return pressed; }
    void wheelHook(int delta) override { wheelDeltas << delta; }

    bool pressed = false;
    QList<int> wheelDeltas;
};

class ViewerFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        viewer->setActive(true);
        processEvents();
    }
    void TearDown() override
    {
        // The viewer goes first, in reverse of SetUp, so that it does not outlive what the base
        // fixture provides.
        viewer.reset();
        EditorFixture::TearDown();
    }

    KsImageRef showLarge()
    {
        // Picture and display are both 4:3: 800 / 4000 and 600 / 3000 are each 0.2, so a scale of
        // 0.2 fills the display exactly.
        const KsImageRef image = openImage(sharedJpeg(QStringLiteral("large.jpg"), 4000, 3000));
        viewer->setImage(image);
        processEvents();
        return image;
    }

    KsViewport* view() const { return viewer->viewport(); }
    QWidget* display() const { return viewer->displayWidget(); }

    // The real cursor, placed on a point of the display.
    void putMouse(const QPoint& at) const { QCursor::setPos(display()->mapToGlobal(at)); }

    // Sends a mouse event of the left button to the display.
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
    {
        // Qt reports the buttons as they stand after the event: a press includes its own button, a
        // release of the last button has none, and a move has whatever is still down. After a left
        // press a move carries held = LeftButton and reads as a drag; after the release it carries
        // NoButton and reads as hovering.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
            ? Qt::MouseButtons(type == QEvent::MouseMove ? heldButtons : Qt::NoButton)
            : Qt::MouseButtons(button);
        if (type == QEvent::MouseButtonPress)
            heldButtons = button;
        if (type == QEvent::MouseButtonRelease)
            heldButtons = Qt::NoButton;
        QMouseEvent event(type, at, display()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, Qt::NoModifier);
        QCoreApplication::sendEvent(display(), &event);
    }

    // Whether the display's filter consumed the key event.
    bool key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent event(type, code, modifiers, QString(), repeat);
        QCoreApplication::sendEvent(display(), &event);
        return event.isAccepted();
    }
    bool press(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return key(QEvent::KeyPress, code, modifiers);
    }

    bool wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint at(400, 300);
        // The pixel delta is left null, so only the vertical angle delta carries the turn. Qt
        // counts it in eighths of a degree: 120 is one 15 degree notch of a common wheel.
        QWheelEvent event(at, display()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(display(), &event);
        return event.isAccepted();
    }

    std::unique_ptr<KsRasterViewer> viewer;
    Qt::MouseButtons heldButtons = Qt::NoButton;
};
