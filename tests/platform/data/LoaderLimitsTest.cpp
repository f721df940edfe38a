// The loader's limits on hostile or mistaken content: a spawner handed a scene object instead of a
// template, more objects than a scene may hold, files too large to read, numbers outside a field's
// range; each refused with one line, and large inputs parsed in time proportional to their size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/data/Content.h"
#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"

using namespace vm;
using namespace vm::data;
using ::testing::HasSubstr;

namespace {

/// Loads one scene "S" (with the resources file `resources`) and returns the error line, or "" when accepted.
std::string refusal(const std::string& scene, const std::string& resources = R"({"templates": [{"name": "Ranger"}]})") {
    // All four reader calls stay inside the try because a refusal may come from any of them.
    // Exceptions of other types are not caught, so they fail the calling test instead of passing
    // for a refusal.
    try {
        ContentReader r;
        // The build list names "S", the scene that is handed over two lines below; callers must
        // therefore keep `"scene": "S"` in their text.
        r.readBuild(R"({"scenes": ["S"]})", "build.json");
        r.readResources(resources, "resources/r.json");
        r.readScene(scene, "scenes/S.json");
        r.finish();
        // An empty string stands for acceptance, so a caller checks for success with
        // `EXPECT_EQ(refusal(...), "")`, and a failed check prints the error line that came
        // instead.
        return "";
    } catch (const DataError& e) {
        return e.what();
    }
}

// A scene object can reach a spawner by two routes: as the argument of a button's onClick binding
// and as a field of the spawning component. One route is spoiled at a time while the other holds a
// valid template, so the error line shows which check fired.
TEST(LoaderLimits, SpawnersMustBeHandedATemplateNotASceneObject) {
    // The character buttons hand the scene controller what it copies under itself at each shot; a
    // scene object there (the controller's own root) would be copied into its own subtree.
    const std::string button = R"({"name": "Pick", "components": [{"type": "Button", "fields": {"onClick": [
        {"target": {"object": "EventManager", "component": "EventManager"}, "method": "CreateCloneByWeapon",
         "argument": %s}]}}]})";
    // The two placeholders are filled from left to right: the first takes the field's value, the
    // second the whole button object.
    const std::string scene = R"({"scene": "S", "objects": [
        {"name": "EventManager", "components": [{"type": "EventManager"}]},
        {"name": "GameController", "components": [{"type": "GameController", "fields": {"objectToInstantiate": %s}}]},
        %s]})";
    // `find` returns the first remaining "%s", so the order of the replacements matters. The
    // button's own placeholder is filled before the button goes into the scene, and the field is
    // filled before the button is appended. A `pick` or `field` that itself held "%s" would upset
    // this.
    auto build = [&](const std::string& pick, const std::string& field) {
        std::string b = button;
        b.replace(b.find("%s"), 2, pick);
        std::string s = scene;
        s.replace(s.find("%s"), 2, field);
        s.replace(s.find("%s"), 2, b);
        return s;
    };
    EXPECT_EQ(refusal(build(R"({"template": "Ranger"})", R"({"template": "Ranger"})")), "");
    // A null field is accepted: it names no object, so there is nothing of the wrong kind to copy.
    EXPECT_EQ(refusal(build(R"({"template": "Ranger"})", "null")), "");
    // GameController does exist in this scene, so the refusal is about the kind of thing named and
    // not about an unknown name. The line also gives the position in the list, `onClick[0]`.
    EXPECT_EQ(refusal(build(R"({"object": "GameController"})", R"({"template": "Ranger"})")),
              "scenes/S.json: object 'Pick': Button.onClick[0].argument: EventManager.CreateCloneByWeapon makes copies "
              "of it: name a template ({\"template\": \"Name\"}), not the object 'GameController'");
    EXPECT_THAT(refusal(build(R"({"template": "Ranger"})", R"({"object": "Pick"})")),
                HasSubstr("object 'GameController': GameController.objectToInstantiate: GameController makes copies of "
                          "it: name a template ({\"template\": \"Name\"}), not the object 'Pick'"));
}

TEST(LoaderLimits, FilesOverTheSizeLimitAreRefusedBeforeTheyAreRead) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of one another's folder.
    const fs::path dir = fs::temp_directory_path() / ("vm-limits-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path big = dir / "big.json";
    { std::ofstream(big) << "[null"; }
    // One byte past the limit is the smallest size that must be refused. The content is
    // deliberately broken as well, an unclosed "[null" followed by a hole of zero bytes, so
    // reading and parsing it would give a different error from the size line expected below.
    fs::resize_file(big, kMaxDataFileBytes + 1);  // sparse: nothing to write
    try {
        readJsonFile(big, "scenes/Big.json");
        ADD_FAILURE() << "accepted";
    } catch (const DataError& e) {
        // Both figures print as 32.0 MB because a single extra byte disappears in rounding to one
        // decimal.
        EXPECT_EQ(std::string(e.what()), "scenes/Big.json: is 32.0 MB; a data file may hold at most 32.0 MB");
    }
    fs::remove_all(dir);
    // The same bound holds for text handed over in memory (the fuzz target, tests).
    const std::string text = "[" + std::string(kMaxDataFileBytes, ' ') + "]";
    // The brackets come on top of the padding, so the text is two bytes over the limit. It is
    // valid JSON, an empty array, which leaves its size as the reason for the refusal.
    EXPECT_THROW(parseJson(text, "x.json"), DataError);
    // A megabyte of blanks is still accepted, so it is the size limit that refuses the longer text
    // and not the padding as such.
    EXPECT_NO_THROW(parseJson("[" + std::string(1 << 20, ' ') + "]", "x.json"));
}

TEST(LoaderLimits, ParseErrorsOfEveryKindNameTheirLineAndColumn) {
    // The column is that of the last character of the offending token, counted from 1. In ` "b":
    // 1e999}` the number fills columns 7 to 11, hence 2:11; in ` "a": 2}` the repeated key ends at
    // column 4.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"{\"a\": 1,\n \"b\": 1e999}", "x.json:2:11: number overflow parsing '1e999'"},
        {"{\"a\": 1,\n \"a\": 2}", "x.json:2:4: duplicate key 'a'"},
        {"[1,\n 2,,]", "x.json:2:4: syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseJson(c.text, "x.json");
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()), c.line);
        }
    }
    // Values land where they belong however many siblings they have.
    nlohmann::json j = parseJson(R"({"a": [1, {"b": [true, null]}, "s"], "c": {"d": -2, "e": 18446744073709551615}})", "x.json");
    // The largest unsigned 64-bit number has to come back digit for digit; passing through a
    // double would round it.
    EXPECT_EQ(j.dump(), R"({"a":[1,{"b":[true,null]},"s"],"c":{"d":-2,"e":18446744073709551615}})");
}

TEST(LoaderLimits, AScenesObjectsAreCountedWithOrWithoutInstances) {
    // Builds `plain` + 1 objects, since the closing one is added after the loop. That last object
    // also ends the list without a trailing comma.
    auto scene = [](size_t plain, bool withInstance) {
        std::string s = R"({"scene": "S", "objects": [)";
        for (size_t i = 0; i < plain; ++i) s += R"({"name": "o"},)";
        s += withInstance ? R"({"instance": "Ranger"}]})" : R"({"name": "last"}]})";
        return s;
    };
    // 99,999 plain objects and the closing one make exactly 100,000, which is still allowed.
    EXPECT_EQ(refusal(scene(kMaxSceneObjects - 1, false)), "");
    // With 100,001 objects the first one too many has index 100000, because the list is counted
    // from 0.
    EXPECT_THAT(refusal(scene(kMaxSceneObjects, false)), HasSubstr("scenes/S.json: object 100000: the file holds more than 100000 objects"));
    EXPECT_THAT(refusal(scene(kMaxSceneObjects, true)), HasSubstr("more than 100000 objects"));
    std::string children = R"({"templates": [{"name": "Ranger", "children": [)";
    // The template's root counts as an object too. With 100,000 children the total is 100,001, so
    // the limit is passed at the last child, index 99999.
    for (size_t i = 0; i < kMaxSceneObjects; ++i) children += std::string(i ? "," : "") + R"({"name": "c"})";
    EXPECT_THAT(refusal(scene(1, false), children + "]}]}"), HasSubstr("resources/r.json: template 'Ranger', child 99999: the file holds more than 100000 objects"));
}

TEST(LoaderLimits, NumbersOutsideAFieldsRangeAreRefusedWithTheRange) {
    // Wraps one component on an object "A", which is why the expected lines below begin with
    // "object 'A'". `fields` is pasted in as raw JSON.
    auto one = [](const std::string& type, const std::string& fields) {
        return R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": ")" + type + R"(", "fields": )" + fields +
               "}]}]}";
    };
    // The wording of a range tells whether its lower end belongs to it: "from 1 to 3" includes 1,
    // while "above 0 up to 3600" leaves out 0. That is why a fireRate of 0 is refused although a
    // hitPoints of 0 lies in range.
    const struct {
        std::string scene, line;
    } cases[] = {
        {one("AI", R"({"firstWaypoint": -2147483648})"),
         "scenes/S.json: object 'A': AI.firstWaypoint: -2147483648 is out of range (allowed: from 1 to 100)"},
        {one("AI", R"({"factionNum": 4})"), "scenes/S.json: object 'A': AI.factionNum: 4 is out of range (allowed: from 1 to 3)"},
        {one("NpcGun", R"({"fireRate": 0})"), "scenes/S.json: object 'A': NpcGun.fireRate: 0 is out of range (allowed: above 0 up to 3600)"},
        {one("SphereCollider", R"({"radius": -0.5})"),
         "scenes/S.json: object 'A': SphereCollider.radius: -0.5 is out of range (allowed: above 0 up to 1000)"},
        {one("BoxCollider", R"({"size": [1, 0, 1]})"),
         "scenes/S.json: object 'A': BoxCollider.size: 0 is out of range (allowed: above 0)"},
        {one("AudioSource", R"({"volume": 1.5})"),
         "scenes/S.json: object 'A': AudioSource.volume: 1.5 is out of range (allowed: from 0 to 1)"},
        {one("ClipPlayer", R"({"clips": ["a", "b"], "clipLengths": [1, -0.25]})"),
         "scenes/S.json: object 'A': ClipPlayer.clipLengths[1]: -0.25 is out of range (allowed: from 0 to 86400)"},
        {one("Camera", R"({"fieldOfView": 180.5})"),
         "scenes/S.json: object 'A': Camera.fieldOfView: 180.5 is out of range (allowed: above 0 up to 180)"},
        {R"({"scene": "S", "objects": [{"name": "B", "instance": "Ball", "override": {"SphereCollider": {"radius": 0}}}]})",
         "scenes/S.json: object 'B': SphereCollider.radius: 0 is out of range (allowed: above 0 up to 1000)"},
        // Numbers that once went through unchecked and made the game count "-5", "-6", ..., start dead,
        // overfill a bar, outrun every clock, walk to a thousandth waypoint or repeat without end.
        {one("BossFightController", R"({"delayCount": -5})"),
         "scenes/S.json: object 'A': BossFightController.delayCount: -5 is out of range (allowed: from 0 to 60)"},
        {one("DamageReceiver", R"({"hitPoints": -120})"),
         "scenes/S.json: object 'A': DamageReceiver.hitPoints: -120 is out of range (allowed: from 0 to 1000000)"},
        {one("Image", R"({"fillAmount": 2})"), "scenes/S.json: object 'A': Image.fillAmount: 2 is out of range (allowed: from 0 to 1)"},
        {one("VehicleController", R"({"maxSpeed": 3e38})"),
         "scenes/S.json: object 'A': VehicleController.maxSpeed: 3e+38 is out of range (allowed: from 0 to 200)"},
        {one("AI", R"({"firstWaypoint": 1000})"),
         "scenes/S.json: object 'A': AI.firstWaypoint: 1000 is out of range (allowed: from 1 to 100)"},
        {one("WeaponUnit", R"({"bulletsPerClip": 2000000})"),
         "scenes/S.json: object 'A': WeaponUnit.bulletsPerClip: 2000000 is out of range (allowed: from 0 to 1000000)"},
        {one("LoadingManager", R"({"timeLoading": 0})"),
         "scenes/S.json: object 'A': LoadingManager.timeLoading: 0 is out of range (allowed: above 0 up to 3600)"},
        {one("AI", R"({"eyeHeight": -1.6})"), "scenes/S.json: object 'A': AI.eyeHeight: -1.6 is out of range (allowed: from 0 to 10)"},
        {one("CheckInFrontOfPlayer", R"({"portalShow_interval": 0.000001})"),
         "scenes/S.json: object 'A': CheckInFrontOfPlayer.portalShow_interval: 1e-06 is out of range (allowed: from 0.1 to 86400)"},
    };
    // The case with an instance overrides the SphereCollider of "Ball", so that template must
    // exist and carry the component; otherwise the refusal would be about the name and not the
    // radius.
    const std::string ball = R"({"templates": [{"name": "Ranger"}, {"name": "Ball", "components": [{"type": "SphereCollider"}]}]})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        EXPECT_EQ(refusal(c.scene, ball), c.line);
    }
    // The ends of a range are allowed.
    EXPECT_EQ(refusal(one("AI", R"({"factionNum": 3, "firstWaypoint": 1, "tauntChance": 0})"), ball), "");
    // 180 is the included upper end of "above 0 up to 180"; 180.5 was refused above.
    EXPECT_EQ(refusal(one("Camera", R"({"fieldOfView": 180})"), ball), "");
}

}  // namespace
