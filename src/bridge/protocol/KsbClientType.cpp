/*
 * Translates between client types and their names through one table. A type's value is its index
 * there, so the table must keep the order of the enum.
 */
#include "bridge/protocol/KsbClientType.h"

namespace {

const char* const kNames[] = {
    "KsbClient_unk",
    "KsbClient_psfilt",
    "KsbClient_psfile",
    "KsbClient_pm",
    "KsbClient_ap",
    "KsbClient_lr_interactive",
    "KsbClient_lr_batch",
    "KsbClient_lr_sendSettings",
    "KsbClient_cl",
    "KsbClient_ping",
    "KsbClient_test",
    "KsbClient_terminate",
};
const uint32_t kCount = sizeof(kNames) / sizeof(kNames[0]);

} // namespace

const char* ksbClientTypeName(uint32_t type)
{
    // The parameter is unsigned, so -1 arrives as 4294967295 and gets the first name too.
    return type < kCount ? kNames[type] : kNames[0];
}

KsbClientType ksbClientTypeFromName(const char* name)
{
    // A null name becomes empty text, which matches no entry and gives KsbClient_unk.
    return ksbClientTypeFromName(QString::fromLatin1(name ? name : ""));
}

KsbClientType ksbClientTypeFromName(const QString& name)
{
    for (uint32_t type = 0; type < kCount; ++type) {
        if (name == QLatin1String(kNames[type]))
            return KsbClientType(type);
    }
    return KsbClient_unk;
}
