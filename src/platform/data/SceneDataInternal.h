#pragma once
// What the scene data's own files share (SceneData.cpp, SceneInstances.cpp, SceneFields.cpp,
// SceneBuild.cpp): nothing else includes this.
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vm::data::scene_detail {

/// Refuses a key of `j` that is not in `allowed`, naming the file, the object path and the field.
void checkKeys(const nlohmann::json& j, std::initializer_list<std::string_view> allowed, const std::string& file,
               const std::string& where, const std::string& field);

/// Whether `d` is a finite number that fits a float.
bool finiteFloat(double d);

/// Reads an array of `minN` to `maxN` numbers that fit floats into `out`.
bool numbers(const nlohmann::json& j, size_t minN, size_t maxN, float* out);

}  // namespace vm::data::scene_detail
