#pragma once

#include <cstdint>
#include <string>

class KsBridgeTcpClientThread;

// Photoshop's thread waits here while the main program works on the
// session. There is no window to show on this platform: the wait is a
// cancellable wait on a condition. It ends when the session ends it
// (ksbEndWaitDialog, from the session thread) or when the host layer's
// cancel source cancels it (ksbWaitDialogProc or ksbCancelWaitDialog,
// from any thread). An end or a cancel that comes before the wait begins
// is kept, and the wait that follows returns at once.
//
// A cancel asks the session thread to stop and shuts its socket down, so
// that the read in which its loop waits fails and the loop ends and
// closes the socket on its own thread; the plug-in's result becomes -128.

// Clears a kept end or cancel; called before a session's thread starts.
void ksbPrepareWaitDialog();

// Waits until the session ends or the wait is cancelled. False, without
// waiting, when no plug-in result is given.
bool ksbRunWaitDialog(KsBridgeTcpClientThread* sessionThread, int32_t* pluginResult);

// Ends the wait on behalf of the session.
void ksbEndWaitDialog();

// What the host layer's cancel source reports: the wait's start, a typed
// character, a command (the cancel button), or anything else.
enum KsbWaitMessage { KsbWait_init, KsbWait_char, KsbWait_command, KsbWait_other };
// Esc (27) and Enter (13) cancel, as does a command; the answer is
// whether the message was handled.
bool ksbWaitDialogProc(KsbWaitMessage message, int character);
void ksbCancelWaitDialog();

// Called on the waiting thread when a wait begins (the moment the dialog
// would show); the host layer's cancel source may hook it.
using KsbWaitShownHook = void (*)(void* userData);
void ksbSetWaitShownHook(KsbWaitShownHook hook, void* userData);

// Writes "<what> failed with error <n>: <system text>" and an end of line
// to the standard error stream, for the error saved at the failing call
// (the calling thread's errno when none is given); gives the text.
std::string ksbReportLastError(const char* what);
std::string ksbReportLastError(const char* what, int error);
