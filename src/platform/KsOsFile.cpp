/*
 * Passes file work to the matching system calls and hands back their results. Nothing is stored
 * here: read, write, seek and tell share the file position that the kernel keeps for the
 * descriptor. Functions that clean up after a failure save errno first, so that the caller sees
 * the error that mattered.
 */
#include "platform/KsOsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KsOsFile {

namespace {

int systemFlags(int flags)
{
    int result = O_CLOEXEC;
    // The low two bits are one number, not separate flags. For example 0x0301 is WriteOnly, Create
    // and Truncate, and becomes O_WRONLY, O_CREAT and O_TRUNC, with O_CLOEXEC added. Untranslated
    // has no counterpart and is ignored.
    switch (flags & 0x3) {
    case WriteOnly: result |= O_WRONLY; break;
    case ReadWrite: result |= O_RDWR; break;
    default: result |= O_RDONLY; break;
    }
    if (flags & Create)
        result |= O_CREAT;
    if (flags & Truncate)
        result |= O_TRUNC;
    if (flags & Exclusive)
        result |= O_EXCL;
    return result;
}

} // namespace

int open(const char* utf8Path, int flags)
{
    int fd;
    do {
        fd = ::open(utf8Path, systemFlags(flags), 0666);
    } while (fd < 0 && errno == EINTR);
    // Only a read-ahead hint, so its result does not affect the open.
    if (fd >= 0 && (flags & Sequential))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Not repeated on EINTR: Linux has already released the descriptor by then, and a second close
// could hit one that another thread has just received.
int close(int fd)
{
    return ::close(fd);
}

// Makes one transfer, which may be shorter than length; the caller gets the count and has to go on
// from there.
int64_t write(int fd, const void* bytes, size_t length)
{
    ssize_t n;
    do {
        n = ::write(fd, bytes, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t read(int fd, void* destination, size_t maximum)
{
    ssize_t n;
    do {
        n = ::read(fd, destination, maximum);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t seek(int fd, int64_t position)
{
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
}

int64_t tell(int fd)
{
    return ::lseek(fd, 0, SEEK_CUR);
}

int commit(int fd)
{
    return ::fsync(fd);
}

int64_t size(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return -1;
    return info.st_size;
}

int removeFile(const char* utf8Path)
{
    return ::unlink(utf8Path);
}

int removeDir(const char* utf8Path)
{
    return ::rmdir(utf8Path);
}

int createExclusive(const char* utf8Path)
{
    int fd;
    do {
        fd = ::open(utf8Path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    ::close(fd);
    return 0;
}

int listNames(const char* utf8Dir, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(utf8Dir);
    if (!dir)
        return -1;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero beforehand.
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // Saved because closedir may change errno. After a read error, names still holds the entries
    // found so far.
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error ? -1 : 0;
}

int createDirExclusive(const char* utf8Path)
{
    return ::mkdir(utf8Path, 0700) == 0 ? 0 : -1;
}

int makePrivateDir(const char* utf8Path)
{
    if (::mkdir(utf8Path, 0700) != 0 && errno != EEXIST)
        return -1;
    // lstat looks at the name itself, so a link to a folder is seen as a link and rejected.
    struct stat info;
    if (::lstat(utf8Path, &info) != 0)
        return -1;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        errno = EPERM;
        return -1;
    }
    // An existing folder with wider access, say 0755, is narrowed to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(utf8Path, 0700) != 0)
        return -1;
    return 0;
}

int fileMode(const char* utf8Path)
{
    struct stat info;
    if (::stat(utf8Path, &info) != 0)
        return -1;
    // Drops the file type and keeps the set-id and sticky bits: 0100644 gives 0644.
    return int(info.st_mode & 07777);
}

int setFileMode(const char* utf8Path, int mode)
{
    return ::chmod(utf8Path, mode_t(mode));
}

int newFileMode()
{
    // The umask is read from the process status: setting it to read it
    // would race with other threads creating files.
    unsigned mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                // The value is octal: "Umask: 0022" gives 022, and 0666 less that is 0644. Without
                // such a line the preset 022 stands.
                mask = unsigned(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        }
        std::fclose(status);
    }
    return int(0666 & ~mask);
}

int syncPath(const char* utf8Path)
{
    int fd;
    do {
        // Reading access is enough for fsync and is the only way to open a folder.
        fd = ::open(utf8Path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

int rename(const char* fromUtf8, const char* toUtf8)
{
    return std::rename(fromUtf8, toUtf8);
}

} // namespace KsOsFile
