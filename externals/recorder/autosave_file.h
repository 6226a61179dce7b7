// The autosave file that keeps a loop buffer across a restart: "<dir>/<array>_auto", a
// headerless image of the start of the array, sample i at byte 4 i as a 32-bit float in
// the host's byte order. The loop length is not stored; readers take it from the size.
#pragma once

#include "file_path.h"

#include <m_pd.h>

namespace velkor {

// Samples recorded but not yet handed to the system, all at consecutive array indices
// from `first_index` on. Writes are batched so that a recording costs one system call
// per kCapacity samples, not one per block.
struct PendingSamples {
  static constexpr int kCapacity = 2048;
  float samples[kCapacity];
  int count;
  int first_index;
};

// Plain fields only: the file lives inside a zero-filled Pd object, closed.
struct AutosaveFile {
  const char* dir;         // the autosave folder
  const char* array_name;  // the array whose loop the file keeps
  bool open;
  int fd;  // while open
  FilePath path;
  PendingSamples pending;
};

// Names the file (the file must be closed): it is "<dir>/<array_name>_auto". The names
// must outlive the file (Pd symbols do).
void name_autosave_file(AutosaveFile* f, const char* dir, const char* array_name);

// Opens the file for update, creating it empty if it does not exist (an existing file
// keeps its content), unless it is open already. Returns whether it is open.
bool open_autosave_file(AutosaveFile* f);

// Hands the pending samples to the file (if it is open) and forgets them.
void write_pending(AutosaveFile* f);

// Forgets the pending samples without writing them (the file is about to be emptied).
inline void drop_pending(AutosaveFile* f) { f->pending.count = 0; }

// Appends the sample written at array index `index`. The write position jumps at the
// window's edges: pending samples that `index` does not continue, or a full batch, are
// written first, so every sample lands at its own index.
inline void push_sample(AutosaveFile* f, int index, float v) {
  PendingSamples& p = f->pending;
  if (p.count == PendingSamples::kCapacity || index != p.first_index + p.count) {
    write_pending(f);
    p.first_index = index;
  }
  p.samples[p.count++] = v;
}

// Writes the pending samples and cuts the file to `n` samples, so that it holds exactly
// the loop and no tail of an older, longer one.
void cut_to_loop(AutosaveFile* f, int n);

// Rewrites the file from the array's first `n` samples and cuts it to them.
void write_loop(AutosaveFile* f, const t_word* words, int n);

// Empties the file at its path (a new file there if it was removed meanwhile). The
// pending samples must have been dropped.
void empty_autosave_file(AutosaveFile* f);

// Writes the pending samples, closes the file if open and releases its path.
void close_autosave_file(AutosaveFile* f);

}  // namespace velkor
