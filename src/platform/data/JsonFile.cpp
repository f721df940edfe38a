#include "platform/data/JsonFile.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include "platform/data/DataError.h"

namespace vm::data {

namespace {

/// A character iterator that reports how far the parser has read, so callbacks know the position.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** shared = nullptr;  // the furthest position read, for callbacks

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        if (shared && p > *shared) *shared = p;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
};

/// The message of a parse error without the library's prefix and position.
std::string parseMessage(const std::string& what) {
    std::string_view w = what;
    size_t col = w.find("column ");
    if (col != std::string_view::npos) {
        size_t colon = w.find(": ", col);
        if (colon != std::string_view::npos) return std::string(w.substr(colon + 2));
    }
    size_t bracket = w.find("] ");
    if (bracket != std::string_view::npos) w.remove_prefix(bracket + 2);
    if (w.starts_with("parse error: ")) w.remove_prefix(13);
    return std::string(w);
}

}  // namespace

std::string jsonTypeName(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "bool";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer";
        case nlohmann::json::value_t::number_float: return "number";
        case nlohmann::json::value_t::string: return "string";
        case nlohmann::json::value_t::array: return "array";
        case nlohmann::json::value_t::object: return "object";
        default: return "value";
    }
}

nlohmann::json parseJson(std::string_view text, const std::string& file) {
    using nlohmann::json;
    const char* furthest = text.data();
    CountingIterator first{text.data(), &furthest}, last{text.data() + text.size(), nullptr};

    // One set of keys per open object; null for an open array.
    std::vector<std::set<std::string>> keys;
    std::vector<bool> isObject;
    auto fail = [&](const std::string& message) {
        auto [line, column] = lineColumn(text, size_t(furthest - text.data()) - (furthest > text.data() ? 1 : 0));
        throw DataError(file, "", "", message, line, column);
    };
    json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) -> bool {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                if (depth >= kMaxJsonDepth) fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
                isObject.push_back(event == json::parse_event_t::object_start);
                keys.emplace_back();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!keys.empty()) {
                    keys.pop_back();
                    isObject.pop_back();
                }
                break;
            case json::parse_event_t::key:
                if (!keys.empty() && isObject.back() && parsed.is_string()) {
                    const auto& k = parsed.get_ref<const std::string&>();
                    if (!keys.back().insert(k).second) fail("duplicate key '" + k + "'");
                }
                break;
            case json::parse_event_t::value: break;
        }
        return true;
    };
    try {
        return json::parse(first, last, callback, /*allow_exceptions=*/true, /*ignore_comments=*/true);
    } catch (const json::parse_error& e) {
        // byte: how many characters were read when the error was found; the offending one is the last.
        size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        auto [line, column] = lineColumn(text, offset);
        throw DataError(file, "", "", parseMessage(e.what()), line, column);
    } catch (const json::exception& e) {
        throw DataError(file, "", "", parseMessage(e.what()));
    }
}

std::string readTextFile(const std::filesystem::path& path, const std::string& shownAs) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw DataError(shownAs, "", "", "is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DataError(shownAs, "", "", "cannot be read");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw DataError(shownAs, "", "", "cannot be read");
    return ss.str();
}

nlohmann::json readJsonFile(const std::filesystem::path& path, const std::string& shownAs) {
    return parseJson(readTextFile(path, shownAs), shownAs);
}

}  // namespace vm::data
