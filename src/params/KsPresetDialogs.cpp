/*
 * Holds the installed preset boxes in one atomic pointer, so threads exchange it without a lock.
 */
#include "params/KsPresetDialogs.h"

#include <atomic>

namespace {

std::atomic<KsPresetDialogs*> g_dialogs{nullptr};

} // namespace

void KsPresetDialogs::install(KsPresetDialogs* dialogs)
{
    g_dialogs.store(dialogs);
}

KsPresetDialogs* KsPresetDialogs::installed()
{
    return g_dialogs.load();
}
