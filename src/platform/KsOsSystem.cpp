/*
 * Answers questions about the machine and its processes with direct POSIX and Linux calls. The
 * functions keep no state between calls, and failures are reported by a zero, empty or false
 * result.
 */
#include "platform/KsOsSystem.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace KsOsSystem {

void yield()
{
    ::sched_yield();
}

void sleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    struct timespec delay;
    // 1500 ms becomes 1 second and 500000000 nanoseconds.
    delay.tv_sec = milliseconds / 1000;
    delay.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // When a signal interrupts the sleep, nanosleep writes the time left into delay, so the loop
    // sleeps just the remainder.
    while (::nanosleep(&delay, &delay) != 0) {
    }
}

uint64_t totalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot give, which must not reach the unsigned product.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

std::string computerName()
{
    char host[1024] = {0};
    if (::gethostname(host, sizeof host - 1) != 0)
        return std::string();
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* info = nullptr;
    // The plain host name is the fallback when the resolver fails or has no canonical name.
    std::string name(host);
    if (::getaddrinfo(host, nullptr, &hints, &info) == 0 && info) {
        if (info->ai_canonname && *info->ai_canonname)
            name = info->ai_canonname;
        ::freeaddrinfo(info);
    }
    return name;
}

bool diskSpace(const char* utf8Path, uint64_t* freeBytes, uint64_t* totalBytes)
{
    struct statvfs info;
    // Both counts are in units of f_frsize. f_bavail leaves out the blocks reserved for privileged
    // users.
    if (::statvfs(utf8Path, &info) != 0)
        return false;
    *freeBytes = uint64_t(info.f_bavail) * info.f_frsize;
    *totalBytes = uint64_t(info.f_blocks) * info.f_frsize;
    return true;
}

bool setPrivilege(const char*, bool)
{
    return false;
}

bool isLocalRegularFile(const char* utf8Path)
{
    struct stat info;
    // stat and statfs both follow symbolic links, so it is the target and its file system that are
    // judged.
    if (::stat(utf8Path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    struct statfs fs;
    if (::statfs(utf8Path, &fs) != 0)
        return false;
    // Network and user-space file systems, whose files change by other hands.
    static const unsigned long remote[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x73757245,  // Coda
        0x5346414F,  // AFS
        0x01021997,  // 9P
        0x00C36400,  // Ceph
        0x564C,      // NCP
        0x47504653,  // GPFS
        0x0BD00BD0,  // Lustre
    };
    const auto type = static_cast<unsigned long>(fs.f_type);
    for (unsigned long magic : remote) {
        if (type == magic)
            return false;
    }
    return true;
}

unsigned userId()
{
    return ::geteuid();
}

int processId()
{
    return int(::getpid());
}

bool processRuns(int pid)
{
    // kill gives 0 and negative numbers a meaning of their own, such as process groups, so they
    // are refused first.
    if (pid <= 0)
        return false;
    if (pid == processId())
        return true;
    // Signal 0 checks without sending anything. EPERM means the process exists but belongs to
    // another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace KsOsSystem
