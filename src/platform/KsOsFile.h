#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// File descriptors in place of the C runtime's low-level file calls. The
// open flags are the C runtime's values, which the callers pass; they are
// mapped onto the system's O_* flags here. Every call returns -1 with
// errno set on failure; interrupted calls are retried.
namespace KsOsFile {

enum OpenFlag : int {
    ReadOnly = 0x0000,
    WriteOnly = 0x0001,
    ReadWrite = 0x0002,
    Sequential = 0x0020,
    Create = 0x0100,
    Truncate = 0x0200,
    Exclusive = 0x0400,
    Untranslated = 0x8000,
};

// Opens a UTF-8 path. A created file is readable and writable (0666 less
// the process's umask). The descriptor is not inherited by child processes.
int open(const char* utf8Path, int flags);
int close(int fd);
int64_t write(int fd, const void* bytes, size_t length);
int64_t read(int fd, void* destination, size_t maximum);
int64_t seek(int fd, int64_t position);
int64_t tell(int fd);
int commit(int fd);
int64_t size(int fd);

int removeFile(const char* utf8Path);
int removeDir(const char* utf8Path);
// Creates a new empty file only if none exists (mode 0600); EEXIST otherwise.
int createExclusive(const char* utf8Path);
// Makes a folder that only the calling user can enter (mode 0700), or
// accepts an existing one that is a real folder owned by that user; a
// link or someone else's folder fails with EPERM.
int makePrivateDir(const char* utf8Path);
// Makes a new folder that only the calling user can enter (mode 0700);
// EEXIST when anything has the name already.
int createDirExclusive(const char* utf8Path);

// The names in a folder, "." and ".." left out, in the order the system
// lists them. -1 with errno set when the folder cannot be read.
int listNames(const char* utf8Dir, std::vector<std::string>& names);

// The permission bits of a file (links followed), or -1.
int fileMode(const char* utf8Path);
int setFileMode(const char* utf8Path, int mode);
// The mode a newly created file gets: 0666 less the process's umask.
int newFileMode();
// Writes a file's (or a folder's) data through to the disk.
int syncPath(const char* utf8Path);
// The file system's rename: an existing destination is replaced in one
// step. Fails (EXDEV) across file systems.
int rename(const char* fromUtf8, const char* toUtf8);

} // namespace KsOsFile
