#include "loop_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace velkor {
namespace {

static_assert(sizeof(float) == 4, "loop files hold 32-bit floats");

// The file's size in bytes with the stream back at its start, or -1 if it cannot be
// determined (a pipe, a device, a failing seek).
long stream_size(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) {
    return -1;
  }
  long size = ftell(file);
  if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
    return -1;
  }
  return size;
}

// A damaged file can hold infinities and NaNs; in the buffer they would be played and
// overdubbed for good, so they are loaded as silence.
void copy_samples(const float* from, int count, t_word* to) {
  for (int i = 0; i < count; i++) {
    to[i].w_float = std::isfinite(from[i]) ? from[i] : 0.0f;
  }
}

void zero_samples(t_word* array, int count) {
  for (int i = 0; i < count; i++) {
    array[i].w_float = 0;
  }
}

}  // namespace

FILE* open_loop_file(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat info;
  FILE* file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    file = fdopen(fd, "r");
  }
  if (!file) {
    close(fd);
  }
  return file;
}

LoopFileRead read_loop_file(FILE* file, t_word* array, int array_size, float* scratch) {
  LoopFileRead read = {false, 0};
  long size = stream_size(file);
  if (size >= 0) {
    long due = std::min(size, 4L * array_size);
    long done = 0;
    read.complete = true;
    while (done < due) {
      size_t bytes = static_cast<size_t>(std::min(due - done, long{kReadChunkBytes}));
      if (fread(scratch, bytes, 1, file) != 1) {
        read.complete = false;
        break;
      }
      // A trailing partial sample is not a sample: it is dropped and its element zeroed.
      int whole = static_cast<int>(bytes / 4);
      copy_samples(scratch, whole, array + read.samples);
      read.samples += whole;
      done += static_cast<long>(bytes);
    }
  }
  zero_samples(array + read.samples, array_size - read.samples);
  return read;
}

}  // namespace velkor
