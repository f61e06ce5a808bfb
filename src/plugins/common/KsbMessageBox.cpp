#include "plugins/common/KsbMessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_sinkMutex;
KsbMessageSink g_sink = nullptr;
void* g_sinkData = nullptr;

} // namespace

void ksbSetMessageSink(KsbMessageSink sink, void* userData)
{
    std::lock_guard<std::mutex> guard(g_sinkMutex);
    g_sink = sink;
    g_sinkData = userData;
}

void ksbShowMessageText(const char* text)
{
    ksbShowMessage(QString::fromLatin1(text ? text : ""));
}

void ksbShowMessage(const QString& text)
{
    KsbMessageSink sink;
    void* data;
    {
        std::lock_guard<std::mutex> guard(g_sinkMutex);
        sink = g_sink;
        data = g_sinkData;
    }
    if (sink) {
        sink(data, text.toUtf8().constData());
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool ksbIsWin9x()
{
    return false;
}
