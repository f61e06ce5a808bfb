#pragma once

// One unit of blocking file work for the I/O threads: run performs it and
// reports its end in its own way; the threads never touch a job again
// after run has returned.
class KsOsIoJob
{
public:
    virtual ~KsOsIoJob() = default;
    virtual void run() = 0;
};
