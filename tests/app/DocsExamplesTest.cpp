// The examples the script documentation gives for configuring the SDK simulators are accepted by
// `vellomark check`, so that a reader who copies one gets a working step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "CommandTestSupport.h"

namespace {

using vm::apptest::kContent;
using vm::apptest::Result;
using vm::apptest::run;
using vm::apptest::Scratch;
using vm::apptest::slurp;

TEST(DocsExamples, TheSdkStepsOfTheScriptDocsPassCheck) {
    const std::string docs = slurp(std::string(VM_SOURCE_DIR) + "/docs/scripts.md");
    const std::regex step(R"(`(\{"sdk": \{"[a-z]+": \{.*?\}\}\})`)");  // a role in quotes: not the ROLE placeholder
    Scratch s("docs-sdk");
    int found = 0;
    for (auto it = std::sregex_iterator(docs.begin(), docs.end(), step); it != std::sregex_iterator(); ++it) {
        const std::string example = (*it)[1].str();
        SCOPED_TRACE(example);
        const auto script = s.write("example.json", "{\"steps\": [" + example + "]}");
        Result r = run("check " + kContent + " --scripts " + script.string(), s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        ++found;
    }
    EXPECT_GE(found, 1);
}

}  // namespace
