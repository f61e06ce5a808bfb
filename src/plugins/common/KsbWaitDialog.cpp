#include "plugins/common/KsbWaitDialog.h"

#include "platform/KsOsError.h"
#include "plugins/common/KsBridgeTcpClientThread.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kUserCancelled = -128;

struct WaitState
{
    std::mutex mutex;
    std::condition_variable changed;
    bool sessionEnded = false;
    bool cancelled = false;
    KsbWaitShownHook shownHook = nullptr;
    void* shownData = nullptr;
};

WaitState& state()
{
    static WaitState s;
    return s;
}

} // namespace

void ksbPrepareWaitDialog()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().sessionEnded = false;
    state().cancelled = false;
}

void ksbSetWaitShownHook(KsbWaitShownHook hook, void* userData)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().shownHook = hook;
    state().shownData = userData;
}

bool ksbRunWaitDialog(KsBridgeTcpClientThread* sessionThread, int32_t* pluginResult)
{
    if (!pluginResult)
        return false;
    WaitState& s = state();
    KsbWaitShownHook hook;
    void* hookData;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        hook = s.shownHook;
        hookData = s.shownData;
    }
    ksbWaitDialogProc(KsbWait_init, 0);
    if (hook)
        hook(hookData);
    bool ended;
    {
        std::unique_lock<std::mutex> guard(s.mutex);
        s.changed.wait(guard, [&s] { return s.sessionEnded || s.cancelled; });
        ended = s.sessionEnded;
        s.sessionEnded = false;
        s.cancelled = false;
    }
    if (ended)
        return true;
    if (sessionThread) {
        sessionThread->markStopRequested();
        sessionThread->shutdownSocket();
    }
    *pluginResult = kUserCancelled;
    return true;
}

void ksbEndWaitDialog()
{
    WaitState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.sessionEnded = true;
    s.changed.notify_all();
}

void ksbCancelWaitDialog()
{
    WaitState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.cancelled = true;
    s.changed.notify_all();
}

bool ksbWaitDialogProc(KsbWaitMessage message, int character)
{
    switch (message) {
    case KsbWait_init:
        return true;
    case KsbWait_char: {
        const int c = character & 0xff;
        if (c == 27 || c == 13)
            ksbCancelWaitDialog();
        return true;
    }
    case KsbWait_command:
        ksbCancelWaitDialog();
        return true;
    case KsbWait_other:
        break;
    }
    return false;
}

std::string ksbReportLastError(const char* what)
{
    return ksbReportLastError(what, ksOsLastError());
}

std::string ksbReportLastError(const char* what, int error)
{
    const char* name = what ? what : "";
    const std::string message = ksOsErrorText(error);
    std::vector<char> buffer(std::strlen(name) + message.size() + 40, '\0');
    std::snprintf(buffer.data(), buffer.size(), "%s failed with error %d: %s", name, error, message.c_str());
    const std::string text(buffer.data());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return text;
}
