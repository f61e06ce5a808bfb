#pragma once

#include <cstdint>

// The TCP port of the bridge on the loopback address: 60023, unless the
// environment variable SORVANE_BRIDGE_PORT names another (1 to 65535),
// so that tests run side by side on ports of their own. The server and
// the plug-ins both ask here.
uint16_t ksbBridgePort();
