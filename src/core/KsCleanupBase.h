#pragma once

// Base of the process-wide objects that are not QObjects and that the
// clean-up registry deletes at quit. Its destructor may throw, so that the
// registry can catch a failure while closing and report it at quit.
class KsCleanupBase
{
public:
    KsCleanupBase() = default;
    virtual ~KsCleanupBase() noexcept(false) = default;
};
