/*
 * Keeps a table of named outputs behind one mutex, each backed by a disk stream or, when the
 * folder path is empty, held as lines in memory. Appending and creating go through open(), which
 * makes the entry and its stream on first use, while writeFile opens, writes and closes within one
 * call. The first write failure of an entry is kept as text, stops further appends to its stream
 * and is reported by errors().
 */
#include "platform/data/OutputFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vm {

OutputFiles::OutputFiles(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::lock_guard lock(mutex_);
    for (std::string_view f : {kLog, kAnalytics, kAttribution, kSdk}) open(f);
}

OutputFiles::~OutputFiles() {
    std::lock_guard lock(mutex_);
    for (auto& [name, f] : files_)
        if (f.out) std::fclose(f.out);
}

// Splits at the last dot, so "a.b.txt" is refused for the dot left in its stem and ".txt" for
// having no stem. No '/' passes, so a name cannot lead out of dir_.
bool OutputFiles::validName(std::string_view file, bool allowJson) {
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view stem = file.substr(0, dot), ext = file.substr(dot);
    if (ext != ".jsonl" && ext != ".txt" && !(allowJson && ext == ".json")) return false;
    for (char c : stem) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::FILE* OutputFiles::openForWriting(const std::filesystem::path& path, std::string& why) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a symbolic link,
    // before O_TRUNC could empty its target.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = errno == ELOOP ? "is a symbolic link; output files are never written through one"
                             : std::string("cannot be written (") + std::strerror(errno) + ")";
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        // The reason is built before close(), which may change errno.
        why = std::string("cannot be written (") + std::strerror(errno) + ")";
        ::close(fd);
    }
    return f;
}

void OutputFiles::fail(File& f, const char* what) {
    // Reads errno, so it must run right after the call that failed.
    if (f.error.empty()) f.error = std::string(what) + " (" + std::strerror(errno) + ")";
}

// The caller must hold mutex_. A failed open leaves an entry with a null stream and its error, and
// later calls find that entry instead of trying again.
OutputFiles::File& OutputFiles::open(std::string_view file) {
    auto it = files_.find(file);
    if (it != files_.end()) return it->second;
    File& f = files_[std::string(file)];
    if (!dir_.empty()) f.out = openForWriting(dir_ / std::string(file), f.error);
    return f;
}

bool OutputFiles::appendLine(std::string_view file, std::string_view line) {
    if (!validName(file)) return false;
    if (file.ends_with(".jsonl") && line.find('\n') != std::string_view::npos) return false;
    std::lock_guard lock(mutex_);
    File& f = open(file);
    // Counts accepted lines, even those a failed stream does not take.
    ++f.count;
    if (f.out) {
        if (f.error.empty() && (std::fwrite(line.data(), 1, line.size(), f.out) != line.size() || std::fputc('\n', f.out) == EOF))
            fail(f, "cannot be written");
    } else if (dir_.empty()) {
        f.memory.emplace_back(line);
    }
    return true;
}

bool OutputFiles::createFile(std::string_view file) {
    if (!validName(file)) return false;
    std::lock_guard lock(mutex_);
    open(file);
    return true;
}

size_t OutputFiles::lineCount(std::string_view file) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(file);
    return it == files_.end() ? 0 : it->second.count;
}

std::vector<std::string> OutputFiles::lines(std::string_view file) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(file);
    return it == files_.end() ? std::vector<std::string>{} : it->second.memory;
}

std::vector<std::string> OutputFiles::files() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [name, f] : files_) out.push_back(name);
    return out;
}

bool OutputFiles::writeFile(std::string_view file, std::string_view text) {
    if (!validName(file, true)) return false;
    std::lock_guard lock(mutex_);
    File& f = files_[std::string(file)];
    f.count = 1;
    if (dir_.empty()) {
        f.memory = {std::string(text)};
        return true;
    }
    std::FILE* out = openForWriting(dir_ / std::string(file), f.error);
    if (!out) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (!written) fail(f, "cannot be written");
    // fclose writes out what is still buffered, so a full disk may show only here. It comes first
    // in the condition so that the stream is closed after a failed write too.
    if (std::fclose(out) != 0 && written) {
        fail(f, "cannot be written");
        written = false;
    }
    return written;
}

void OutputFiles::flush() {
    std::lock_guard lock(mutex_);
    for (auto& [name, f] : files_)
        if (f.out && f.error.empty() && std::fflush(f.out) != 0) fail(f, "cannot be written");
}

std::vector<std::string> OutputFiles::errors() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, f] : files_)
        if (!f.error.empty()) out.push_back(name + ": " + f.error);
    return out;
}

}  // namespace vm
