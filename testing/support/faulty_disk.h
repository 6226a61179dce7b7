// A disk that fails as a test asks, put in place of the system's file calls for every
// autosave file while it lives (one at a time): it fills up after `space` more bytes
// are written, or keeps no file longer than `capacity` bytes; it refuses to open, write
// or cut files with a given error, and can remove or replace a file behind the
// recorder's back. Shared by the recorder's tests and the fuzzing harness.
//
//   FaultyDisk disk;
//   disk.space = 4000;        // the next writes get 4000 bytes in, then ENOSPC
//   disk.open_error = EROFS;  // and no file opens
#pragma once

#include "file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace testing_recorder {

class FaultyDisk {
 public:
  long space = LONG_MAX;     // bytes the disk still takes
  off_t capacity = LONG_MAX;  // no file grows past this many bytes
  int open_error = 0;         // every open fails with this error, if not 0
  int write_error = 0;        // every pwrite fails with this error, if not 0
  int truncate_error = 0;     // every ftruncate fails with this error, if not 0

  FaultyDisk() {
    instance_ = this;
    calls_ = velkor::system_file_calls();
    calls_.open = [](const char* path, int flags, mode_t mode) {
      if (instance_->open_error != 0) return refuse(instance_->open_error);
      return velkor::system_file_calls().open(path, flags, mode);
    };
    calls_.pwrite = [](int fd, const void* data, size_t bytes, off_t offset) -> ssize_t {
      if (instance_->write_error != 0) return refuse(instance_->write_error);
      const long room = std::min<long>(instance_->space, instance_->capacity - offset);
      if (room <= 0) return refuse(ENOSPC);
      const size_t taken = std::min(bytes, static_cast<size_t>(room));
      const ssize_t n = velkor::system_file_calls().pwrite(fd, data, taken, offset);
      if (n > 0) instance_->space -= n;
      return n;
    };
    calls_.ftruncate = [](int fd, off_t length) {
      if (instance_->truncate_error != 0) return refuse(instance_->truncate_error);
      return velkor::system_file_calls().ftruncate(fd, length);
    };
    before_ = velkor::use_file_calls(&calls_);
  }
  ~FaultyDisk() {
    velkor::use_file_calls(before_);
    instance_ = nullptr;
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // Another program removes the file, or puts another file in its place.
  static void remove(const std::string& path) { unlink(path.c_str()); }
  static void replace(const std::string& path) {
    const std::string other = path + ".new";
    if (FILE* f = fopen(other.c_str(), "w")) fclose(f);
    rename(other.c_str(), path.c_str());
  }

 private:
  static int refuse(int error) {
    errno = error;
    return -1;
  }

  static inline FaultyDisk* instance_ = nullptr;
  velkor::FileCalls calls_{};
  const velkor::FileCalls* before_ = nullptr;
};

}  // namespace testing_recorder
