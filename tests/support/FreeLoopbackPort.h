#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A port that was free a moment ago on the loopback address, for a test
// program's bridge. It is taken below the kernel's range of ephemeral ports
// (32768 and up): a port from that range, once released, can be handed to
// any other program's outgoing connection before the test's server binds it,
// which on a busy machine running tests in parallel ends the test's server
// before it starts. The search starts at a place set by the process id, so
// that test programs started together try different ports first.
inline uint16_t ksFreeLoopbackPort()
{
    auto bindable = [](uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return free;
    };
    constexpr uint32_t kFirst = 20000;
    constexpr uint32_t kCount = 12000;
    const uint32_t start = uint32_t(::getpid()) * 7919u % kCount;
    for (uint32_t i = 0; i < kCount; ++i) {
        const auto port = uint16_t(kFirst + (start + i) % kCount);
        if (bindable(port))
            return port;
    }
    return 0;
}
