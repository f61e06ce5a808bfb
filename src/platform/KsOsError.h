#pragma once

#include <string>

// The calling thread's last system error number (errno).
int ksOsLastError();

// The system's message text for an error number, in the user's language.
std::string ksOsErrorText(int code);
