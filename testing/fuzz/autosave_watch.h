// What a musician can lose: the checks that the fuzz targets with a recorder share.
//
// AutosaveWatch sits at the recorder's file-call seam, over whatever calls are in use (a
// FaultyDisk's, or the system's), and sees every write and cut on its way to the disk.
// There it checks that no autosave file is ever lengthened with zeros that claim to be
// audio (a write past the end leaves a hole, a cut can lengthen), and it keeps, for every
// sample of every file, whether the last write that covered it failed: there the file
// may hold older material, which the recorder must own up to as a fault.
//
// ReachWatch holds the recorder to its reach: between two looks at the array, only
// samples that a first take or the overdub's window could reach change, and an overdub
// whose input is not a number keeps the old material.
#pragma once

#include "file_calls.h"
#include "loop_record.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

class AutosaveWatch {
 public:
  // Puts itself in front of the file calls in use; one at a time.
  AutosaveWatch();
  ~AutosaveWatch();
  AutosaveWatch(const AutosaveWatch&) = delete;
  AutosaveWatch& operator=(const AutosaveWatch&) = delete;

  // Checks the recorder's autosave file against its array: every sample of the loop is in
  // the file (or waiting to be written) as the array holds it, except where a write
  // failed (then the recorder has a fault) or `exempt` says that something other than
  // the recorder wrote the array; the file holds exactly the loop unless a fault says
  // why not. Nothing is checked while the recorder keeps no file of its own open.
  void check_file(const velkor::LoopRecorder& r, const std::vector<char>& exempt) const;

  // The file's samples as they are on the disk (none if it cannot be read).
  static std::vector<float> read_floats(const std::string& path);

 private:
  using FileId = std::pair<dev_t, ino_t>;
  static bool identify(int fd, FileId* id, off_t* size);
  void wrote(const FileId& id, off_t offset, size_t asked, ssize_t written);
  void cut(int fd, off_t length);

  // Per file: 1 for each sample whose last write failed.
  std::map<FileId, std::vector<char>> stale_;
  velkor::FileCalls calls_{};
  const velkor::FileCalls* before_ = nullptr;
  static inline AutosaveWatch* instance_ = nullptr;
};

class ReachWatch {
 public:
  // Starts over with the array as it is now (after something other than the recorder
  // changed it as a whole: a load, a new array).
  void restart(const t_word* data, int size);
  // Notes where the recorder can write from now on. Called at every look: the end of each
  // block and before and after each message.
  void note(const velkor::LoopRecorder& r);
  // Samples the harness wrote itself.
  void written_by_others(int index);
  // A message that reached the recorder in the middle of a block: anything may have
  // changed since the last look.
  void lose_sight() { blind_ = true; }
  // Checks every sample of the array against the last look (all within the reach noted
  // since; with `input_not_finite`, the input having been no number throughout, keeping
  // the old material), then looks anew.
  void check(const velkor::LoopRecorder& r, const t_word* data, int size, bool input_not_finite);

 private:
  void add_range(int from, int to);

  std::vector<float> seen_;  // the array at the last look
  std::vector<std::pair<int, int>> reach_;  // [from, to) ranges noted since
  std::vector<int> others_;  // indices the harness wrote since
  bool blind_ = false;
  bool first_take_ = false;
  bool degrade_ = false;
  bool dub_whole_ = true;  // the old material was kept whole at every look (dub 1)
};

}  // namespace fuzz
