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

// What became of a read. Only a file that loads touches the array: an unusable one (an
// empty or damaged saved copy, a failing card) leaves the loop in memory as it was.
enum class LoopFileOutcome {
  kLoaded,         // the array holds the file's whole samples, then zeros
  kEmpty,          // the file holds no byte; the array is as it was
  kNoWholeSample,  // 1 to 3 bytes, less than one sample; the array is as it was
  kUnreadable,     // its size is unknown or a read failed; the array is as it was
  kCutShort,       // it shrank between the two reads: the array holds the samples read
                   // before the second read failed, then zeros
};

struct LoopFileRead {
  LoopFileOutcome outcome;
  int samples;     // whole samples loaded into the array, from index 0
  int unplayable;  // of them, loaded as 0: infinite, NaN or beyond kLargestPlayableSample
  long size;       // the file's size in bytes; -1 if it cannot be determined
};

// Fills `array` (`array_size` elements) from the start of `file`, at most the whole array,
// using `scratch` (kReadChunkSamples floats). The file is read through once before the
// array is touched, so that a read failing part-way leaves the array as it was; then it
// is read again into the array. Samples that cannot be played are loaded as 0, every
// element after the last whole sample is set to 0, and a trailing partial sample is
// dropped.
LoopFileRead read_loop_file(FILE* file, t_word* array, int array_size, float* scratch);

}  // namespace velkor
