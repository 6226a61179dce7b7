// Reading a loop file (packed 32-bit floats, sample i at byte 4 * i, no header) back into
// a loop buffer. Nothing here talks to Pd, so it is tested with plain streams.
#pragma once

#include <m_pd.h>

#include <cstdio>

namespace velkor {

// Files are read through a scratch buffer of this size rather than straight into the
// array: array elements are t_word, which is wider than a file sample on 64-bit hosts.
constexpr int kReadChunkBytes = 131072;
constexpr int kReadChunkSamples = kReadChunkBytes / 4;

// Opens `path` for reading if it is a regular file; nullptr otherwise. A FIFO or a device
// is never read: opening a FIFO without a writer would block Pd for good, so the file is
// opened without waiting and checked before it is used.
FILE* open_loop_file(const char* path);

struct LoopFileRead {
  bool complete;  // every byte due was read (false also when the size was unknown)
  int samples;    // whole samples copied into the array, from index 0
};

// Fills `array` (`array_size` elements) from the start of `file`, at most the whole array,
// using `scratch` (kReadChunkSamples floats). Infinite and NaN samples are loaded as 0.
// Every element after the last whole sample read is set to 0, also when a read fails or
// the file's size cannot be determined.
LoopFileRead read_loop_file(FILE* file, t_word* array, int array_size, float* scratch);

}  // namespace velkor
