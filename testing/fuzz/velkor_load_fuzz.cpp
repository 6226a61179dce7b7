// velkor_load under hostile sessions: files of any length and content, FIFOs with and
// without a writer, folders where files should be, missing folders, and an array that is
// resized, deleted and made again between operations. After every step: the count it
// reports fits the array, every loaded sample is playable, every element after them is
// 0, an operation that reports no count (or 0 for a missing folder) leaves the array as
// it was, and no operation blocks (a blocked open would hang the fuzzer, which counts as
// a finding too).
#include "loop_buffer.h"
#include "pd_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" void velkor_load_setup(void);

namespace {

const std::vector<fuzz::Message> kMessages_ = {
    {0, "autoload", ""}, {0, "load", ""}};

std::string folder() { return fuzz::scratch_folder("load"); }

void remove_any(const std::string& path) {
  if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

// Puts something at `path`: nothing, a regular file of fuzzed bytes, a FIFO (held open
// for writing, or not), or a folder.
void make_file(fuzz::FuzzBytes& in, const std::string& path, std::vector<int>* open_ends) {
  remove_any(path);
  switch (in.range(0, 5)) {
    case 0:
      return;
    case 1:
      mkfifo(path.c_str(), 0644);
      return;
    case 2:
      mkfifo(path.c_str(), 0644);
      open_ends->push_back(open(path.c_str(), O_RDWR | O_NONBLOCK));
      return;
    case 3:
      mkdir(path.c_str(), 0755);
      return;
    default: {
      std::string bytes = in.line(static_cast<size_t>(in.range(0, 64)));
      // Samples worth of every kind of float, then maybe a stray partial sample.
      int samples = in.range(0, 300);
      for (int i = 0; i < samples; i++) {
        float v = in.number();
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
      }
      return;
    }
  }
}

FUZZ_UNTRACED std::vector<float> array_now() {
  return pdhost::array_floats(fuzz::PdSession::kArray);
}

// `before`: the array as it was before the step, if the step was an operation.
FUZZ_UNTRACED void check(t_object* x, const std::vector<float>* before) {
  const int size = pdhost::array_size(fuzz::PdSession::kArray);
  std::vector<float> counts = pdhost::floats(x, 0);
  for (float count : counts) {
    FUZZ_CHECK(count >= 0 && count <= size && count == std::floor(count), "count %g of %d",
               count, size);
  }
  const std::vector<float> after = array_now();
  if (counts.empty() || counts.back() == 0) {
    // An unusable file (empty, damaged, unreadable) must not wipe the loop in memory.
    if (before) {
      FUZZ_CHECK(after.size() == before->size(), "the array changed size");
      for (size_t i = 0; i < after.size(); i++) {
        FUZZ_CHECK(std::memcmp(&after[i], &(*before)[i], sizeof(float)) == 0,
                   "element %zu changed from %g to %g without a count", i, (*before)[i],
                   after[i]);
      }
    }
  } else if (size > 0) {
    const int loaded = static_cast<int>(counts.back());
    for (int i = 0; i < loaded; i++) {
      FUZZ_CHECK(velkor::playable_sample(after[i]), "loaded sample %d is %g", i, after[i]);
    }
    for (int i = loaded; i < size; i++) {
      FUZZ_CHECK(after[i] == 0, "element %d after %g loaded is %g", i, counts.back(), after[i]);
    }
  }
  pdhost::clear_emissions();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  const std::string autosave = folder() + "/auto";
  const std::string load = folder() + "/load";
  mkdir(autosave.c_str(), 0755);
  mkdir(load.c_str(), 0755);
  std::vector<int> open_ends;
  fuzz::PdSession session(&in, {"buf", "other", ""});
  velkor_load_setup();

  if (in.flag()) pdhost::make_array("buf", in.range(1, 3000));
  const std::string dirs[] = {autosave, load, folder() + "/missing", ""};
  t_object* x = session.create("velkor_load", {session.symbol(), dirs[in.range(0, 3)],
                                               dirs[in.range(0, 3)]});
  FUZZ_CHECK(x != nullptr, "not created");

  for (int step = 0; step < 32 && !in.empty(); step++) {
    const std::vector<float> before = array_now();
    bool operation = false;
    switch (in.range(0, 3)) {
      case 0:
        make_file(in, autosave + "/buf_auto", &open_ends);
        break;
      case 1:
        make_file(in, load + "/buf", &open_ends);
        break;
      default:
        if (session.array_or_dsp_step({}) == fuzz::PdSession::kNone) {
          session.send_one(x, kMessages_);
          operation = true;
        }
        break;
    }
    check(x, operation ? &before : nullptr);
  }
  for (int fd : open_ends) close(fd);
  remove_any(autosave + "/buf_auto");
  remove_any(load + "/buf");
  return 0;
}
