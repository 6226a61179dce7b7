// Paths of the files kept beside a loop buffer ("<dir>/<array><suffix>").
#pragma once

namespace velkor {

// A path buffer taken with getbytes. `size` is the buffer's size in bytes, 0 while none
// is built. Lives inside Pd objects, so it is a plain record.
struct FilePath {
  char* text;
  int size;
};

// True if `dir` names a directory that can be opened.
bool directory_exists(const char* dir);

// Builds "<dir>/<name><suffix>" into a buffer of exactly the formatted length plus its
// terminating zero, releasing any path built before.
void build_file_path(FilePath* path, const char* dir, const char* name, const char* suffix);

// Releases the buffer, if any.
void free_file_path(FilePath* path);

}  // namespace velkor
