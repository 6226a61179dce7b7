// The two channels of a 32-bit float WAV file (what Pd's soundfiler writes with -bytes 4).
#pragma once

#include <string>
#include <vector>

struct StereoWav {
  std::vector<float> left, right;
};

// Empty channels if the file is missing or not two channels of 32-bit floats.
StereoWav read_stereo_wav(const std::string& path);
