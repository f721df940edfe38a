#pragma once
// Where --map and --screenshot write their pictures: a relative path inside the output folder, its
// subfolders made as needed; nothing that could lead out of the folder.
#include <filesystem>
#include <string>

namespace vm::app {

/// Why `rel` is not a picture's path inside the output folder `out`, or "" when it is one: it must be
/// relative, end in ".png", have only names of letters, digits, '_', '-' and '.' as parts (not "."
/// or ".."), and no folder of it that already exists under `out` may be a symbolic link.
std::string pictureInOutputProblem(const std::filesystem::path& out, const std::string& rel);

/// Makes the folders `rel` names under `out`; false with `why` when they cannot be made.
bool makeFoldersFor(const std::filesystem::path& out, const std::string& rel, std::string& why);

}  // namespace vm::app
