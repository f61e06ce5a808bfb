#pragma once

#include <QString>

#include <cstdint>

// Finds the main program for a plug-in, starting it when it does not
// answer on the bridge port. Launches of several plug-ins (in one process
// or several) are serialised by an exclusive lock on "sorvane-launch.lock"
// in the user's runtime folder: the first one starts the program and
// holds the lock until its pings end; the others wait for it, bounded,
// and then ping. A holder that dies releases the lock.
//
// The launcher's state is process-wide; one ping runs at a time.

// The launcher's time budget; tests make it short.
struct KsbLaunchBudget
{
    int connectTimeoutUs = 500000; // each connect attempt
    int firstPings = 2;            // before starting the program
    int pings = 20;                // after starting it
    int sleepMs = 500;             // after each failed ping of those
    int lockWaitMs = 30000;        // for another plug-in's launch
};
KsbLaunchBudget ksbLaunchBudget();
void ksbSetLaunchBudget(const KsbLaunchBudget& budget);

// Chooses the executable by mode ("sv" the main program, "about" and
// "mon" the auxiliary ones, anything else "about"; none given: "sv"),
// pings and gives the answer.
bool ksbLaunchMode(const char* mode = nullptr);
// The filter plug-in's form: a false answer sets its result to 2.
bool ksbLaunchMode(int32_t* pluginResult, const char* mode);

// The executable to start: the given text, or the main program's
// recorded path (`ksbExePath`).
void ksbSetExePath();
void ksbSetExePath(const QString& path);
QString ksbCurrentExePath();

// True when the bridge answers, after starting the program if need be.
bool ksbPingServer(const QString& workingDirectory = QString());

// Takes the launch lock and starts the executable when this is the first
// launcher and the program still does not answer; true when it was
// started, answers, or another launcher's launch ended.
// Only an absolute path of an existing executable file is started,
// detached, without arguments.
bool startKsbServerWin(const QString& workingDirectory = QString());
