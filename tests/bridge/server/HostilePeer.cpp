#include "HostilePeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

int remainingMs(std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

HostilePeer::~HostilePeer()
{
    close();
}

bool HostilePeer::connectTo(const char* address, uint16_t port, int limitMs)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &target.sin_addr) != 1) {
        close();
        return false;
    }
    int rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, limitMs) != 1) {
            close();
            return false;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
    }
    if (rc != 0) {
        close();
        return false;
    }
    return true;
}

bool HostilePeer::send(const QByteArray& bytes)
{
    if (m_fd < 0)
        return false;
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 10000) == 1)
                continue;
        }
        return false;
    }
    return true;
}

QByteArray HostilePeer::read(int n, int limitMs)
{
    QByteArray bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_fd >= 0 && bytes.size() < n) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(end)) != 1)
            return QByteArray();
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, size_t(std::min<int>(n - bytes.size(), int(sizeof buffer))), 0);
        if (got <= 0)
            return QByteArray();
        bytes.append(buffer, int(got));
    }
    return bytes;
}

bool HostilePeer::waitClosed(int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(end)) != 1)
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return true;
}

void HostilePeer::reset()
{
    if (m_fd < 0)
        return;
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
}

void HostilePeer::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
