#include "autosave_watch.h"

#include "fuzz_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <string>

namespace fuzz {

namespace {

constexpr off_t kSampleBytes = 4;

bool same_sample(float file, float array) {
  return file == array || (std::isnan(file) && std::isnan(array));
}

// Faults with which the file may hold more than the loop: an older tail that could not
// be cut, an erased loop that could not be emptied, a rewrite of the whole loop that
// failed before it came to cut the older tail.
bool may_hold_more(velkor::FileFault f) {
  return f == velkor::FileFault::kCut || f == velkor::FileFault::kEmpty ||
         f == velkor::FileFault::kWrite;
}

}  // namespace

AutosaveWatch::AutosaveWatch() {
  instance_ = this;
  calls_ = velkor::file_calls();
  calls_.pwrite = [](int fd, const void* data, size_t bytes, off_t offset) -> ssize_t {
    FileId id;
    off_t size = 0;
    const bool regular = identify(fd, &id, &size);
    FUZZ_CHECK(!regular || offset <= size, "a write at byte %ld of a file of %ld bytes leaves "
               "zeros that were never recorded", static_cast<long>(offset),
               static_cast<long>(size));
    const ssize_t written = instance_->before_->pwrite(fd, data, bytes, offset);
    if (regular) instance_->wrote(id, offset, bytes, written);
    return written;
  };
  calls_.ftruncate = [](int fd, off_t length) {
    FileId id;
    off_t size = 0;
    if (identify(fd, &id, &size)) {
      FUZZ_CHECK(length <= size, "a file of %ld bytes lengthened to %ld with zeros",
                 static_cast<long>(size), static_cast<long>(length));
    }
    const int result = instance_->before_->ftruncate(fd, length);
    if (result == 0) instance_->cut(fd, length);
    return result;
  };
  before_ = velkor::use_file_calls(&calls_);
}

AutosaveWatch::~AutosaveWatch() {
  velkor::use_file_calls(before_);
  instance_ = nullptr;
}

bool AutosaveWatch::identify(int fd, FileId* id, off_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *id = {info.st_dev, info.st_ino};
  *size = info.st_size;
  return true;
}

void AutosaveWatch::wrote(const FileId& id, off_t offset, size_t asked, ssize_t written) {
  std::vector<char>& stale = stale_[id];
  const off_t done = offset + std::max<ssize_t>(written, 0);
  const off_t end = offset + static_cast<off_t>(asked);
  const size_t last = static_cast<size_t>((end + kSampleBytes - 1) / kSampleBytes);
  if (stale.size() < last) stale.resize(last, 0);
  // Whole samples written are fresh; the rest of what was asked (a sample cut in two
  // included) may hold anything older.
  for (off_t i = offset / kSampleBytes; i < done / kSampleBytes; i++) stale[i] = 0;
  for (off_t i = done / kSampleBytes; i < static_cast<off_t>(last); i++) stale[i] = 1;
}

void AutosaveWatch::cut(int fd, off_t length) {
  FileId id;
  off_t size;
  if (!identify(fd, &id, &size)) return;
  std::vector<char>& stale = stale_[id];
  stale.resize(std::min(stale.size(), static_cast<size_t>(length / kSampleBytes)));
}

FUZZ_UNTRACED std::vector<float> AutosaveWatch::read_floats(const std::string& path) {
  std::vector<float> out;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return out;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    out.resize(static_cast<size_t>(info.st_size / kSampleBytes));
    const ssize_t got = pread(fd, out.data(), out.size() * sizeof(float), 0);
    out.resize(got > 0 ? static_cast<size_t>(got) / sizeof(float) : 0);
  }
  close(fd);
  return out;
}

FUZZ_UNTRACED void AutosaveWatch::check_file(const velkor::LoopRecorder& r,
                               const std::vector<char>& exempt) const {
  const velkor::AutosaveFile& f = r.file;
  FileId id;
  off_t size;
  if (!f.open || !identify(f.fd, &id, &size)) return;
  // The recorder's own file, through its descriptor: it may no longer bear the name.
  std::vector<float> file = read_floats("/proc/self/fd/" + std::to_string(f.fd));
  // Samples waiting to be written count as written: a failure will mark them stale.
  const velkor::PendingSamples& p = f.pending;
  if (p.count > 0 && file.size() < static_cast<size_t>(p.first_index + p.count)) {
    file.resize(static_cast<size_t>(p.first_index + p.count), std::nanf(""));
  }
  for (int k = 0; k < p.count; k++) file[p.first_index + k] = p.samples[k];

  auto it = stale_.find(id);
  const std::vector<char> none;
  const std::vector<char>& stale = it == stale_.end() ? none : it->second;
  const auto flagged = [](const std::vector<char>& v, int i) {
    return static_cast<size_t>(i) < v.size() && v[i];
  };
  // A sample waiting to be written has not failed yet, whatever an earlier write of it did.
  const auto waiting = [&p](int i) { return i >= p.first_index && i < p.first_index + p.count; };
  for (int i = 0; i < r.duration && i < r.array_size; i++) {
    if (flagged(stale, i) && !waiting(i)) {
      FUZZ_CHECK(f.fault != velkor::FileFault::kNone,
                 "sample %d of the loop never reached the file, and no fault says so", i);
      continue;
    }
    if (flagged(exempt, i)) continue;
    // A rewrite of the whole loop (after a load, for a file that came back) that failed
    // was never asked to write past the chunk that failed: from there on the file holds
    // what it held before, and the fault says so.
    if (f.fault == velkor::FileFault::kWrite && i >= f.failed_at) continue;
    const float held = r.array_data[i].w_float;
    FUZZ_CHECK(static_cast<size_t>(i) < file.size() && same_sample(file[i], held),
               "file[%d] = %g of %zu, array %g (state %u, fault %d)", i,
               static_cast<size_t>(i) < file.size() ? file[i] : 0.0f, file.size(), held,
               r.state, static_cast<int>(f.fault));
  }
  if (r.state != velkor::kLoopHeld && r.state != velkor::kOverdub) return;
  const size_t loop = static_cast<size_t>(r.duration);
  if (f.fault == velkor::FileFault::kNone) {
    FUZZ_CHECK(file.size() == loop, "file of %zu samples for a loop of %zu", file.size(), loop);
  } else if (!may_hold_more(f.fault)) {
    FUZZ_CHECK(file.size() <= loop, "file of %zu samples for a loop of %zu (fault %d)",
               file.size(), loop, static_cast<int>(f.fault));
  }
}

// ---- ReachWatch ---------------------------------------------------------------------------

FUZZ_UNTRACED void ReachWatch::restart(const t_word* data, int size) {
  seen_.resize(static_cast<size_t>(std::max(size, 0)));
  for (int i = 0; i < size; i++) seen_[i] = data[i].w_float;
  reach_.clear();
  others_.clear();
  blind_ = false;
  first_take_ = degrade_ = false;
  dub_whole_ = true;
}

void ReachWatch::add_range(int from, int to) {
  // Noted at every block: the same few windows over and over.
  const std::pair<int, int> range(from, to);
  if (from < to && std::find(reach_.begin(), reach_.end(), range) == reach_.end()) {
    reach_.push_back(range);
  }
}

void ReachWatch::note(const velkor::LoopRecorder& r) {
  if (!r.array_data) return;
  degrade_ |= r.degrade;
  dub_whole_ &= r.dub == 1 && (r.fade.length == 0 || r.fade.dub == 1);
  if (r.state == velkor::kFirstTake) {
    first_take_ = true;
    add_range(0, r.array_size);
    return;
  }
  if (r.state != velkor::kOverdub && !r.fade.fading_out) return;
  const velkor::LoopWindow& w = r.window;
  const int loop = std::min(r.duration, r.array_size);
  if (w.win_length <= 0) return;
  if (w.win_start <= w.win_end) {
    add_range(w.win_start, std::min(w.win_end + 1, loop));
  } else {
    add_range(w.win_start, loop);
    add_range(0, std::min(w.win_end + 1, loop));
  }
}

void ReachWatch::written_by_others(int index) {
  if (index >= 0 && static_cast<size_t>(index) < seen_.size()) others_.push_back(index);
}

FUZZ_UNTRACED void ReachWatch::check(const velkor::LoopRecorder& r, const t_word* data, int size,
                       bool input_not_finite) {
  note(r);
  if (blind_ || static_cast<size_t>(size) != seen_.size()) {
    restart(data, size);
    note(r);
    return;
  }
  // 1 where the recorder could write, 2 where the harness wrote (anything goes there).
  std::vector<char> reachable(seen_.size(), 0);
  for (const auto& [from, to] : reach_) {
    std::fill(reachable.begin() + std::max(from, 0), reachable.begin() + std::min(to, size), 1);
  }
  for (int i : others_) reachable[i] = 2;
  for (int i = 0; i < size; i++) {
    const float was = seen_[i];
    const float now = data[i].w_float;
    if (now == was && std::signbit(now) == std::signbit(was)) continue;
    seen_[i] = now;
    if (reachable[i] == 2) continue;
    FUZZ_CHECK(reachable[i], "sample %d changed from %g to %g out of the recorder's reach "
               "(state %u, window %d..%d of %d)", i, was, now, r.state, r.window.win_start,
               r.window.win_end, r.duration);
    FUZZ_CHECK(std::isfinite(now), "sample %d recorded as %g", i, now);
    // Input that is no number counts as silence: what is left is the old material at the
    // dub level, or whole at dub 1 (within a rounding of the fades). The degrade filter
    // shapes the old material by design.
    if (input_not_finite && !degrade_) {
      const float tolerance = 1e-6f * std::fabs(was);
      if (dub_whole_ && !first_take_) {
        FUZZ_CHECK(std::fabs(now - was) <= tolerance,
                   "sample %d went from %.9g to %.9g at dub 1 with input that is no number", i,
                   was, now);
      } else {
        FUZZ_CHECK(now * was >= 0 && std::fabs(now) <= std::fabs(was) + tolerance,
                   "sample %d went from %g to %g with input that is no number", i, was, now);
      }
    }
  }
  reach_.clear();
  others_.clear();
  first_take_ = degrade_ = false;
  dub_whole_ = true;
  note(r);
}

}  // namespace fuzz
