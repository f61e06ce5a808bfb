/*
 * Checks how the application object deals with exceptions that leave an event handler, and with
 * file open events. Handlers throw on purpose while a ModalAnswerScope answers the message boxes
 * in place of a user, so the tests can count the boxes and read their text.
 */
#include "AppTestApp.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"

#include <QDialog>
#include <QFileOpenEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPaintEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// There is no Q_OBJECT here, so the meta object reports the base class; the expected message
// therefore says QObject and not Thrower.
class Thrower : public QObject
{
public:
    int calls = 0;
    void fail()
    {
        ++calls;
        throw KsEx("slot failed");
    }
};

class ThrowingPainter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        throw std::runtime_error("paint failed");
    }
};

QString boxText(QDialog* box)
{
    // A box without the label gives an empty string, so the text check fails instead of a null
    // pointer being followed.
    QLabel* label = box->findChild<QLabel*>(QStringLiteral("message_label"));
    return label ? label->text() : QString();
}

} // namespace

TEST(KsCustomApp, ExceptionInAQueuedSlotGivesOneBoxAndTheLoopGoesOn)
{
    appTestApp();
    QStringList boxes;
    ModalAnswerScope answer([&](QDialog* box) {
        boxes << boxText(box);
        return 0;
    });
    Thrower thrower;
    QMetaObject::invokeMethod(&thrower, [&thrower] { thrower.fail(); }, Qt::QueuedConnection);
    bool later = false;
    // Queued behind the throwing call, so it runs only if event delivery survives the exception.
    QMetaObject::invokeMethod(&thrower, [&later] { later = true; }, Qt::QueuedConnection);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(1, thrower.calls);
    EXPECT_TRUE(later) << "the loop goes on";
    ASSERT_EQ(1, boxes.size());
    // Type 43 is QEvent::MetaCall, the event that carries a queued call.
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("Uncaught exception (Event type 43, class QObject): slot failed")))
        << boxes.first().toStdString();
}

TEST(KsCustomApp, PaintHandlerThatAlwaysThrowsNeverStacksBoxes)
{
    appTestApp();
    int depth = 0;
    int deepest = 0;
    int boxes = 0;
    ThrowingPainter painter;
    ModalAnswerScope answer([&](QDialog*) {
        ++boxes;
        // Counts boxes open at the same moment: a box opened from the repaint below would raise
        // depth to 2 before the first one returns.
        deepest = qMax(deepest, ++depth);
        // What the nested loop of an open box would do: paint again.
        painter.repaint();
        QCoreApplication::processEvents();
        --depth;
        return 0;
    });
    painter.resize(50, 50);
    painter.show();
    for (int i = 0; i < 4; ++i) {
        painter.repaint();
        QCoreApplication::processEvents();
    }
    EXPECT_GT(painter.paints, 4);
    EXPECT_GE(boxes, 1);
    EXPECT_EQ(1, deepest) << "never a box inside a box";
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("paint failed")));
}

TEST(KsCustomApp, ExceptionTextNamesTheEventAndTheClass)
{
    appTestApp();
    QObject receiver;
    QEvent event(QEvent::Timer);
    EXPECT_EQ(QStringLiteral("Uncaught exception (Event type 1, class QObject): broken"),
              KsCustomApp::exceptionText(&receiver, &event, QStringLiteral("broken")));
}

TEST(KsCustomApp, FileOpenEventsGoToTheHandOff)
{
    KsCustomApp* app = appTestApp();
    QStringList handed;
    app->setFileHandOff([&handed](const QStringList& paths) { handed << paths; });
    QFileOpenEvent event(QStringLiteral("/tmp/image.cr2"));
    QCoreApplication::sendEvent(app, &event);
    // The handler holds a reference to the local list, and the application outlives this test, so
    // it must be taken out here.
    app->setFileHandOff(nullptr);
    EXPECT_EQ(QStringList{QStringLiteral("/tmp/image.cr2")}, handed);
}
