#pragma once
// The output folder of a run (`vellomark play --out DIR`). Platform and SDK code append lines to its
// files through the engine: engine.service<OutputFiles>()->appendLine("analytics.jsonl", line).
// Without an output service (tests, `vellomark check`) nothing is written anywhere.
// Files are opened without following a symbolic link planted at their name, and every failure to
// open or write one is kept (errors()) for the command to report.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Engine.h"

namespace vm {

class OutputFiles : public Service {
public:
    /// The files every run writes, created empty when the run starts.
    static constexpr std::string_view kLog = "log.txt";
    static constexpr std::string_view kAnalytics = "analytics.jsonl";
    static constexpr std::string_view kAttribution = "attribution.jsonl";
    static constexpr std::string_view kSdk = "sdk.jsonl";

    /// Writes into the existing folder `dir` (the caller creates it after validating the run);
    /// an empty `dir` keeps every line in memory only.
    explicit OutputFiles(std::filesystem::path dir);
    ~OutputFiles() override;

    /// Appends `line` and a newline to `file`, a plain file name in the output folder
    /// (letters, digits, '_' and '-', then ".jsonl" or ".txt"). Lines of a .jsonl file hold no
    /// newline. False (and nothing written) for a name or line that breaks these rules.
    /// Safe to call from any thread; lines from one thread keep their order.
    bool appendLine(std::string_view file, std::string_view line);

    /// Creates `file` empty (a name appendLine accepts) if it was not yet: an output that a run
    /// writes even when nothing happens for it.
    bool createFile(std::string_view file);

    /// Lines appended to `file` so far (kept for every file, also when writing to disk).
    size_t lineCount(std::string_view file) const;
    /// The lines of `file` when in memory; empty when writing to disk.
    std::vector<std::string> lines(std::string_view file) const;
    /// Names of every file written or created, sorted.
    std::vector<std::string> files() const;

    /// Writes `text` as the whole of `file` (summary.json); same name rules plus ".json".
    bool writeFile(std::string_view file, std::string_view text);
    /// Pushes buffered lines to disk; also done at destruction.
    void flush();
    /// One line per file that could not be opened or written ("log.txt: cannot be written (...)").
    std::vector<std::string> errors() const;

    /// Opens `path` for writing from the start (created with mode 0644, emptied if it exists), never
    /// through a symbolic link at its name; null with the reason in `why` when it cannot.
    static std::FILE* openForWriting(const std::filesystem::path& path, std::string& why);

    const std::filesystem::path& folder() const { return dir_; }
    /// Whether `file` is a name appendLine accepts.
    static bool validName(std::string_view file, bool allowJson = false);

    void onEndOfFrame() override { flush(); }

private:
    struct File {
        std::FILE* out = nullptr;
        std::vector<std::string> memory;
        size_t count = 0;
        std::string error;  // the first failure; nothing more is written once set
    };
    File& open(std::string_view file);
    static void fail(File& f, const char* what);

    std::filesystem::path dir_;
    mutable std::mutex mutex_;
    std::map<std::string, File, std::less<>> files_;
};

}  // namespace vm
