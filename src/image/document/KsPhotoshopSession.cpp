/*
 * Keeps the one installed maker of filter sessions and turns its absence or a null result into a
 * KsEx, so callers of makeFilterJob get a non-null session or an exception.
 */
#include "image/document/KsPhotoshopSession.h"

#include "core/KsEx.h"

#include <utility>

namespace {

// Installed on the GUI thread at start-up and used there only.
KsPhotoshopSession::FilterJobMaker& filterJobMaker()
{
    // Constructed on first use, so installing a maker does not depend on the initialisation order
    // of static objects.
    static KsPhotoshopSession::FilterJobMaker maker;
    return maker;
}

} // namespace

KsPhotoshopSession::~KsPhotoshopSession() = default;

void KsPhotoshopSession::setFilterJobMaker(FilterJobMaker maker)
{
    filterJobMaker() = std::move(maker);
}

KsPhotoshopSession* KsPhotoshopSession::makeFilterJob(KsImage* image, PhotoshopFilterServer* server)
{
    const FilterJobMaker& maker = filterJobMaker();
    // Calling an empty std::function would throw std::bad_function_call instead of this message.
    if (!maker)
        throw KsEx("KsPhotoshopSession::makeFilterJob: no bridge is installed for filter sessions");
    KsPhotoshopSession* job = maker(image, server);
    if (!job)
        throw KsEx("KsPhotoshopSession::makeFilterJob: the bridge made no session");
    return job;
}
