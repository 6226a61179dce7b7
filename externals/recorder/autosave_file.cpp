#include "autosave_file.h"

#include "file_calls.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velkor {

static_assert(sizeof(float) == 4, "the autosave file holds 32-bit floats");

namespace {

constexpr off_t kBytesPerSample = 4;

// Not handed to programs that Pd starts (the command runner), which would hold the lock
// for as long as they run; never blocking on a FIFO that bears the name.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;

bool is_regular_file(int fd) {
  struct stat info;
  return file_calls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Writes `count` samples at array index `index`, as far as the system takes them.
// Returns how many samples the file holds from `index` on; errno tells why not all.
int write_samples_at(const AutosaveFile* f, int index, const float* samples, int count) {
  // Past the file's end (cut by another program, or a loop loaded without an array) a
  // write would leave a hole that reads back as recorded silence.
  struct stat info;
  if (file_calls().fstat(f->fd, &info) == 0 && info.st_size < kBytesPerSample * index) {
    errno = 0;
    return 0;
  }
  const auto* bytes = reinterpret_cast<const char*>(samples);
  const size_t total = static_cast<size_t>(count) * sizeof(float);
  size_t done = 0;
  while (done < total) {
    ssize_t n = file_calls().pwrite(f->fd, bytes + done, total - done,
                                    kBytesPerSample * index + static_cast<off_t>(done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done / sizeof(float));
}

// A write of `count` samples from `index` on got `written` of them into the file.
bool note_write(AutosaveFile* f, int index, int count, int written) {
  if (written == count) return true;
  const int failed_at = index + written;
  // The first place the file lacks, and why (a later write may fail only because of it).
  if (!f->write_failed || failed_at < f->failed_at) {
    f->failed_at = failed_at;
    f->failed_error = errno;
  }
  f->write_failed = true;
  note_fault(f, FileFault::kWrite, errno, failed_at);
  return false;
}

void close_fd(AutosaveFile* f) {
  file_calls().close(f->fd);
  f->open = false;
}

// Opens the path and takes the lock, or records why not.
bool open_path(AutosaveFile* f) {
  const FileCalls& sys = file_calls();
  const int fd = sys.open(f->path.text, kOpenFlags, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    const bool other = sys.stat(f->path.text, &info) == 0 && !S_ISREG(info.st_mode);
    note_fault(f, other ? FileFault::kNotAFile : FileFault::kCannotOpen, error, 0);
    return false;
  }
  f->fd = fd;
  f->open = true;
  if (!is_regular_file(fd)) {
    note_fault(f, FileFault::kNotAFile, 0, 0);
    close_fd(f);
  } else if (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) {
    note_fault(f, FileFault::kLocked, errno, 0);
    close_fd(f);
  }
  return f->open;
}

bool folder_exists(const char* dir) {
  struct stat info;
  return file_calls().stat(dir, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void name_autosave_file(AutosaveFile* f, const char* dir, const char* array_name) {
  close_autosave_file(f);
  f->dir = dir;
  f->array_name = array_name;
}

bool open_autosave_file(AutosaveFile* f) {
  if (f->open) return true;
  if (f->dir[0] == '\0') return false;  // no folder given: the loop is not kept in a file
  if (!folder_exists(f->dir)) {
    note_fault(f, FileFault::kNoFolder, 0, 0);
    return false;
  }
  if (f->path.size == 0) build_file_path(&f->path, f->dir, f->array_name, "_auto");
  return open_path(f);
}

bool restore_autosave_file(AutosaveFile* f, const t_word* words, int n) {
  // The file the recorder keeps, or one put in place of it, is its own to rewrite, also
  // to an empty loop (an erase it could not finish); a file it never had is left alone
  // while there is no loop to write.
  const bool own = f->open || f->fault == FileFault::kGone;
  if (!open_autosave_file(f)) return false;
  write_pending(f);
  if ((n > 0 || own) && !write_loop(f, words, n)) return false;
  f->fault = FileFault::kNone;
  f->write_failed = false;
  return true;
}

bool write_pending(AutosaveFile* f) {
  PendingSamples& p = f->pending;
  const int count = p.count;
  p.count = 0;
  if (!f->open || count == 0) return true;
  return note_write(f, p.first_index, count,
                    write_samples_at(f, p.first_index, p.samples, count));
}

bool cut_to_loop(AutosaveFile* f, int n) {
  write_pending(f);
  struct stat info;
  if (!f->open || file_calls().fstat(f->fd, &info) != 0) return true;
  const off_t bytes = kBytesPerSample * n;
  if (info.st_size > bytes && file_calls().ftruncate(f->fd, bytes) != 0) {
    note_fault(f, FileFault::kCut, errno, n);
    return false;
  }
  return true;
}

bool write_loop(AutosaveFile* f, const t_word* words, int n) {
  // Array elements are t_word (8 bytes on 64-bit hosts): each sample goes through its
  // w_float into a packed chunk.
  if (!f->open) return false;
  float chunk[256];
  for (int done = 0; done < n;) {
    const int count = std::min(n - done, 256);
    for (int i = 0; i < count; i++) chunk[i] = words[done + i].w_float;
    if (!note_write(f, done, count, write_samples_at(f, done, chunk, count))) return false;
    done += count;
  }
  return cut_to_loop(f, n);
}

void empty_autosave_file(AutosaveFile* f) {
  if (!f->open) return;
  // A file removed or replaced meanwhile is not the one a restart would load: the one at
  // the path is emptied.
  if (!autosave_file_in_place(f)) {
    close_fd(f);
    if (!open_path(f)) return;
  }
  if (file_calls().ftruncate(f->fd, 0) != 0) {
    note_fault(f, FileFault::kEmpty, errno, 0);
    return;
  }
  f->fault = FileFault::kNone;
  f->write_failed = false;
}

bool autosave_file_in_place(const AutosaveFile* f) {
  struct stat open_file, at_path;
  const FileCalls& sys = file_calls();
  if (sys.fstat(f->fd, &open_file) != 0 || open_file.st_nlink == 0) return false;
  return sys.stat(f->path.text, &at_path) == 0 && at_path.st_dev == open_file.st_dev &&
         at_path.st_ino == open_file.st_ino;
}

bool leave_a_moved_file(AutosaveFile* f) {
  if (f->open && !autosave_file_in_place(f)) {
    note_fault(f, FileFault::kGone, 0, 0);
    close_fd(f);
  }
  return f->open;
}

void note_fault(AutosaveFile* f, FileFault what, int error, int index) {
  if (f->fault != what) f->news = {what, error, index};
  f->fault = what;
  f->upkeep_due = true;
}

void close_autosave_file(AutosaveFile* f) {
  write_pending(f);
  if (f->open) close_fd(f);
  free_file_path(&f->path);
  f->fault = FileFault::kNone;
  f->news = {};
  f->write_failed = false;
}

void describe_file_news(const AutosaveFile* f, const FileNews& news, float sample_rate,
                        char* text, int size) {
  const char* path = f->path.size != 0 ? f->path.text : f->dir;
  const char* why = news.error != 0 ? strerror(news.error) : "it is shorter than the loop";
  const double seconds = sample_rate > 0 ? news.index / static_cast<double>(sample_rate) : 0;
  const char* lost = "its loop plays but will not come back after a restart";
  const auto put = [&](const char* format, auto... args) {
    snprintf(text, static_cast<size_t>(size), format, args...);
  };
  switch (news.what) {
    case FileFault::kNone: put("%s keeps the loop again", path); break;
    case FileFault::kNoFolder: put("no autosave folder %s: %s", f->dir, lost); break;
    case FileFault::kCannotOpen: put("cannot open %s: %s: %s", path, why, lost); break;
    case FileFault::kNotAFile: put("%s is not a regular file: %s", path, lost); break;
    case FileFault::kLocked:
      put("%s is kept by another recorder (in this Pd or another program), so this one "
          "leaves it alone: %s", path, lost);
      break;
    case FileFault::kWrite:
      put("cannot write %s: %s: the loop plays on, but after a restart it may come back "
          "without what was recorded from %.2f s on", path, why, seconds);
      break;
    case FileFault::kTakeCut:
      put("cannot write %s: %s: the take ends at %.2f s, where the file ends; what was "
          "played after that is not recorded", path, why, seconds);
      break;
    case FileFault::kCut:
      put("cannot cut %s to the loop of %.2f s: %s: after a restart it comes back with "
          "the tail of an older loop", path, seconds, why);
      break;
    case FileFault::kEmpty:
      put("cannot empty %s: %s: after a restart the erased loop comes back", path, why);
      break;
    case FileFault::kGone:
      put("%s was removed or replaced while it kept the loop: the loop is written anew", path);
      break;
  }
}

}  // namespace velkor
