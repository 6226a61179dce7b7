// stowfile's path handling with any arguments. Checks: a split source joins back to the
// argument; a clean path has no "//" and the same characters otherwise; the temporary
// file's pattern lies in the destination's own folder, is hidden, ends in XXXXXX and its
// name fits the 255 bytes a file name may have.
#include "fuzz_bytes.h"
#include "stow_paths.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  const std::string source = in.line(600);
  const std::string destination = in.line(600);
  const bool is_folder = in.flag();

  velkor::SourceParts parts = velkor::split_source(source);
  std::string joined = velkor::source_path(parts);
  FUZZ_CHECK(parts.bare ? joined == "./" + source : joined == source, "source '%s' became '%s'",
             source.c_str(), joined.c_str());
  FUZZ_CHECK(parts.name.find('/') == std::string::npos, "name holds '/'");

  std::string target = velkor::destination_path(destination, is_folder, parts.name);
  std::string clean = velkor::clean_path(target);
  FUZZ_CHECK(clean.find("//") == std::string::npos, "'%s' cleaned to '%s'", target.c_str(),
             clean.c_str());
  std::string without_slashes, clean_without_slashes;
  for (char c : target) if (c != '/') without_slashes += c;
  for (char c : clean) if (c != '/') clean_without_slashes += c;
  FUZZ_CHECK(without_slashes == clean_without_slashes, "cleaning changed more than slashes");

  std::string pattern = velkor::temporary_pattern(clean);
  if (pattern.empty()) {
    FUZZ_CHECK(clean.empty() || clean.back() == '/', "no pattern for '%s'", clean.c_str());
    return 0;
  }
  const std::string suffix = "XXXXXX";
  FUZZ_CHECK(pattern.size() >= suffix.size() &&
                 pattern.compare(pattern.size() - suffix.size(), suffix.size(), suffix) == 0,
             "pattern '%s'", pattern.c_str());
  std::string folder = velkor::folder_of(clean);
  FUZZ_CHECK(velkor::folder_of(pattern) == folder || (folder == "." && pattern.rfind("./", 0) == 0),
             "pattern '%s' outside '%s'", pattern.c_str(), folder.c_str());
  std::string name = pattern.substr(pattern.rfind('/') + 1);
  FUZZ_CHECK(name[0] == '.' && name.size() <= 255, "temporary name '%s'", name.c_str());
  return 0;
}
