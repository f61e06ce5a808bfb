#pragma once

// Lets reply channels reach the server connections: a handler's answer
// goes out through the connection's own send, and a stop request reaches
// a threaded connection's loop. Installed by every connection's
// construction; installing again changes nothing.
void ksbInstallServerChannelRoutes();
