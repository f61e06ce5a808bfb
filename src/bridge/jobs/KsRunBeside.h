#pragma once

#include <atomic>
#include <functional>

class KsStatus;

// Runs the body on a thread of its own and returns once it has ended,
// throwing what it threw, so that a send-back that waits on a plug-in
// does not stop the GUI thread. Meanwhile a calling thread that is the
// application's handles its events every few milliseconds, except user
// input, which waits for the end (no second send begins), and shows on
// the status the progress that the body stores (negative: none yet).
// Any other calling thread only waits.
void ksRunBeside(const std::function<void(std::atomic<int>&)>& body, KsStatus* status);
