#pragma once

namespace ksb {

// The base of everything that can give a new transaction its value: the
// argument records and the payload classes. It carries no data; a
// transaction form recognises its own payload class by a run-time type
// test on it.
class TransArg
{
public:
    TransArg() = default;
    TransArg(const TransArg&) = default;
    TransArg& operator=(const TransArg&) = default;
    virtual ~TransArg();
};

} // namespace ksb
