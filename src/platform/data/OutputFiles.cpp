#include "platform/data/OutputFiles.h"

namespace vm {

OutputFiles::OutputFiles(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::lock_guard lock(mutex_);
    for (std::string_view f : {kLog, kAnalytics, kAttribution, kSdk}) open(f);
}

OutputFiles::~OutputFiles() { flush(); }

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

OutputFiles::File& OutputFiles::open(std::string_view file) {
    auto it = files_.find(file);
    if (it != files_.end()) return it->second;
    File& f = files_[std::string(file)];
    if (!dir_.empty()) {
        f.out = std::make_unique<std::ofstream>(dir_ / std::string(file), std::ios::binary | std::ios::trunc);
        f.failed = !*f.out;
    }
    return f;
}

bool OutputFiles::appendLine(std::string_view file, std::string_view line) {
    if (!validName(file)) return false;
    if (file.ends_with(".jsonl") && line.find('\n') != std::string_view::npos) return false;
    std::lock_guard lock(mutex_);
    File& f = open(file);
    ++f.count;
    if (f.out) {
        if (!f.failed) {
            f.out->write(line.data(), std::streamsize(line.size()));
            f.out->put('\n');
            f.failed = !*f.out;
        }
    } else {
        f.memory.emplace_back(line);
    }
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
    std::ofstream out(dir_ / std::string(file), std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out);
}

void OutputFiles::flush() {
    std::lock_guard lock(mutex_);
    for (auto& [name, f] : files_)
        if (f.out) f.out->flush();
}

}  // namespace vm
