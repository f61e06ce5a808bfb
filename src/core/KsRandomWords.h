#pragma once

#include <QString>

#include <cstdint>

// A built-in list of common English words, in alphabetical order ignoring
// case, read by index or drawn at random. The draws use one process-wide
// generator without a lock: one thread at a time.
int32_t ksRandomWordCount();
// The word at the index; an empty string outside 0 to count - 1.
QString ksRandomWordAt(int32_t index);
// Restarts the draws from the seed (the generator's one-word seeding).
void ksSeedRandomWords(uint32_t seed);
QString ksRandomWord();
