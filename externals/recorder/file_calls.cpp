/*
 * Holds one process-wide table of file calls. kSystem wraps the POSIX calls, `current` points at
 * the table use_file_calls() last installed, and file_calls() hands that table out.
 */
#include "file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velkor {

namespace {

const FileCalls kSystem = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::pwrite,
    ::ftruncate,
    ::fstat,
    [](const char* path, struct stat* info) { return ::stat(path, info); },
    ::flock,
    ::close,
};

const FileCalls* current = &kSystem;

}  // namespace

const FileCalls& system_file_calls() { return kSystem; }

const FileCalls& file_calls() { return *current; }

const FileCalls* use_file_calls(const FileCalls* calls) {
  const FileCalls* before = current;
  // nullptr brings back the system table, so `current` is never null.
  current = calls ? calls : &kSystem;
  return before;
}

}  // namespace velkor
