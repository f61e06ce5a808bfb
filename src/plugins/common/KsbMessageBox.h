#pragma once

#include <QString>

// The plug-ins' message boxes. There is no window system here: the host
// layer installs a sink that receives each text (as UTF-8); without one
// the text goes to the standard error stream.
using KsbMessageSink = void (*)(void* userData, const char* utf8Text);
void ksbSetMessageSink(KsbMessageSink sink, void* userData);

// An 8-bit (Latin-1) text and a Unicode text.
void ksbShowMessageText(const char* text);
void ksbShowMessage(const QString& text);

// Never a system of that family here.
bool ksbIsWin9x();
