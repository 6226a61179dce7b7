// The paths stowfile works with, built from its arguments. No file is touched here.
#pragma once

#include <string>

namespace velkor {

// A source argument split at its last "/": the folder part (what precedes that "/", or
// "./" when the argument holds no "/") and the file name.
struct SourceParts {
  std::string folder;
  std::string name;
  bool bare;  // no "/" in the argument
};

SourceParts split_source(const std::string& argument);

// The folder part, "/" and the name; "./" and the name when there was no folder part.
std::string source_path(const SourceParts& source);

// Where a copy given `destination` lands: the destination itself, or the source's name
// inside it when it names a folder.
std::string destination_path(const std::string& destination, bool is_folder,
                             const std::string& source_name);

// Collapses every run of "/" into one.
std::string clean_path(const std::string& path);

// A mkstemp() pattern for the temporary copy that is later renamed over `destination`:
// a hidden name in the destination's own folder (renaming never crosses file systems),
// short enough to be a valid file name. Empty when `destination` names no file.
std::string temporary_pattern(const std::string& destination);

// The folder that holds `path` ("." for a bare name, "/" for a name in the root).
std::string folder_of(const std::string& path);

}  // namespace velkor
