/*
 * Gives each test a scratch folder and reads and writes the files tests check. TempDir makes a
 * unique folder named after the running test and, when destroyed, deletes it unless the test
 * failed. The float, WAV and text readers all start from read_file, so a missing file gives empty
 * content and then an empty vector.
 */
#include "files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace testsupport {

namespace {

// Turns every byte that is not a letter or digit into '_' and keeps at most 80 characters, so
// "PdRun-Foo" becomes "PdRun_Foo".
std::string safe_name(std::string s) {
  for (char& c : s) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s.substr(0, 80);
}

void remove_tree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    fprintf(stderr, "could not remove %s\n", path.c_str());
  }
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string name = "velkor";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += "-" + safe_name(std::string(info->test_suite_name()) + "-" + info->name());
  }
  // An empty TMPDIR counts as unset, and mkdtemp replaces the XXXXXX so that reruns of one test
  // get separate folders.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
  }
  path_ = buf.data();
}

// With no running test there is no test info, so the folder is removed.
TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result()->Failed()) {
    fprintf(stderr, "kept the failed test's folder %s\n", path_.c_str());
    return;
  }
  remove_tree(path_);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> read_floats(const std::string& path) {
  std::string bytes = read_file(path);
  // Trailing bytes too few for a whole float are dropped, so 10 bytes give 2 floats.
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

void write_floats(const std::string& path, const std::vector<float>& samples) {
  std::string bytes(samples.size() * 4, '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  write_file(path, bytes);
}

std::vector<float> read_wav(const std::string& path) {
  std::string b = read_file(path);
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(b[at]) |
                                                           static_cast<unsigned char>(b[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return {};
  unsigned format = 0, channels = 1, bits = 0;
  // Walks the chunks after the 12-byte RIFF header and skips any chunk that is neither fmt nor
  // data.
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string id = b.substr(at, 4);
    size_t size = u32(at + 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 16 <= b.size()) {
      format = u16(body);
      channels = u16(body + 2);
      bits = u16(body + 14);
      // The extensible format keeps its real format code at offset 24 of the fmt body.
      if (format == 0xFFFE && body + 26 <= b.size()) format = u16(body + 24);
    } else if (id == "data") {
      // Steps by a whole frame but reads only its first bytes_per bytes, which keeps the first
      // channel. A data size past the file's end is cut to the bytes present.
      size_t bytes_per = bits / 8, frame = bytes_per * channels;
      size_t n = std::min(size, b.size() - body) / (frame ? frame : 1);
      std::vector<float> out(n);
      for (size_t i = 0; i < n; i++) {
        const char* p = b.data() + body + i * frame;
        if (format == 3 && bits == 32) {
          std::memcpy(&out[i], p, 4);
        } else {
          int32_t v = 0;
          // On a little-endian host this puts the sample in the int32's top bytes, so its sign
          // carries over. The 16-bit 0x4000 becomes 0x40000000, which divides to 0.5.
          std::memcpy(reinterpret_cast<char*>(&v) + (4 - bytes_per), p, bytes_per);
          out[i] = static_cast<float>(v / 2147483648.0);
        }
      }
      return out;
    }
    // A pad byte follows an odd-sized chunk, so a 3-byte chunk at 12 moves the walk to 24.
    at = body + size + (size & 1);
  }
  return {};
}

std::vector<float> read_text_floats(const std::string& path) {
  std::string text = read_file(path);
  for (char& c : text) {
    if (c == ';') c = ' ';
  }
  // Reading stops at the first token that is not a number.
  std::istringstream in(text);
  std::vector<float> out;
  float f;
  while (in >> f) out.push_back(f);
  return out;
}

}  // namespace testsupport
