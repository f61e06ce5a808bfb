/*
 * Test double that counts begin and end calls and keeps progress values and messages in call
 * order, so a test can compare them after the operation has run.
 */
#pragma once

#include "core/KsStatus.h"

#include <QList>
#include <QString>

#include <functional>

// Records the progress calls of a long operation; onProgress may cancel.
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool can_cancel) override
    {
        KsStatus::begin(min, max, can_cancel);
        beginMin = min;
        beginMax = max;
        cancellable = can_cancel;
        ++begins;
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { messages.append(msg); }
    void showProgress(int val, const QString&) override
    {
        // The value is stored before the callback runs, so a callback that cancels still finds its
        // own step last in progress.
        progress.append(val);
        if (onProgress)
            onProgress(val, *this);
    }
    void end() override { ++ends; }

    int beginMin = 0;
    int beginMax = 0;
    bool cancellable = false;
    int begins = 0;
    int ends = 0;
    QList<int> progress;
    QList<QString> messages;
    std::function<void(int, RecordingStatus&)> onProgress;
};
