#pragma once

// What a plug-in asks of the host's platform besides the suites: where its
// messages go and how the user gives up a wait. Every record carries it.

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KshCancelProc)(void* context);

typedef struct KshPlatformData
{
    // The host's own object (its window); opaque to the plug-ins.
    void* owner;
    // Shows a message to the user (UTF-8 text). Null: the plug-in writes
    // the text to the standard error stream.
    void (*showMessage)(void* owner, const char* text);
    // The cancel source of a wait. Before it waits, the plug-in registers
    // cancel with its context; once the wait is over it registers null.
    // The host calls cancel(context), from any thread, when the user gives
    // up the wait, and never after null has been registered. Null: the
    // wait cannot be given up.
    void (*watchCancel)(void* owner, KshCancelProc cancel, void* context);
} KshPlatformData;

#ifdef __cplusplus
}
#endif
