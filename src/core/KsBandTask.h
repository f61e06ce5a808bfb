#pragma once

#include "core/KsBandHelpers.h"

#include <functional>

// One piece of work run on a band helper (KsBandHelpers) while the caller
// goes on, as the JPEG writer compresses bands while it renders the next.
// wait() runs the body on the waiting thread when no helper has started
// it yet, and otherwise waits for it, so a wait never depends on a free
// helper. Neither copied nor moved: a helper may hold it.
class KsBandTask
{
public:
    explicit KsBandTask(std::function<void()> body);
    // Waits for the body as wait() does; a failure that wait() was not
    // asked for is dropped (the task goes on a way out after another).
    ~KsBandTask();
    KsBandTask(const KsBandTask&) = delete;
    KsBandTask& operator=(const KsBandTask&) = delete;

    // Returns once the body has ended, and throws what it threw; a second
    // wait returns at once.
    void wait();

private:
    std::function<void()> m_body;
    const std::function<void(int)> m_run;
    KsBandHelpers::Job m_job;
    bool m_waited = false;
};
