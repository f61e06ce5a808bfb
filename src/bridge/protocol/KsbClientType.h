#pragma once

#include <QString>

#include <cstdint>

// What kind of client a bridge peer is; its first transaction announces
// it, as int16 in a clientType payload.
enum KsbClientType : int32_t {
    KsbClient_unk = 0,
    KsbClient_psfilt = 1,
    KsbClient_psfile = 2,
    KsbClient_pm = 3,
    KsbClient_ap = 4,
    KsbClient_lr_interactive = 5,
    KsbClient_lr_batch = 6,
    KsbClient_lr_sendSettings = 7,
    KsbClient_cl = 8,
    KsbClient_ping = 9,
    KsbClient_test = 10,
    KsbClient_terminate = 11,
};

// The type's name; "KsbClient_unk" for 0 and every value outside 1 to 11.
const char* ksbClientTypeName(uint32_t type);
// The type whose name equals the text exactly, else KsbClient_unk.
KsbClientType ksbClientTypeFromName(const char* name);
KsbClientType ksbClientTypeFromName(const QString& name);
