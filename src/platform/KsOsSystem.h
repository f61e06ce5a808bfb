#pragma once

#include <cstdint>
#include <string>

// System queries in place of the Windows ones: memory, host name, disk
// space, the time slice and process privileges.
namespace KsOsSystem {

void yield();
void sleep(int milliseconds);
// Installed physical memory in bytes, or 0 when unknown.
uint64_t totalMemoryBytes();
// The host's fully qualified name, or an empty string.
std::string computerName();
// Free bytes available to the caller and the total size of the file
// system holding the path; false with errno set on failure.
bool diskSpace(const char* utf8Path, uint64_t* freeBytes, uint64_t* totalBytes);
// Processes here hold no named privileges to switch: always false.
bool setPrivilege(const char* name, bool enable);
// True for a regular file on a local file system: one that another
// computer or a user-space file system cannot change under a mapping.
bool isLocalRegularFile(const char* utf8Path);
unsigned userId();
// This process's id.
int processId();
// True while a process with that id exists (this one included), also
// when it belongs to another user.
bool processRuns(int pid);

} // namespace KsOsSystem
