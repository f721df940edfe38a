// The examples the script documentation gives for configuring the SDK simulators are accepted by
// `vellomark check`, so that a reader who copies one gets a working step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "CommandTestSupport.h"

namespace {

using vm::apptest::kContent;
using vm::apptest::Result;
using vm::apptest::run;
using vm::apptest::Scratch;
using vm::apptest::slurp;

TEST(DocsExamples, TheSdkStepsOfTheScriptDocsPassCheck) {
    const std::string docs = slurp(std::string(VM_SOURCE_DIR) + "/docs/scripts.md");
    Scratch s("docs-sdk");
    int found = 0;
    // Examples are `{"sdk": {"role": {...}}}` on one line, the role in lower case (not the ROLE
    // placeholder). A plain scan: GCC 12 warns inside libstdc++'s regex in the sanitizer build.
    const std::string opening = "`{\"sdk\": {\"";
    for (size_t at = docs.find(opening); at != std::string::npos; at = docs.find(opening, at + 1)) {
        size_t role = at + opening.size(), roleEnd = role;
        while (roleEnd < docs.size() && docs[roleEnd] >= 'a' && docs[roleEnd] <= 'z') ++roleEnd;
        if (roleEnd == role || docs.compare(roleEnd, 4, "\": {") != 0) continue;
        const size_t close = docs.find("}}}`", roleEnd);
        if (close == std::string::npos || docs.find('\n', at) < close) continue;
        const std::string example = docs.substr(at + 1, close + 3 - (at + 1));
        SCOPED_TRACE(example);
        const auto script = s.write("example.json", "{\"steps\": [" + example + "]}");
        Result r = run("check " + kContent + " --scripts " + script.string(), s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        ++found;
    }
    EXPECT_GE(found, 1);
}

}  // namespace
