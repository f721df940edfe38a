// Pictures asked for on the command line (--map, --screenshot) go to a relative path inside the
// output folder, subfolders made as needed; a path that would lead out of it is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CommandTestSupport.h"
#include "app/OutputPath.h"

namespace vm {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// pictureInOutputProblem answers with an empty string for an acceptable path and with the reason
// otherwise. It is called here without a run, but on folders that really exist, because a symbolic
// link cannot be told from the text of a path.
TEST(PicturePath, InsideTheOutputFolderOnly) {
    apptest::Scratch s("picture-path");
    const fs::path out = s.dir / "out";
    fs::create_directories(out / "real");
    fs::create_directories(s.dir / "elsewhere");
    fs::create_directory_symlink(s.dir / "elsewhere", out / "link");
    // "real/x.png" passes through a folder that exists and "new/folder/x.png" through folders not
    // made yet; neither counts as a problem.
    for (const char* good : {"map.png", "maps/run.v2.png", "a/b/c-d_e.png", "real/x.png", "new/folder/x.png"})
        EXPECT_EQ(app::pictureInOutputProblem(out, good), "") << good;
    // "maps/../../x.png" goes down one folder and up two, so it ends beside the output folder
    // although it begins inside it.
    struct Case {
        const char* path;
        const char* says;
    } bad[] = {
        {"../x.png", "leaves the --out folder"},
        {"maps/../../x.png", "leaves the --out folder"},
        {"/tmp/x.png", "is an absolute path"},
        {"link/x.png", "link is a symbolic link in the --out folder"},
        {"x.jpg", "expected a path ending in .png"},
        {"maps/", "expected a path ending in .png"},
        {"", "expected a path ending in .png"},
        {".png", "expected a path ending in .png"},
        {"a//b.png", "expected a path ending in .png"},
        {"./x.png", "expected a path ending in .png"},
        {"a b.png", "expected a path ending in .png"},
        {"a\\..\\x.png", "expected a path ending in .png"},
    };
    for (const Case& c : bad) EXPECT_THAT(app::pictureInOutputProblem(out, c.path), HasSubstr(c.says)) << c.path;
}

TEST(PicturePath, TheMapGoesIntoASubfolderAndAPathOutIsRefusedBeforeTheRun) {
    apptest::Scratch s("picture-map");
    // The runs below share one --out folder, so what the accepted run writes is still there when
    // the refused ones start.
    const std::string run = "play --content " + apptest::kContent + " --scene Arena --seconds 1 --prefs " +
                            (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string();
    const apptest::Result r = apptest::run(run + " --map maps/arena.v2.png", s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = apptest::slurp(s.dir / "out" / "maps" / "arena.v2.png");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(nlohmann::json::parse(apptest::slurp(s.dir / "out" / "summary.json"))["map"]["file"], "maps/arena.v2.png");

    fs::create_directories(s.dir / "elsewhere");
    // The link can be made only after the accepted run, which creates the out folder that holds
    // it.
    fs::create_directory_symlink(s.dir / "elsewhere", s.dir / "out" / "link");
    for (const char* bad : {"../arena.png", "link/arena.png"}) {
        SCOPED_TRACE(bad);
        // The accepted run's log.txt would otherwise still be found below and hide whether the
        // refused run wrote one. In the second round the file is already gone, which fs::remove
        // does not treat as an error.
        fs::remove(s.dir / "out" / "log.txt");
        const apptest::Result refused = apptest::run(run + " --map " + bad, s.dir);
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr(std::string("vellomark: --map ") + bad + ": "));
        EXPECT_FALSE(fs::exists(s.dir / "out" / "log.txt"));  // nothing ran
        EXPECT_TRUE(fs::is_empty(s.dir / "elsewhere"));
        // This is where "../arena.png" would land, seen from the out folder.
        EXPECT_FALSE(fs::exists(s.dir / "arena.png"));
    }
}

}  // namespace
}  // namespace vm
