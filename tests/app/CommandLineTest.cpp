// The command as a well-made tool: a line of a mistyped command, option or scene names it and the
// nearest one, points at the right help and ends with exit 2; --version says what was built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "app/Suggest.h"

namespace vm {
namespace {

using apptest::Result;
using apptest::Scratch;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the command with whole argument lines and checks its exit status and the text a user sees,
// then tests the name suggestion by itself. The first test takes mistakes from a table and expects
// status 2 with a single line on stderr, or status 0 with the answer on stdout. The second reads
// the help text, and the last calls nearestName directly, where close and distant names are
// cheaper to try than through the command.
TEST(CommandLine, EachLineGivesItsStatusAndFirstLine) {
    Scratch s("command-line");
    // Output and preferences go into the scratch folder, so a run that gets further than expected
    // leaves nothing elsewhere.
    const std::string out = " --out " + (s.dir / "out").string() + " --prefs " + (s.dir / "p.sqlite").string();
    struct Case {
        std::string args;
        int status;
        std::string firstLine;  // the start of stderr's first line, or stdout's for status 0
    };
    // The prefix tells where a mistake was found: "vellomark play:" or "vellomark view:" for the
    // options themselves, plain "vellomark:" for a scene or map path that is refused later, and
    // the script's own path for a bad step. 'frobnicate' resembles no command, so its line goes
    // straight to the help hint.
    const Case cases[] = {
        {"plya", 2, "vellomark: unknown command 'plya'; did you mean 'play'? (see vellomark --help)"},
        {"frobnicate", 2, "vellomark: unknown command 'frobnicate' (see vellomark --help)"},
        {"play --sede 3" + out, 2, "vellomark play: unknown option '--sede'; did you mean '--seed'? (see vellomark play --help)"},
        {"view --screnshot a.png" + out, 2, "vellomark view: unknown option '--screnshot'; did you mean '--screenshot'?"},
        {"play --seconds -3" + out, 2, "vellomark play: --seconds: expected a number of seconds above 0"},
        {"play --scene arena --content " + apptest::kContent + out, 2, "vellomark: --scene: no scene 'arena'"},
        {"play --map ../up.png --content " + apptest::kContent + out, 2, "vellomark: --map ../up.png: leaves the --out folder"},
        {"view --screenshot a.png --screenshot-at 1 --screenshot-at-real 2" + out, 2,
         "vellomark view: --screenshot-at and --screenshot-at-real: give one of them"},
        {"check " + apptest::kContent + " --scripts " + s.write("dead.json", R"({"steps": [{"tap": "Canvas/AudioAdd"}]})").string(), 2,
         (s.dir / "dead.json").string() + ": step 1 (tap): tap: no object 'Canvas/AudioAdd'"},
        {"check " + apptest::kContent, 0, apptest::kContent + ": "},
        {"--version", 0, "vellomark "},
        {"-V", 0, "vellomark "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = apptest::run(c.args, s.dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string& text = c.status == 0 ? r.out : r.err;
        // Without a newline find returns npos and substr takes the whole text, so empty output
        // fails the match instead of throwing.
        EXPECT_THAT(text.substr(0, text.find('\n')), StartsWith(c.firstLine));
        if (c.status != 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // The suggestion comes after the part the table compares, so it is looked for separately.
    EXPECT_THAT(apptest::run("play --scene arena --content " + apptest::kContent + out, s.dir).err,
                HasSubstr("did you mean 'Arena'?"));
    // The pattern fixes the shape and not the numbers, so a new version does not break it; the
    // revision must not be empty.
    EXPECT_THAT(apptest::run("--version", s.dir).out, ::testing::ContainsRegex("^vellomark [0-9]+\\.[0-9]+\\.[0-9]+ \\(source revision [^)]+\\)"));
}

TEST(CommandLine, HelpShowsDefaultsAndExitStatusesWithoutParserWords) {
    Scratch s("command-help");
    const std::string help = apptest::run("play --help", s.dir).out;
    EXPECT_THAT(help, HasSubstr("--seed N"));
    EXPECT_THAT(help, HasSubstr("(default: 1)"));
    EXPECT_THAT(help, HasSubstr("--threads N"));
    EXPECT_THAT(help, HasSubstr("Exit status: 0"));
    // The match is case-sensitive and covers the whole help, so none of these words may appear in
    // an option's description either.
    for (const char* noise : {"FLOAT", "UINT", "INT in [", "{false}", ":SECONDS", "TEXT"}) EXPECT_THAT(help, ::testing::Not(HasSubstr(noise))) << noise;
}

TEST(Suggest, TheNearestNameIfNearEnoughAndOnlyIfUnambiguous) {
    const std::vector<std::string> commands = {"play", "view", "check", "batch", "report"};
    struct Case {
        const char* typed;
        const char* meant;  // empty: no suggestion
    };
    // Swapped letters, a missing letter and a different case all lead to a suggestion. 'play'
    // typed correctly gives none, as there is nothing to correct, and 'xyz' is too far from all
    // five.
    for (const Case& c : {Case{"plya", "play"}, Case{"veiw", "view"}, Case{"chek", "check"}, Case{"Play", "play"},
                          Case{"xyz", ""}, Case{"play", ""}, Case{"reprot", "report"}}) {
        SCOPED_TRACE(c.typed);
        const auto got = app::nearestName(c.typed, commands);
        // value_or turns a missing suggestion into an empty string, so both outcomes fit one
        // comparison.
        EXPECT_EQ(got.value_or(""), c.meant);
    }
    EXPECT_EQ(app::nearestName("arena", {"AdTest", "Arena", "GamePlay"}).value_or(""), "Arena") << "case counts for little";
}

}  // namespace
}  // namespace vm
