#include "autosave_file.h"

#include <unistd.h>

#include <algorithm>

namespace velkor {

static_assert(sizeof(float) == 4, "the autosave file holds 32-bit floats");

namespace {

constexpr long kBytesPerSample = 4;

// stdio would allocate the stream's buffer on its first write, which happens in the
// perform routine; asking for full buffering now makes it allocate here instead. The
// seek makes the stream learn its position, so that telling it later costs no system
// call.
FILE* prepare_stream(FILE* file) {
  if (file) {
    setvbuf(file, nullptr, _IOFBF, BUFSIZ);
    fseek(file, 0, SEEK_SET);
  }
  return file;
}

}  // namespace

FILE* open_autosave_file(FilePath* path, const char* dir, const char* array_name) {
  if (!directory_exists(dir)) return nullptr;
  build_file_path(path, dir, array_name, "_auto");
  FILE* file = fopen(path->text, "r+");
  if (!file) file = fopen(path->text, "w");
  return prepare_stream(file);
}

void write_samples_at(FILE* file, int index, const float* samples, int count) {
  long offset = kBytesPerSample * index;
  // Consecutive blocks continue where the last write ended; seeking there anyway would
  // make stdio hand its buffer to the system at every block.
  if (ftell(file) != offset && fseek(file, offset, SEEK_SET) != 0) return;
  fwrite(samples, sizeof(float), static_cast<size_t>(count), file);
}

void write_loop(FILE* file, const t_word* words, int n) {
  // Array elements are t_word (8 bytes on 64-bit hosts): each sample goes through its
  // w_float into a packed chunk.
  if (fseek(file, 0, SEEK_SET) == 0) {
    float chunk[256];
    for (int done = 0; done < n;) {
      int count = std::min(n - done, 256);
      for (int i = 0; i < count; i++) chunk[i] = words[done + i].w_float;
      fwrite(chunk, sizeof(float), static_cast<size_t>(count), file);
      done += count;
    }
  }
  cut_to_loop(file, n);
}

bool cut_to_loop(FILE* file, int n) {
  fflush(file);
  return ftruncate(fileno(file), kBytesPerSample * n) == 0;
}

FILE* truncate_autosave_file(FILE* file, const FilePath& path) {
  return prepare_stream(freopen(path.text, "w", file));
}

void close_autosave_file(FILE* file, FilePath* path) {
  if (file) fclose(file);
  free_file_path(path);
}

}  // namespace velkor
