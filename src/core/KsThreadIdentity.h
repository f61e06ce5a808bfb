#pragma once

// Naming hook called at the start of every thread with -1 for the calling
// thread. Names appear in debuggers only, so it does nothing.
void ksSetThreadName(const char* name, int threadId);

// True on the thread of the Qt application object.
bool ksIsGuiThread();
