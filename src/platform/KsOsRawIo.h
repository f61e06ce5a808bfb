#pragma once

#include <cstddef>
#include <cstdint>

// Positioned file transfers on descriptors, in place of the Windows
// unbuffered file calls. Every call returns -1 with errno set on failure;
// interrupted calls are retried.
namespace KsOsRawIo {

// open(2) with the given flags and, for a created file, the mode. With
// direct, the file then bypasses the page cache (O_DIRECT) where its file
// system allows it; where it refuses (tmpfs, some network file systems)
// the file stays cached and *directUsed says so. The descriptor is not
// inherited by child processes.
int open(const char* path, int flags, int mode, bool direct, bool* directUsed);
int close(int fd);
int unlink(const char* path);

// Takes the file for this opener alone (an exclusive advisory lock that
// other openers meet); EWOULDBLOCK when someone else holds it.
int lockExclusive(int fd);

int64_t size(int fd);
int setSize(int fd, int64_t length);
int64_t seek(int fd, int64_t offset);
int flush(int fd);

// Moves length bytes at offset, going on after short counts until all
// are moved. Returns the bytes moved, which is less than length only when
// the file ended (a read) or the system moved nothing (a write), or -1
// with errno set when a call failed.
int64_t readFull(int fd, void* buffer, size_t length, int64_t offset);
int64_t writeFull(int fd, const void* buffer, size_t length, int64_t offset);

// The transfer unit of the file system that holds the path, or the page
// size when it cannot be told.
long sectorSize(const char* path);

// A test seam in front of every single read and write call: it gets the
// direction, the offset and the bytes about to be asked for and returns
// how many to ask for (a smaller count makes a short transfer, 0 one that
// moves nothing) or a negative errno to fail the call with. Null (the
// default) passes everything through.
using TransferHook = int64_t (*)(bool write, int64_t offset, size_t length);
void setTransferHook(TransferHook hook);

} // namespace KsOsRawIo
