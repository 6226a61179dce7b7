// Temporary folders and file helpers for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder for one test, named after it, under $TMPDIR (or /tmp). Removed with
// everything in it when the test passed; kept (and its path printed) when it failed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool file_exists(const std::string& path);
long file_size(const std::string& path);  // -1 if missing
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Packed 32-bit floats in the host's byte order (the autosave file format).
std::vector<float> read_floats(const std::string& path);
void write_floats(const std::string& path, const std::vector<float>& samples);

// The samples of a WAV file written by Pd's soundfiler or writesf~ (32-bit float or
// 16/24/32-bit integer PCM), first channel, as floats. Empty if unreadable.
std::vector<float> read_wav(const std::string& path);

// Every float in a text file of numbers separated by white space or semicolons
// (what an array's "write" message leaves).
std::vector<float> read_text_floats(const std::string& path);

}  // namespace testsupport
