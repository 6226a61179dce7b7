// The system calls the autosave file makes, in one table, so that tests and the fuzzing
// harness can put calls that fail in their place: a disk that fills after so many bytes,
// a read-only file system, a file removed or replaced behind the recorder's back.
//
//   velkor::FileCalls full = velkor::system_file_calls();
//   full.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
//     errno = ENOSPC;
//     return -1;
//   };
//   const velkor::FileCalls* before = velkor::use_file_calls(&full);
//   ...                                  // every autosave file now finds the disk full
//   velkor::use_file_calls(before);
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace velkor {

// Each call behaves as the POSIX call of the same name: -1 and errno on failure.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pwrite)(int fd, const void* data, size_t bytes, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*flock)(int fd, int operation);
  int (*close)(int fd);
};

// The calls of the system itself.
const FileCalls& system_file_calls();

// The calls every autosave file makes now.
const FileCalls& file_calls();

// Makes every autosave file use `calls` (which must outlive their use), or the system's
// again for nullptr. Returns the calls used until now.
const FileCalls* use_file_calls(const FileCalls* calls);

}  // namespace velkor
