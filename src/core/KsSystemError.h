#pragma once

#include <QString>

// The system's text for the calling thread's last error, the tail of every
// file and system failure message. Call it right after the failing call.
QString ksLastErrorText();

// The system's text for a given error number.
QString ksErrorText(int code);
