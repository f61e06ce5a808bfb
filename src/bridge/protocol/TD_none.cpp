#include "bridge/protocol/TD_none.h"

TD_none::~TD_none() = default;

void TD_none::write(KsByteStream&) const
{
}

void TD_none::read(KsByteStream&)
{
}

QString TD_none::describe() const
{
    return QString();
}

bool TD_none::isEmpty() const
{
    return true;
}

void TD_none::assign(const KsbTranSharedData*)
{
}
