#pragma once

#include <functional>
#include <vector>

// Whole-image passes that run once, outside the tile pool, while the
// pool's workers wait for their result: the rows 0 .. count - 1 split into
// contiguous bands of at least `grain` rows, up to four bands per logical
// processor, run on the process's band helpers (KsBandHelpers) beside the
// calling thread. Each thread takes the next band when it is done with
// one, so rows that cost more than others (those near clipped highlights)
// and helpers that start late, still busy with other work, even out. The
// calling thread runs the first band itself, and every band that no
// helper has started; it waits only for bands already running, so a band
// may itself call ksParallelBands.

// The bands' first rows, then count: band i is limits[i] .. limits[i + 1].
std::vector<int> ksBandLimits(int count, int grain);
// Runs body(band, begin, end) once for every band and returns when all
// have ended; the first exception a band throws is thrown again then.
void ksParallelBands(const std::vector<int>& limits, const std::function<void(int band, int begin, int end)>& body);
// The same over ksBandLimits(count, grain), with body(begin, end).
void ksParallelBands(int count, int grain, const std::function<void(int begin, int end)>& body);
// Runs body(part) once for every part 0 .. count - 1, each on its own, on
// the band helpers beside the calling thread, at most `atOnce` parts at a
// time (the calling thread's included); returns when all have ended, and
// throws the first exception a part threw. Short parts let a pass that
// posts under a precedence take helpers over soon (KsBandHelpers).
void ksParallelParts(int count, int atOnce, const std::function<void(int part)>& body);
