/*
 * Builds the paths stowfile uses by string scanning alone. split_source and source_path rebuild
 * the source argument, and destination_path places the copy inside a destination folder.
 * clean_path collapses runs of slashes, and temporary_pattern uses folder_of to put a hidden
 * temporary-file pattern beside the destination.
 */
#include "stow_paths.h"

namespace velkor {

namespace {

// Longest part of the destination's name kept in the temporary file's name, so that
// "." + name + kTemporarySuffix stays within the 255 bytes a file name may have.
constexpr size_t kNameKept = 200;
constexpr const char* kTemporarySuffix = ".stowfile-XXXXXX";

}  // namespace

SourceParts split_source(const std::string& argument) {
  size_t slash = argument.rfind('/');
  if (slash == std::string::npos) {
    return {"./", argument, true};
  }
  return {argument.substr(0, slash), argument.substr(slash + 1), false};
}

std::string source_path(const SourceParts& source) {
  return source.bare ? source.folder + source.name : source.folder + "/" + source.name;
}

std::string destination_path(const std::string& destination, bool is_folder,
                             const std::string& source_name) {
  return is_folder ? destination + "/" + source_name : destination;
}

std::string clean_path(const std::string& path) {
  std::string clean;
  for (char c : path) {
    if (c != '/' || clean.empty() || clean.back() != '/') {
      clean += c;
    }
  }
  return clean;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporary_pattern(const std::string& destination) {
  size_t slash = destination.rfind('/');
  std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  // A destination ending in "/" leaves an empty name, and the empty pattern tells the caller there
  // is no file to create.
  if (name.empty()) {
    return "";
  }
  std::string folder = folder_of(destination);
  // The root folder becomes "" so the pattern starts "/." and not "//."; a 255-byte name keeps its
  // first 200 bytes, which gives a 217-byte file name.
  return (folder == "/" ? "" : folder) + "/." + name.substr(0, kNameKept) + kTemporarySuffix;
}

}  // namespace velkor
