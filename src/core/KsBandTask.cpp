#include "core/KsBandTask.h"

#include <utility>

KsBandTask::KsBandTask(std::function<void()> body)
    : m_body(std::move(body))
    , m_run([this](int) { m_body(); })
    , m_job(1, 0, m_run)
{
    KsBandHelpers::post(m_job);
}

KsBandTask::~KsBandTask()
{
    if (m_waited)
        return;
    m_waited = true;
    try {
        KsBandHelpers::finish(m_job);
    } catch (...) {
        // Only a task left unwaited by a failing caller gets here.
    }
}

void KsBandTask::wait()
{
    if (m_waited)
        return;
    m_waited = true;
    KsBandHelpers::finish(m_job);
}
