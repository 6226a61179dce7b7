#include "autosave_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace velkor {

static_assert(sizeof(float) == 4, "the autosave file holds 32-bit floats");

namespace {

constexpr off_t kBytesPerSample = 4;

// The file is not handed to programs that Pd starts (the command runner).
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC;

void write_samples_at(const AutosaveFile* f, int index, const float* samples, int count) {
  pwrite(f->fd, samples, static_cast<size_t>(count) * sizeof(float), kBytesPerSample * index);
}

bool open_path(AutosaveFile* f) {
  f->fd = open(f->path.text, kOpenFlags, 0666);
  f->open = f->fd >= 0;
  return f->open;
}

}  // namespace

void name_autosave_file(AutosaveFile* f, const char* dir, const char* array_name) {
  f->dir = dir;
  f->array_name = array_name;
}

bool open_autosave_file(AutosaveFile* f) {
  if (f->open) return true;
  if (!directory_exists(f->dir)) return false;
  build_file_path(&f->path, f->dir, f->array_name, "_auto");
  return open_path(f);
}

void write_pending(AutosaveFile* f) {
  PendingSamples& p = f->pending;
  if (f->open && p.count > 0) write_samples_at(f, p.first_index, p.samples, p.count);
  p.count = 0;
}

void cut_to_loop(AutosaveFile* f, int n) {
  write_pending(f);
  if (f->open) ftruncate(f->fd, kBytesPerSample * n);
}

void write_loop(AutosaveFile* f, const t_word* words, int n) {
  // Array elements are t_word (8 bytes on 64-bit hosts): each sample goes through its
  // w_float into a packed chunk.
  float chunk[256];
  for (int done = 0; done < n;) {
    int count = std::min(n - done, 256);
    for (int i = 0; i < count; i++) chunk[i] = words[done + i].w_float;
    write_samples_at(f, done, chunk, count);
    done += count;
  }
  cut_to_loop(f, n);
}

void empty_autosave_file(AutosaveFile* f) {
  // Through the path, not the open file: a file removed or replaced meanwhile is not the
  // one a restart would load.
  if (!f->open) return;
  close(f->fd);
  if (open_path(f)) ftruncate(f->fd, 0);
}

void close_autosave_file(AutosaveFile* f) {
  write_pending(f);
  if (f->open) close(f->fd);
  f->open = false;
  free_file_path(&f->path);
}

}  // namespace velkor
