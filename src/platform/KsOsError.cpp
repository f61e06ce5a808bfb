#include "platform/KsOsError.h"

#include <cerrno>
#include <cstring>

int ksOsLastError()
{
    return errno;
}

std::string ksOsErrorText(int code)
{
    char buffer[256] = {0};
    // The GNU form returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}
