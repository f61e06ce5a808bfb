#include "params/KsModeParam.h"

KsModeParam::KsModeParam() : KsParamSpec(ModeParam) {}

void KsModeParam::setMode(int mode, void* caller)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    notifyChanged(caller);
}

void KsModeParam::setStatus(int quality, void* caller)
{
    if (quality == m_quality)
        return;
    m_quality = quality;
    notifyChanged(caller);
}

void KsModeParam::setBusy(bool busy)
{
    // Raised on a pool thread around long work; the signals cross to the
    // control through queued connections.
    if (__atomic_exchange_n(&m_busy, busy, __ATOMIC_SEQ_CST) == busy)
        return;
    if (busy)
        emit this->busy();
    else
        emit idle();
}
