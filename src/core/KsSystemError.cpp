/*
 * Fetches system error texts and decodes them from the local 8-bit encoding.
 */
#include "core/KsSystemError.h"

#include "platform/KsOsError.h"

QString ksLastErrorText()
{
    return ksErrorText(ksOsLastError());
}

QString ksErrorText(int code)
{
    return QString::fromLocal8Bit(ksOsErrorText(code).c_str());
}
