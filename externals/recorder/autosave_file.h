// The autosave file that keeps a loop buffer across a restart: "<dir>/<array>_auto", a
// headerless image of the start of the array, sample i at byte 4 i as a 32-bit float in
// the host's byte order. The loop length is not stored; readers take it from the size.
#pragma once

#include "file_path.h"

#include <m_pd.h>

#include <cstdio>

namespace velkor {

// The samples a perform routine has written since its last file write, all at
// consecutive array indices from `flush_start` on. Lives in the recorder, so that a
// handler called from inside the perform routine (through an outlet) can write it out
// before it touches the file itself.
struct BlockBuffer {
  static constexpr int kCapacity = 64;
  float samples[kCapacity];
  int count;
  int flush_start;
};

// Opens the autosave file of `array_name` in `dir` for update, creating it empty if it
// does not exist, and keeps its path in *path. Returns nullptr (and creates nothing) if
// `dir` is not a directory or the file can be neither opened nor created.
FILE* open_autosave_file(FilePath* path, const char* dir, const char* array_name);

// Writes `count` packed samples at array index `index`. A failed seek skips the write.
void write_samples_at(FILE* file, int index, const float* samples, int count);

// Writes the buffered samples (if `file` is open) and empties the buffer; the next
// sample pushed belongs at array index `next_index`.
inline void write_block(FILE* file, BlockBuffer* b, int next_index) {
  if (file && b->count > 0) write_samples_at(file, b->flush_start, b->samples, b->count);
  b->count = 0;
  b->flush_start = next_index;
}

// Appends the sample written at array index `index`. Pd's block length can exceed the
// buffer, and the write position jumps at the window's edges: a full buffer, or one that
// `index` does not continue, is written out first, so no write covers more than
// kCapacity and every sample lands at its own index.
inline void push_sample(FILE* file, BlockBuffer* b, int index, float v) {
  if (b->count == BlockBuffer::kCapacity || index != b->flush_start + b->count) {
    write_block(file, b, index);
  }
  b->samples[b->count++] = v;
}

// Forgets the buffered samples without writing them (the file is about to be emptied or
// rewritten from the array).
inline void drop_block(BlockBuffer* b) { b->count = 0; }

// Flushes the file and cuts it to `n` samples, so that it holds exactly the loop and no
// tail of an older, longer one. False if the file could not be cut (the loop is in it
// all the same, followed by the stale tail).
bool cut_to_loop(FILE* file, int n);

// Rewrites the file from the array's first `n` samples, cuts it to them and flushes it.
void write_loop(FILE* file, const t_word* words, int n);

// Empties the file by reopening it for writing on the same stream. Returns the stream,
// or nullptr if it could not be reopened (the old stream is closed either way).
FILE* truncate_autosave_file(FILE* file, const FilePath& path);

// Closes the file if open and releases its path.
void close_autosave_file(FILE* file, FilePath* path);

}  // namespace velkor
