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

struct LoopFileRead {
  bool complete;  // every byte due was read (false also when the size was unknown)
  int samples;    // whole samples copied into the array, from index 0
};

// Fills `array` (`array_size` elements) from the start of `file`, at most the whole array,
// using `scratch` (kReadChunkSamples floats). Every element after the last whole sample
// read is set to 0, also when a read fails or the file's size cannot be determined.
LoopFileRead read_loop_file(FILE* file, t_word* array, int array_size, float* scratch);

}  // namespace velkor
