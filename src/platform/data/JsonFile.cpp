#include "platform/data/JsonFile.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "platform/data/DataError.h"

namespace vm::data {

std::string notAFloat(const nlohmann::json& j) {
    if (!j.is_number() || !std::isfinite(j.get<double>())) return "expected a number, got " + j.dump();
    if (std::fabs(j.get<double>()) > double(FLT_MAX))
        return j.dump() + " does not fit a float (at most " + fmt::format("{}", FLT_MAX) + " either way)";
    return {};
}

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

namespace {

/// Builds the document from the parser's events in one pass: each value goes straight into its
/// container (the library's callback parser rescans the parent after every value, which is
/// quadratic in the number of siblings). Duplicate keys and nesting are checked on the way.
struct DocumentBuilder {
    using json = nlohmann::json;
    std::string_view text;
    const std::string& file;
    const char* const* furthest;  // how far the parser has read, for the position of an error
    json root;
    std::vector<json*> open;       // the containers being filled, innermost last
    json* slot = nullptr;          // the place of an object's value, once its key is read

    [[noreturn]] void fail(const std::string& message) const {
        size_t read = size_t(*furthest - text.data());
        auto [line, column] = lineColumn(text, read > 0 ? read - 1 : 0);
        throw DataError(file, "", "", message, line, column);
    }
    json& place() {
        if (open.empty()) return root;
        json& parent = *open.back();
        if (parent.is_array()) return parent.emplace_back();
        return *slot;
    }
    bool value(json v) {
        place() = std::move(v);
        return true;
    }
    bool start(json container) {
        if (open.size() >= size_t(kMaxJsonDepth)) fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        json& at = place();
        at = std::move(container);
        open.push_back(&at);
        return true;
    }

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const std::string&) { return value(v); }
    bool string(std::string& v) { return value(std::move(v)); }
    bool binary(json::binary_t& v) { return value(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return start(json::object()); }
    bool start_array(std::size_t) { return start(json::array()); }
    bool end_object() { return open.pop_back(), true; }
    bool end_array() { return open.pop_back(), true; }
    bool key(std::string& k) {
        auto& members = open.back()->get_ref<json::object_t&>();
        auto [it, added] = members.try_emplace(std::move(k));
        if (!added) fail("duplicate key '" + it->first + "'");
        slot = &it->second;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        // position: how many characters were read when the error was found; the offending one is the last.
        auto [line, column] = lineColumn(text, position > 0 ? position - 1 : 0);
        throw DataError(file, "", "", parseMessage(e.what()), line, column);
    }
};

std::string megabytes(uintmax_t bytes) { return fmt::format("{:.1f} MB", double(bytes) / (1024.0 * 1024.0)); }

}  // namespace

nlohmann::json parseJson(std::string_view text, const std::string& file) {
    using nlohmann::json;
    if (text.size() > kMaxDataFileBytes)
        throw DataError(file, "", "", fmt::format("is {}; a data file may hold at most {}", megabytes(text.size()),
                                                  megabytes(kMaxDataFileBytes)));
    const char* furthest = text.data();
    CountingIterator first{text.data(), &furthest}, last{text.data() + text.size(), nullptr};
    DocumentBuilder builder{text, file, &furthest, json(), {}, nullptr};
    try {
        json::sax_parse(first, last, &builder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/true);
    } catch (const std::bad_alloc&) {
        throw DataError(file, "", "", "out of memory while reading the file");
    } catch (const json::exception& e) {
        throw DataError(file, "", "", parseMessage(e.what()));
    }
    return std::move(builder.root);
}

std::string readTextFile(const std::filesystem::path& path, const std::string& shownAs) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw DataError(shownAs, "", "", "is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DataError(shownAs, "", "", fmt::format("cannot be read ({})", std::strerror(errno)));
    // The size is checked before anything is read.
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxDataFileBytes)
        throw DataError(shownAs, "", "", fmt::format("is {}; a data file may hold at most {}", megabytes(size),
                                                     megabytes(kMaxDataFileBytes)));
    std::string text;
    try {
        if (!ec) text.reserve(size_t(size));
        char chunk[1 << 16];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            text.append(chunk, size_t(in.gcount()));
            if (text.size() > kMaxDataFileBytes)  // it grew since its size was taken
                throw DataError(shownAs, "", "", fmt::format("holds more than {}, the most a data file may hold",
                                                             megabytes(kMaxDataFileBytes)));
        }
    } catch (const std::bad_alloc&) {
        throw DataError(shownAs, "", "", "out of memory while reading the file");
    }
    if (in.bad()) throw DataError(shownAs, "", "", "cannot be read");
    return text;
}

nlohmann::json readJsonFile(const std::filesystem::path& path, const std::string& shownAs) {
    return parseJson(readTextFile(path, shownAs), shownAs);
}

}  // namespace vm::data
