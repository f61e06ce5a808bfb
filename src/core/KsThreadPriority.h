#pragma once

// The scheduling levels of the program's own threads. Each thread sets its
// level on itself when it starts; the threads it starts in turn (the band
// helpers) take it on.
//
// Work a person waits for (a render, an export, a batch, the editor's
// view) runs as a normal thread at the normal nice value, so that it keeps
// its fair share of a machine that other programs keep busy: at the
// weakest nice value a thread gets about 1.5 % of a processor that a
// normal thread also wants, and a render would take many times as long.
// Marking these threads as batch work gave them a smaller share beside
// busy normal threads, and no shorter waits of the GUI thread during a
// render, so they are not marked.
//
// Background work that nobody waits for (reclaiming disk-cache space,
// browser work asked for at low priority) runs a few nice steps lower: a
// busy machine slows it, to about a tenth of a processor that a normal
// thread wants, but never stops it.
class KsThreadPriority
{
public:
    enum Level
    {
        // The inherited level, unchanged.
        Inherited,
        // Normal nice value, normal scheduling.
        WaitedWork,
        // kBackgroundNice, scheduled as batch work.
        Background,
    };

    // The nice value of background threads.
    static constexpr int kBackgroundNice = 10;

    // Sets the calling thread's level; other threads keep theirs. A nice
    // value can only be lowered, so a thread that already runs lower than
    // asked keeps its own nice value.
    static void applyToCurrentThread(Level level);
    // The calling thread's nice value.
    static int currentNice();
};
