#pragma once

#include "core/KsStatus.h"

#include <QObject>

// Turns every status call into a signal, so that a widget on the GUI
// thread can show the progress of work running on another thread.
class KsStatusWatcher : public QObject, public KsStatus
{
    Q_OBJECT
public:
    explicit KsStatusWatcher(QObject* parent = nullptr);

    void begin(int min, int max, bool can_cancel) override;
    void setRange(int min, int max) override;
    void showMessage(const QString& msg) override;
    void showProgress(int val, const QString& msg) override;
    void end() override;

signals:
    void onBegin(int min, int max, bool can_cancel);
    void onSetRange(int min, int max);
    void onShowMessage(QString msg);
    void onShowProgress(int val, QString msg);
    void onEnd();

public slots:
    void cancel();
};
