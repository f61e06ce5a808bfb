#pragma once

#include "core/KsStatus.h"
#include "widgets/KsSmallDialog.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>

class QLabel;
class QProgressBar;

// Set while the program works for a host plug-in that wants no windows:
// progress dialogs then neither show nor raise themselves. The bridge sets it.
extern std::atomic<bool> ksPhotoshopSilent;

// The modal progress dialog: "Please wait...", a progress bar and Cancel,
// which sets the cancelled flag. Long operations report through its
// KsStatus interface from any thread; calls from other threads are carried
// to the GUI thread. Progress and messages are shown at most every 50 ms;
// on the GUI thread events are then processed so that Cancel can be
// pressed. The caller deletes the dialog; each main window owns one.
class KsStatusDlg : public KsSmallDialog, public KsStatus
{
    Q_OBJECT

public:
    explicit KsStatusDlg(QWidget* parent = nullptr);
    ~KsStatusDlg() override;

    void begin(int min, int max, bool canCancel) override;
    void setRange(int min, int max) override;
    void showMessage(const QString& msg) override;
    void showProgress(int val, const QString& msg) override;
    void end() override;

    QProgressBar* progressBar() const { return m_progress; }
    QLabel* messageLabel() const { return m_message; }

public slots:
    // Cancel and closing the dialog set the cancelled flag; the operation
    // ends the run.
    void cancelButtonClicked() override;
    void reject() override { cancelButtonClicked(); }

private:
    // Runs the call on the GUI thread: at once there, queued from others.
    template <typename F>
    void onGuiThread(F&& f);
    // Whether 50 ms have passed since the last shown update; the first
    // update of a run always passes.
    bool updateDue();
    void processEventsIfGuiThread();

    QLabel* m_message;
    QProgressBar* m_progress;
    QMutex m_timerLock;
    QElapsedTimer m_lastUpdate;
};
