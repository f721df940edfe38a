#pragma once
// content/sounds.json: what each clip sounds like, as parameters of the synthesiser
// (platform/audio/Synth.h). The format is described in docs/content.md:
//
//   {"sounds": {"GunShot": {"layers": [{"wave": "noise", "envelope": {"decay": 0.08, "sustain": 0}}]}}}
//
// Reading checks every key, type and range and throws DataError naming the file, the sound and the
// field; that each clip has a sound (and each sound a clip) is checked with the assets, when the
// content is read as a whole (ContentReader::finish).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/Synth.h"

namespace vm::data {

/// The longest a sound may render (seconds): a longer clip is heard as a shorter loop.
constexpr double kMaxSoundSeconds = 120.0;

/// The sounds described in `text` (shown as `file` in messages), by clip name.
std::vector<synth::SoundDesc> readSounds(std::string_view text, const std::string& file);

/// sounds.json of the content folder `dir`, or nothing when the folder has none.
std::vector<synth::SoundDesc> loadSounds(const std::filesystem::path& dir);

}  // namespace vm::data
