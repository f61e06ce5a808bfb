#pragma once

#include "params/KsParamSpec.h"

#include <QStringList>

// The mode of a trained-preset section (trained values, an analysis or
// manual values) with the quality of the last trained-store lookup: 0 good,
// 1 fair, 2 poor or no trained data, 3 none (manual). Its control's menu
// asks the owning stage to train, reset, export, import, copy from another
// record or view the records.
class KsModeParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsModeParam();

    void addMode(const QString& text) { m_modes.append(text); }
    int modeCount() const { return m_modes.size(); }
    QString modeText(int index) const { return m_modes.value(index); }

    int mode() const { return m_mode; }
    // Signalled when the mode changes.
    void setMode(int mode, void* caller);
    int noTrainMode() const { return m_noTrainMode; }

    int matchQuality() const { return m_quality; }
    int status() const { return m_quality; }
    // Signalled when the quality changes.
    void setStatus(int quality, void* caller);

    bool isBusy() const { return __atomic_load_n(&m_busy, __ATOMIC_SEQ_CST); }
    // busy() once when the flag goes on, idle() once when it goes off.
    void setBusy(bool busy);

signals:
    void requestTrain();
    void requestReset();
    void requestExport();
    void requestImport();
    void requestCopyFromOther();
    void requestViewRecords();
    void busy();
    void idle();

private:
    QStringList m_modes;
    int m_mode = -1;
    int m_noTrainMode = -1;
    int m_quality = 3;
    bool m_busy = false;
};
