/*
 * Accepts a name only when a non-empty stem of letters, digits, '_' or '-' precedes a lowercase
 * ".png", so "a.b.png" fails.
 */
#include "platform/data/PictureName.h"

#include <cctype>

namespace vm::data {

bool validPictureName(std::string_view name) {
    constexpr std::string_view ext = ".png";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
    for (char c : name.substr(0, name.size() - ext.size()))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace vm::data
