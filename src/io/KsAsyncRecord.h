#pragma once

// One outstanding transfer of a KsRawFile. The file hands it out when it
// starts an overlapped read or write; the caller completes it, on any
// thread, which waits for the transfer and gives the record back.
class KsAsyncRecord
{
public:
    virtual ~KsAsyncRecord() = default;
    // Waits for the transfer, gives the record back to its pool whatever
    // the outcome, and throws KsEx "File I/O failed: %1" when the
    // transfer failed or moved fewer bytes than asked. The record must not
    // be used after this call.
    virtual void complete() = 0;
};
