/*
 * Checks a picture's relative path as text, part by part, and looks on disk for symbolic links
 * among its folders; a second function then creates those folders. The check changes nothing on
 * disk and returns its complaint as a phrase for the caller to put after the path.
 */
#include "app/OutputPath.h"

#include <cctype>

#include <fmt/format.h>

namespace vm::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExpected =
    "expected a path ending in .png inside the --out folder, of names of letters, digits, '_', '-' and '.' "
    "parted by '/' (e.g. maps/run-1.png)";

bool plainPart(const std::string& part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

}  // namespace

std::string pictureInOutputProblem(const fs::path& out, const std::string& rel) {
    constexpr std::string_view ext = ".png";
    if (!rel.empty() && rel.front() == '/') return "is an absolute path; expected a path inside the --out folder";
    fs::path walked = out;
    size_t from = 0;
    while (true) {
        const size_t slash = rel.find('/', from);
        const std::string part = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        // Tested before plainPart, which would refuse ".." too but with the general message.
        if (part == "..") return "leaves the --out folder; expected a path inside it";
        // An empty part fails here, so "", "maps/" and "a//b.png" are all refused.
        if (!plainPart(part)) return kExpected;
        walked /= part;
        if (slash == std::string::npos) {
            // The name needs something before the extension: ".png" has 4 characters and is
            // refused, "a.png" has 5 and passes.
            if (part.size() <= ext.size() || part.substr(part.size() - ext.size()) != ext) return kExpected;
            break;
        }
        std::error_code ec;
        if (fs::is_symlink(walked, ec))
            return fmt::format("{} is a symbolic link in the --out folder; pictures are never written through one",
                               rel.substr(0, slash));
        from = slash + 1;
    }
    return "";
}

bool makeFoldersFor(const fs::path& out, const std::string& rel, std::string& why) {
    // For a bare name such as "a.png" this is the output folder itself.
    const fs::path folder = (out / rel).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) return true;
    why = fmt::format("cannot create the folder {} ({})", folder.generic_string(), ec.message());
    return false;
}

}  // namespace vm::app
