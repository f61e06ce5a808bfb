#pragma once

#include "bridge/protocol/KsbTranPtr.h"

class KsBridgeTcpClientBase;
class KsBridgeTcpServerBase;

// The reply channel a handler answers through: the connection a
// transaction came from, a server connection of the main program or a
// plug-in's client, or none. Not owning; it lives for one dispatch and is
// passed by value.
//
// The server connections sit in a library above this one, so they reach
// the channel through routes that their library installs when its first
// connection is made; a channel naming a server before that answers false.
class KsbTranSC
{
public:
    KsbTranSC() = default;
    explicit KsbTranSC(KsBridgeTcpServerBase* server)
        : server(server)
    {
    }
    explicit KsbTranSC(KsBridgeTcpClientBase* client)
        : client(client)
    {
    }
    KsbTranSC(const KsbTranSC&) = default;
    KsbTranSC& operator=(const KsbTranSC&) = default;
    virtual ~KsbTranSC();

    // Writes the transaction on the named connection; true when written.
    bool send(KsbTranPtr tran);
    // Asks a threaded connection's loop to stop at the top of its next
    // pass; a connection of another kind, or none, is left alone.
    void shutdown();

    // The server side's send (false unless the connection is of a kind
    // that writes) and its stop request (nothing unless threaded).
    struct ServerRoutes
    {
        bool (*send)(KsBridgeTcpServerBase* server, KsbTranPtr tran);
        void (*shutdown)(KsBridgeTcpServerBase* server);
    };
    static void installServerRoutes(const ServerRoutes& routes);

    KsBridgeTcpServerBase* server = nullptr;
    KsBridgeTcpClientBase* client = nullptr;
};
