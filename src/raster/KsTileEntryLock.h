#pragma once

class KsReadWriteLock;

// The pool of 63 read/write locks that guard the tile entries of the tile
// rasters. An entry takes one at random when it is made; unrelated entries
// may therefore share a lock, which their operations allow for. The pool
// is created on first use and lives until the process ends.
KsReadWriteLock* ksTileEntryLock();

// Index in [0, 63) of the next pool draw from a xorshift-128 state; the
// draw is exposed for tests of the spread.
int ksTileEntryLockIndex(unsigned int state[4]);
