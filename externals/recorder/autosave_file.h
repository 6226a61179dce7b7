// The autosave file that keeps a loop buffer across a restart: "<dir>/<array>_auto", a
// headerless image of the start of the array, sample i at byte 4 i as a 32-bit float in
// the host's byte order. The loop length is not stored; readers take it from the size.
//
// One file has one writer: the recorder that opened it holds an advisory lock (flock) on
// it until it closes it, and a second recorder, in this Pd or another process, is
// refused. Every system call goes through file_calls() (file_calls.h). A call that fails
// never costs what the file held before: the file is never extended with zeros, and what
// cannot be written is told, once, as a fault (see FileFault), for the owner to report
// outside the perform routine.
#pragma once

#include "file_path.h"

#include <m_pd.h>

namespace velkor {

// Samples recorded but not yet handed to the system, all at consecutive array indices
// from `first_index` on. Writes are batched so that a recording costs one system call
// per kCapacity samples, not one per block: in an overdub the calls cost more than the
// recorder's own work at smaller batches. A batch is 0.37 s at 44.1 kHz; it never spans
// a jump of the write position, and it is written when a recording stops and when the
// object goes, so only a crash of Pd loses it (the file then keeps, there, what it held
// before the pass).
struct PendingSamples {
  static constexpr int kCapacity = 16384;
  float samples[kCapacity];
  int count;
  int first_index;
};

// Why the file does not keep the loop as the array holds it.
enum class FileFault : unsigned char {
  kNone,        // the file keeps the loop
  kNoFolder,    // the autosave folder does not exist
  kCannotOpen,  // the file can be neither opened nor created (read-only, no permission)
  kNotAFile,    // something other than a regular file bears the name (a FIFO, a folder)
  kLocked,      // another recorder keeps the file
  kWrite,       // a write failed (a full disk): the file lacks part of the loop
  kTakeCut,     // a write failed in a first take, which was cut where the file ends
  kCut,         // the file could not be cut to the loop: it keeps an older tail
  kEmpty,       // the file could not be emptied by a reset: it keeps the erased loop
  kGone,        // the file was removed or replaced while it was kept
};

// A fault to tell: what happened, the system's error number (0 if none) and the array
// index it concerns (where a take was cut, where a write failed).
struct FileNews {
  FileFault what;
  int error;
  int index;
};

// Plain fields only: the file lives inside a zero-filled Pd object, closed.
struct AutosaveFile {
  const char* dir;         // the autosave folder
  const char* array_name;  // the array whose loop the file keeps
  bool open;
  int fd;  // while open
  FilePath path;
  PendingSamples pending;
  FileFault fault;   // kNone while the file keeps the loop; else why it does not
  FileNews news;     // the latest fault not yet told (what is kNone when there is none)
  bool write_failed;  // a write failed that the recorder has not acted on yet
  int failed_at;      // the first array index that writes could not put into the file
  int failed_error;   // and why
  bool upkeep_due;    // something to look at outside the perform routine
};

// Names the file (closing the one it named before): it is "<dir>/<array_name>_auto".
// The names must outlive the file (Pd symbols do).
void name_autosave_file(AutosaveFile* f, const char* dir, const char* array_name);

// Opens the file for update and locks it, creating it empty if it does not exist (an
// existing file keeps its content), unless it is open already. Returns whether it is
// open; if not, the fault says why. Without a folder named there is no file, and no
// fault: the loop is kept in the array only.
bool open_autosave_file(AutosaveFile* f);

// Opens the file if need be and writes the array's first `n` samples into it, cut to
// them, so that it keeps the loop again; the fault is then cleared. For an empty loop a
// file the recorder did not hold is only opened: one it held, or one put in place of
// it, is emptied. Returns whether it succeeded (if not, the fault says
// why and the file keeps what it had).
bool restore_autosave_file(AutosaveFile* f, const t_word* words, int n);

// Hands the pending samples to the file (if it is open) and forgets them. Returns false
// if the write failed: then write_failed is set and failed_at tells how far the file got.
bool write_pending(AutosaveFile* f);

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

// Writes the pending samples and, if the file holds more than `n` samples, cuts it to
// them, so that it holds exactly the loop and no tail of an older, longer one. A file
// that holds less is never lengthened. Returns false if the cut failed.
bool cut_to_loop(AutosaveFile* f, int n);

// Rewrites the file from the array's first `n` samples and cuts it to them. Returns
// whether every sample was written and the file cut (if a write failed, nothing is cut).
bool write_loop(AutosaveFile* f, const t_word* words, int n);

// Empties the file at its path (a new file there if it was removed meanwhile), so that
// it keeps the empty loop. The pending samples must have been dropped.
void empty_autosave_file(AutosaveFile* f);

// False if the open file is no longer the one at its path (removed or replaced).
bool autosave_file_in_place(const AutosaveFile* f);

// Closes the file if it is no longer the one at its path, with the fault kGone. Returns
// whether the file is open.
bool leave_a_moved_file(AutosaveFile* f);

// Records a fault: the file does not keep the loop because of `what`. It is news unless
// it is the fault already recorded.
void note_fault(AutosaveFile* f, FileFault what, int error, int index);

// Writes the pending samples, closes the file if open and releases its path. The file no
// longer has a fault.
void close_autosave_file(AutosaveFile* f);

// Writes what a fault means for the loop into `text` (of `size` bytes) as a sentence for
// the Pd console, with the array index given in seconds at `sample_rate`.
void describe_file_news(const AutosaveFile* f, const FileNews& news, float sample_rate,
                        char* text, int size);

}  // namespace velkor
