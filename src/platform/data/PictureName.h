#pragma once
// The names under which a run writes pictures into its output folder (the session map, screenshots):
// a plain file name of letters, digits, '_' and '-', ending in ".png", so that it can only name a
// file inside that folder.
#include <string_view>

namespace vm::data {

bool validPictureName(std::string_view name);

}  // namespace vm::data
