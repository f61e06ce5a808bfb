#pragma once

#include <QString>
#include <lcms2.h>
#include <mutex>

// A Little CMS context of one profile with an error handler of its own.
// Little CMS reports problems through the handler of the context an object
// was made in; this one keeps the first message since the last reset, so
// that the profile can turn it into a KsEx. Profiles are shared between
// threads, and Little CMS may read their tags on any of them, so the
// message is guarded by a mutex.
class KsLcmsContext
{
public:
    // Throws KsEx when Little CMS cannot make a context.
    KsLcmsContext();
    ~KsLcmsContext();
    KsLcmsContext(const KsLcmsContext&) = delete;
    KsLcmsContext& operator=(const KsLcmsContext&) = delete;

    cmsContext id() const { return m_context; }

    void resetError();
    bool hasError() const;
    QString errorText() const;

private:
    static void errorHandler(cmsContext context, cmsUInt32Number code, const char* text);
    void record(const char* text);

    cmsContext m_context = nullptr;
    mutable std::mutex m_mutex;
    bool m_hasError = false;
    QString m_error;
};
