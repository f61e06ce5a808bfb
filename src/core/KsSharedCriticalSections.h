#pragma once

class KsCriticalSection;

// Number of members in each shared critical-section pool.
constexpr int kSharedCriticalSectionCount = 31;

// A member of the pool lent to light mutexes (created on first use and
// kept until the process ends).
KsCriticalSection* ksSharedCriticalSection();

// The variable that holds the light-mutex pool's array; null until the
// pool exists. It does not create the pool.
KsCriticalSection*& ksSharedCriticalSectionArray();

// A member of the separate pool lent to read/write locks.
KsCriticalSection* ksReadWriteLockCriticalSection();

// Index 0..30 from one xorshift step of the given state.
int ksSharedCriticalSectionIndex(unsigned int& x, unsigned int& y, unsigned int& z, unsigned int& w);
