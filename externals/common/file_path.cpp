/*
 * Builds and frees getbytes path buffers and checks directories by opening them; a FilePath of
 * size 0 holds no buffer, so building frees any earlier one first.
 */
#include "file_path.h"

#include <m_pd.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace velkor {

bool directory_exists(const char* dir) {
  DIR* handle = opendir(dir);
  if (!handle) {
    return false;
  }
  closedir(handle);
  return true;
}

void build_file_path(FilePath* path, const char* dir, const char* name, const char* suffix) {
  free_file_path(path);
  // Two bytes beyond the parts cover the slash and the terminating zero, so "/a", "b" and ".wav"
  // take 9 bytes for "/a/b.wav".
  size_t size = strlen(dir) + strlen(name) + strlen(suffix) + 2;
  path->text = static_cast<char*>(getbytes(size));
  path->size = static_cast<int>(size);
  snprintf(path->text, size, "%s/%s%s", dir, name, suffix);
}

void free_file_path(FilePath* path) {
  if (path->size != 0) {
    freebytes(path->text, static_cast<size_t>(path->size));
  }
  path->text = nullptr;
  path->size = 0;
}

}  // namespace velkor
