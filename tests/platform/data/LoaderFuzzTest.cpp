// A bounded fuzz run in every build: the fixed seeds, the checked-in corpus and the content and
// scripts of the repository, replayed and then mutated, through the same entry point as the
// libFuzzer target (which the clang build also runs for a bounded time).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/data/LoaderFuzz.h"

using namespace vm::data;

namespace {

// Gathers the starting inputs in the form the fuzz entry point expects: the first byte tells the
// kind of file, the rest is its content.
std::vector<std::string> corpus() {
    namespace fs = std::filesystem;
    std::vector<std::string> inputs = fuzzSeedInputs();
    // A kind of 0 means that the file already starts with its kind byte. Scenes and scenarios are
    // plain files and get theirs put in front.
    auto add = [&](const fs::path& p, char kind) {
        // Binary mode keeps the bytes as they are, without translating line ends.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        inputs.push_back(kind ? std::string(1, kind) + s.str() : s.str());
    };
    const fs::path root = VM_SOURCE_DIR;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / "tests/fuzz/corpus")) files.push_back(e.path());
    // The order in which a directory is listed is unspecified, so the corpus files are sorted by
    // path.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) add(f, 0);
    for (const auto& e : fs::directory_iterator(root / "content/scenes")) add(e.path(), 's');
    for (const auto& e : fs::directory_iterator(root / "scenarios")) add(e.path(), 'x');
    return inputs;
}

// Passes the size along, so bytes of value zero inside the input do not cut it short.
FuzzOutcome feed(const std::string& s) {
    return fuzzLoaderInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(LoaderFuzz, SeedsAreAccepted) {
    // A rejected seed would mean that mutations start from input that never gets past the first
    // checks.
    for (const std::string& s : fuzzSeedInputs()) EXPECT_EQ(feed(s), FuzzOutcome::Accepted) << s;
}

TEST(LoaderFuzz, CorpusAndMutationsNeverCrashTheLoader) {
    // Pieces of the format mixed with awkward values: 1e309 is too large for a double, and
    // 2147483648 is one more than a 32-bit int can hold.
    static const char* const tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "0", "-1", "1e309",
                                         "2147483648", "\"\"", "\"Canvas/Play\"", "\"object\"", "\"template\"",
                                         "\"component\"", "\"method\"", "\"children\"", "\"fields\"", "/*", "\\u0000",
                                         "\"Button\"", "\"at\"", "\"for\"", "{\"object\": \"Canvas\"}"};
    const std::vector<std::string> seeds = corpus();
    size_t accepted = 0, rejected = 0;
    for (const auto& s : seeds) (feed(s) == FuzzOutcome::Accepted ? accepted : rejected)++;

    // A fixed seed repeats the same mutations as long as the list of inputs is the same and in the
    // same order.
    std::mt19937_64 rng(20261223);
    // Gives 0 to n - 1, and 0 for an empty range, which avoids a division by zero.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    size_t runs = 0;
    // Whichever limit comes first ends the run, so a slow build does fewer runs instead of taking
    // longer.
    while (runs < 20000 && std::chrono::steady_clock::now() < deadline) {
        std::string s = seeds[pick(seeds.size())];
        int edits = 1 + int(pick(4));
        for (int e = 0; e < edits; ++e) {
            // For 10 bytes this gives 1 to 10. Position 10 is the end, where an insert appends and
            // the edits that need an existing byte do nothing.
            size_t at = 1 + pick(s.size());  // byte 0 picks the file kind: mostly kept
            switch (pick(7)) {
                case 0: if (at < s.size()) s[at] = char(s[at] ^ (1 << pick(8))); break;
                // An empty input still gives position 1, hence the clamp to its size.
                case 1: s.insert(std::min(at, s.size()), tokens[pick(std::size(tokens))]); break;
                case 2: if (at < s.size()) s.erase(at, 1 + pick(16)); break;
                // Repeats up to 32 bytes right before themselves. substr() makes a copy, so the
                // string is not read while it grows.
                case 3: if (at < s.size()) s.insert(at, s.substr(at, 1 + pick(32))); break;
                case 4: {  // splice with another input
                    const std::string& o = seeds[pick(seeds.size())];
                    size_t from = pick(o.size());
                    s = s.substr(0, std::min(at, s.size())) + o.substr(from);
                    break;
                }
                // The position is at least 1, so cutting the input short leaves the kind byte.
                case 5: if (at < s.size()) s.resize(at); break;
                case 6: if (!s.empty()) s[0] = "srabx?"[pick(6)]; break;
            }
        }
        (feed(s) == FuzzOutcome::Accepted ? accepted : rejected)++;
        ++runs;
    }
    // Both outcomes occur: the mutations reach past the parser into the checks and the runs.
    EXPECT_GT(accepted, 10u);
    // Without rejected inputs the mutations would be too tame to test the error paths.
    EXPECT_GT(rejected, 10u);
    RecordProperty("runs", int(runs));
    std::printf("fuzz replay: %zu seeds, %zu mutated inputs, %zu accepted, %zu rejected\n", seeds.size(), runs, accepted,
                rejected);
}

}  // namespace
