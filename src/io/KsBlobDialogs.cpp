/*
 * Keeps the installed boxes in one process-wide atomic pointer, null until install is called.
 */
#include "io/KsBlobDialogs.h"

#include <atomic>

namespace {

std::atomic<KsBlobDialogs*> g_dialogs{nullptr};

} // namespace

void KsBlobDialogs::install(KsBlobDialogs* dialogs)
{
    g_dialogs.store(dialogs);
}

KsBlobDialogs* KsBlobDialogs::installed()
{
    return g_dialogs.load();
}
