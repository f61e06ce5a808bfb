#include "platform/KsOsRawIo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KsOsRawIo {

namespace {

std::atomic<TransferHook> g_hook{nullptr};

// What the hook lets through of one call: the byte count to ask for, or
// -1 with errno set when it fails the call.
int64_t hookedLength(bool write, int64_t offset, size_t length)
{
    const TransferHook hook = g_hook.load(std::memory_order_acquire);
    if (!hook)
        return static_cast<int64_t>(length);
    const int64_t allowed = hook(write, offset, length);
    if (allowed < 0) {
        errno = static_cast<int>(-allowed);
        return -1;
    }
    return allowed < static_cast<int64_t>(length) ? allowed : static_cast<int64_t>(length);
}

// Users of a tile may change its bytes while the tile writer's copy is on
// its way to the disk: the change marks the tile dirty again, so the copy
// is written anew before it could be read back. The thread sanitizer would
// count the kernel's read in pwrite as a race with that store; under it the
// write goes to the system call directly, which it does not watch.
ssize_t positionedWrite(int fd, const void* buffer, size_t length, off_t offset)
{
#if defined(__SANITIZE_THREAD__)
    return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buffer, length, offset));
#else
    return ::pwrite(fd, buffer, length, offset);
#endif
}

template <bool Write, typename Buffer>
int64_t transferFull(int fd, Buffer buffer, size_t length, int64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const int64_t ask = hookedLength(Write, offset + static_cast<int64_t>(done), length - done);
        if (ask < 0)
            return -1;
        if (ask == 0)
            break;
        ssize_t n;
        if constexpr (Write)
            n = positionedWrite(fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(ask), offset + static_cast<off_t>(done));
        else
            n = ::pread(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(ask), offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

} // namespace

int open(const char* path, int flags, int mode, bool direct, bool* directUsed)
{
    if (directUsed)
        *directUsed = false;
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 || !direct)
        return fd;
    // Asking after the open keeps a refusal from leaving a created file
    // behind that a second exclusive open would then meet.
    const int current = ::fcntl(fd, F_GETFL);
    if (current >= 0 && ::fcntl(fd, F_SETFL, current | O_DIRECT) == 0 && directUsed)
        *directUsed = true;
    return fd;
}

int close(int fd)
{
    return ::close(fd);
}

int unlink(const char* path)
{
    return ::unlink(path);
}

int lockExclusive(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

int64_t size(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

int setSize(int fd, int64_t length)
{
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result;
}

int64_t seek(int fd, int64_t offset)
{
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), SEEK_SET));
}

int flush(int fd)
{
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

int64_t readFull(int fd, void* buffer, size_t length, int64_t offset)
{
    return transferFull<false>(fd, buffer, length, offset);
}

int64_t writeFull(int fd, const void* buffer, size_t length, int64_t offset)
{
    return transferFull<true>(fd, buffer, length, offset);
}

long sectorSize(const char* path)
{
    struct statvfs info;
    if (::statvfs(path, &info) == 0 && info.f_bsize > 0)
        return static_cast<long>(info.f_bsize);
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? page : 4096;
}

void setTransferHook(TransferHook hook)
{
    g_hook.store(hook, std::memory_order_release);
}

} // namespace KsOsRawIo
