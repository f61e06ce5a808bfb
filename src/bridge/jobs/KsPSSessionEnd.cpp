/*
 * Sends at most one closing message, then deletes the server; separate try blocks keep a throwing
 * send from skipping the delete.
 */
#include "bridge/jobs/KsPSSessionEnd.h"

#include "bridge/server/AppServerBase.h"

void ksEndPSSession(AppServerBase* server, bool done) noexcept
{
    if (!server)
        return;
    try {
        if (server->isConnected()) {
            if (done)
                server->doneWithImage(false);
            else
                server->cancelImage(false);
        }
    } catch (...) {
    }
    try {
        delete server;
    } catch (...) {
    }
}
