#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// What the core library takes from the program's preferences, and the state
// it keeps between sessions: the program fills the record at start-up and
// stores back what changes (ksUpdateCoreDefaults tells its observer). The
// values here are those of a program without stored preferences.
struct KsCoreDefaults
{
    // The display scaling: Retina-class icons allowed, the scaling mode
    // (0 none, 1 automatic, 2 the manual factor) and the manual factor.
    bool retinaEnabled = true;
    int32_t highDpiScalingMode = 1;
    float highDpiManualScaleFactor = 2.0f;
    // The entropy pool's state saved by the previous run, four words; a
    // word that was never saved is empty.
    std::array<std::optional<uint32_t>, 4> entropyState;
};

// A copy of the current record; any thread.
KsCoreDefaults ksCoreDefaults();
void ksSetCoreDefaults(const KsCoreDefaults& defaults);
// Changes the record and tells the observer, with the record before and
// after the change (on the caller's thread, outside the record's lock).
void ksUpdateCoreDefaults(const std::function<void(KsCoreDefaults&)>& change);
void ksSetCoreDefaultsObserver(
    std::function<void(const KsCoreDefaults& before, const KsCoreDefaults& after)> observer);
