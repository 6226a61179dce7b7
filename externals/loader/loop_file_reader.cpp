#include "loop_file_reader.h"

#include "loop_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace velkor {
namespace {

static_assert(sizeof(float) == 4, "loop files hold 32-bit floats");

// The file's size in bytes, or -1 if it cannot be determined (a pipe, a device, a failing
// seek).
long stream_size(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) {
    return -1;
  }
  return ftell(file);
}

// A damaged file can hold infinities, NaNs and samples too large for the player; in the
// buffer they would be played and overdubbed for good, so they are loaded as silence.
// Returns how many there were.
int copy_samples(const float* from, int count, t_word* to) {
  int unplayable = 0;
  for (int i = 0; i < count; i++) {
    const bool playable = playable_sample(from[i]);
    to[i].w_float = playable ? from[i] : 0.0f;
    unplayable += playable ? 0 : 1;
  }
  return unplayable;
}

void zero_samples(t_word* array, int count) {
  for (int i = 0; i < count; i++) {
    array[i].w_float = 0;
  }
}

// Reads the first `due` bytes of the file in chunks through `scratch`, handing each
// chunk's whole samples to take(samples, count, index of the first). False if a read
// failed.
template <class Take>
bool read_chunks(FILE* file, long due, float* scratch, Take take) {
  if (fseek(file, 0, SEEK_SET) != 0) {
    return false;
  }
  int first = 0;
  for (long done = 0; done < due;) {
    const auto bytes = static_cast<size_t>(std::min(due - done, long{kReadChunkBytes}));
    if (fread(scratch, bytes, 1, file) != 1) {
      return false;
    }
    // A trailing partial sample is not a sample: it is dropped.
    const int whole = static_cast<int>(bytes / 4);
    take(scratch, whole, first);
    first += whole;
    done += static_cast<long>(bytes);
  }
  return true;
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
  LoopFileRead read = {LoopFileOutcome::kUnreadable, 0, 0, stream_size(file)};
  if (read.size < 0) {
    return read;
  }
  if (read.size < 4) {
    read.outcome = read.size == 0 ? LoopFileOutcome::kEmpty : LoopFileOutcome::kNoWholeSample;
    return read;
  }
  const long due = std::min(read.size, 4L * array_size);
  if (!read_chunks(file, due, scratch, [](const float*, int, int) {})) {
    return read;
  }
  const bool complete =
      read_chunks(file, due, scratch, [&](const float* samples, int count, int first) {
        read.unplayable += copy_samples(samples, count, array + first);
        read.samples = first + count;
      });
  zero_samples(array + read.samples, array_size - read.samples);
  read.outcome = complete ? LoopFileOutcome::kLoaded : LoopFileOutcome::kCutShort;
  return read;
}

}  // namespace velkor
