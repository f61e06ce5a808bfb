#pragma once

class KsWorkRequestBase;

// Decides, under the queue's lock, which requests a queue drops. A filter
// may also change a request's sub-priority; the queue re-sorts when asked.
class KsWorkRequestFilter
{
public:
    virtual bool rejects(const KsWorkRequestBase& rq) = 0;
    virtual ~KsWorkRequestFilter();
};
