/*
 * Reads the environment at each call; "0", "70000" or "abc" gives 60023, as does an unset
 * variable.
 */
#include "bridge/protocol/KsbBridgePort.h"

#include <QByteArray>
#include <QtGlobal>

uint16_t ksbBridgePort()
{
    const QByteArray text = qgetenv("SORVANE_BRIDGE_PORT");
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    return ok && value >= 1 && value <= 65535 ? uint16_t(value) : uint16_t(60023);
}
