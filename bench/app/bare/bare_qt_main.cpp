// The reference of the start-up benchmark: a bare Qt window with a label
// that quits at its first exposure.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

namespace {

class QuitOnExpose : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && event->type() == QEvent::Expose && window->isExposed())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Sorvane")));
    window.resize(1200, 800);
    QuitOnExpose filter;
    window.show();
    window.windowHandle()->installEventFilter(&filter);
    return app.exec();
}
