/*
 * Carries the reports of a long operation to the widgets. A run goes from begin through
 * showMessage and showProgress to end; the widget changes pass through onGuiThread, and the two
 * report calls first ask updateDue. Cancel only sets a flag, so the operation has to check it and
 * call end itself.
 */
#include "widgets/KsStatusDlg.h"

#include "core/KsDisplayScaling.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

std::atomic<bool> ksPhotoshopSilent{false};

namespace {

constexpr qint64 kUpdateMs = 50;

} // namespace

KsStatusDlg::KsStatusDlg(QWidget* parent)
    : KsSmallDialog(parent)
    , m_message(new QLabel)
    , m_progress(new QProgressBar)
{
    setTitle(tr("Please wait..."));
    setWindowTitle(QCoreApplication::applicationName());
    m_message->setObjectName(QStringLiteral("status_message"));
    m_message->setTextFormat(Qt::PlainText); // messages may carry file names
    m_message->setMinimumWidth(ksScaled(320));
    m_progress->setTextVisible(false);
    contentLayout()->addWidget(m_message);
    contentLayout()->addWidget(m_progress);
    showButtons(QString(), QString(), QString(), tr("Cancel"));
    setWindowModality(Qt::ApplicationModal);
}

KsStatusDlg::~KsStatusDlg() = default;

// A queued call is bound to this dialog, so Qt drops it if the dialog is destroyed first.
template <typename F>
void KsStatusDlg::onGuiThread(F&& f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

bool KsStatusDlg::updateDue()
{
    QMutexLocker lock(&m_timerLock);
    // Messages and progress share this timer: after a message at 0 ms, a value at 30 ms is
    // dropped, not delayed, and one at 50 ms passes.
    if (m_lastUpdate.isValid() && m_lastUpdate.elapsed() < kUpdateMs)
        return false;
    m_lastUpdate.restart();
    return true;
}

void KsStatusDlg::processEventsIfGuiThread()
{
    if (QThread::currentThread() == thread())
        QCoreApplication::processEvents();
}

void KsStatusDlg::begin(int min, int max, bool canCancel)
{
    KsStatus::begin(min, max, canCancel);
    {
        QMutexLocker lock(&m_timerLock);
        // Without this, the first report of a run that closely follows another would be dropped.
        m_lastUpdate.invalidate();
    }
    onGuiThread([this, min, max, canCancel] {
        m_progress->setRange(min, max);
        m_progress->setValue(min);
        m_message->clear();
        cancelButton()->setEnabled(canCancel);
        cancelButton()->setVisible(canCancel);
        if (ksPhotoshopSilent.load())
            return;
        if (!isVisible()) {
            placeOver(this, parentWidget() ? parentWidget() : defaultParent());
            show();
        }
        raise();
    });
    processEventsIfGuiThread();
}

void KsStatusDlg::setRange(int min, int max)
{
    onGuiThread([this, min, max] { m_progress->setRange(min, max); });
}

void KsStatusDlg::showMessage(const QString& msg)
{
    if (!updateDue())
        return;
    // The text is captured by value, because a queued call runs after the caller has moved on.
    onGuiThread([this, msg] { m_message->setText(msg); });
    processEventsIfGuiThread();
}

void KsStatusDlg::showProgress(int val, const QString& msg)
{
    if (!updateDue())
        return;
    onGuiThread([this, val, msg] {
        m_progress->setValue(val);
        if (!msg.isEmpty())
            m_message->setText(msg);
    });
    processEventsIfGuiThread();
}

void KsStatusDlg::end()
{
    // Hiding takes the same path as the reports, so a worker's earlier queued updates run before
    // it.
    onGuiThread([this] { hide(); });
}

void KsStatusDlg::cancelButtonClicked()
{
    setCancelled(true);
    // A second press would add nothing; begin enables the button again for a run that can be
    // cancelled.
    cancelButton()->setEnabled(false);
}
