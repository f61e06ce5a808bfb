/*
 * Keeps one plain global pointer; a later install replaces it, and null withdraws it.
 */
#include "editor/KsProfilerServices.h"

namespace {

KsProfilerServices* g_services = nullptr;

} // namespace

void KsProfilerServices::install(KsProfilerServices* services)
{
    g_services = services;
}

KsProfilerServices* KsProfilerServices::installed()
{
    return g_services;
}
