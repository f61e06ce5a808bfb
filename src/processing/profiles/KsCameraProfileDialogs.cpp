/*
 * Holds the process-wide pointer to the installed boxes in an atomic, so threads can share it.
 */
#include "processing/profiles/KsCameraProfileDialogs.h"

#include <atomic>

namespace
{
std::atomic<KsCameraProfileDialogs*> g_dialogs{nullptr};
}

void KsCameraProfileDialogs::install(KsCameraProfileDialogs* dialogs) { g_dialogs = dialogs; }

KsCameraProfileDialogs* KsCameraProfileDialogs::installed() { return g_dialogs; }
