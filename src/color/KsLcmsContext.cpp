/*
 * Ties a Little CMS context to this object through the context's user data, so that the static
 * handler can find the object and store the message under its mutex.
 */
#include "color/KsLcmsContext.h"

#include "core/KsEx.h"

KsLcmsContext::KsLcmsContext()
{
    m_context = cmsCreateContext(nullptr, this);
    if (!m_context)
        throw KsEx("Unable to create a color management context");
    // Null must be ruled out first: Little CMS takes a null context as the global one, whose
    // handler would be replaced.
    cmsSetLogErrorHandlerTHR(m_context, &KsLcmsContext::errorHandler);
}

KsLcmsContext::~KsLcmsContext() { cmsDeleteContext(m_context); }

void KsLcmsContext::resetError()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_hasError = false;
    m_error.clear();
}

bool KsLcmsContext::hasError() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_hasError;
}

QString KsLcmsContext::errorText() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_error;
}

// Recording instead of throwing keeps exceptions from unwinding through Little CMS's C frames.
void KsLcmsContext::errorHandler(cmsContext context, cmsUInt32Number, const char* text)
{
    auto* self = static_cast<KsLcmsContext*>(cmsGetContextUserData(context));
    if (self)
        self->record(text);
}

// The first message is kept: later ones usually follow from it.
void KsLcmsContext::record(const char* text)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_hasError)
        return;
    m_hasError = true;
    m_error = QString::fromUtf8(text ? text : "");
}
