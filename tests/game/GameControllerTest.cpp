// The gameplay scene controller: the environment set-up (and its re-run after an environment
// change), the character choice with the video-unlock mark, spawning and clearing characters, and
// the glow of characters from video-unlocked templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ads/AdManager.h"
#include "game/CharacterSpecs.h"
#include "game/GameUIController.h"
#include "game/GameController.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/Content.h"
#include "platform/data/EngineSetup.h"
#include "platform/kit/PlayerController.h"
#include "platform/ui/Button.h"
#include "GameSceneTestWorld.h"

namespace vm {
namespace {

using testing::GameSceneTest;

// Indexed by environment number: 0 Landscape, 1 City, 2 Forest. The x values match the root
// positions that ControllerScene works out as (i - 1) * 200, which gives -200, 0 and 200.
const std::array<Vec3, 3> kStarts{Vec3{-200, 0, 5}, Vec3{0, 1, -40}, Vec3{200, 0.5f, 12}};
// Degrees about the y axis, different for each environment, so that playerAt also fails when the
// player keeps another environment's heading.
const std::array<float, 3> kStartYaw{0.f, 90.f, 210.f};

/// The gameplay scene as the controller sees it: three environment roots side by side, each with a
/// "PlayerPosition", the player rig, two animals (inactive) and the animal-tab message.
struct ControllerScene {
    // The engine owns all the objects below and these pointers only borrow them, so none may be
    // used after its object or the engine is destroyed.
    GameController* controller = nullptr;
    std::array<SceneObject*, 3> roots{};
    SceneObject* player = nullptr;
    std::vector<SceneObject*> animals;
    SceneObject* message = nullptr;
    SceneObject* soldier = nullptr;  // a character template

    explicit ControllerScene(Engine& e) {
        // The order fixes each root's index, which must equal the Constants::envSelected value
        // that picks it.
        const char* names[] = {"Landscape", "City", "Forest"};
        for (int i = 0; i < 3; ++i) {
            roots[size_t(i)] = &e.create(names[i]);
            roots[size_t(i)]->node().setPosition(Vec3{float(i - 1) * 200.f, 0, 0});
            SceneObject& start = e.create("PlayerPosition", &roots[size_t(i)]->node());
            start.node().setPosition(kStarts[size_t(i)]);
            start.node().setEulerAngles(Vec3{0, kStartYaw[size_t(i)], 0});
        }
        player = &e.create("Player");
        player->add<PlayerController>();
        for (const char* n : {"Deer", "Bear"}) {
            animals.push_back(&e.create(n));
            // Inactive from the start, so that an animal found active later can only have been
            // switched on by the set-up.
            animals.back()->setActive(false);
        }
        message = &e.create("AnimalTabMessage");
        soldier = &e.createTemplate("Soldier");
        soldier->add<CharacterSpecs>();

        SceneObject& obj = e.create("GameController");
        // The fields are filled in after the component is added. That is early enough because the
        // environment set-up waits for the first tick, which also lets a test choose
        // Constants::envSelected after building this scene.
        controller = obj.add<GameController>();
        controller->fpsPlayer = player->get<PlayerController>();
        // Same order as roots, since the controller picks the environment by its position in this
        // list.
        for (SceneObject* r : roots) controller->envirnoments.emplace_back(r);
        for (SceneObject* a : animals) controller->Animals.emplace_back(a);
        controller->msgForAnimalTab = message;
        controller->objectToInstantiate = soldier;
    }

    // Index of the single active root, -1 when none is active and -2 when several are. Both
    // negative values differ from every environment number, so one comparison checks that the
    // right root is on and the others are off.
    int activeRoot() const {
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (roots[size_t(i)]->activeSelf()) {
                if (found >= 0) return -2;  // more than one
                found = i;
            }
        return found;
    }
    // Compares the player with the start marker under the given root. The search begins at that
    // root because all three markers share one name. The small tolerances absorb rounding from the
    // transform and angle conversions.
    bool playerAt(int env) const {
        const Placement& start = *roots[size_t(env)]->node().find("PlayerPosition");
        return distance(player->node().position(), start.position()) < 1e-4f &&
               angleDeg(player->node().rotation(), start.rotation()) < 0.01f;
    }
    // True only when every animal is active. A false result means at least one is inactive, not
    // that all of them are.
    bool animalsActive() const {
        for (SceneObject* a : animals)
            if (!a->activeSelf()) return false;
        return true;
    }
};

// The GameSceneWorld base is built anew for each test and resets the run state and event handlers
// before and after it, so tests do not see each other's choices.
struct GameControllerTest : GameSceneTest {};

TEST_F(GameControllerTest, SetUpActivatesTheSelectedEnvironmentPlacesThePlayerAndReportsTheMode) {
    struct Case {
        int env;
        const char* mode;
    };
    for (Case c : {Case{0, "landscape"}, Case{1, "city"}, Case{2, "forest"}}) {
        SCOPED_TRACE(c.mode);
        // Besides the engine, this gives each case an empty event log, so the exact comparison
        // below sees one level_start and nothing left from the case before.
        testing::GameSceneWorld world;  // each case gets its own engine
        world.addAnalyticsFacade();
        ControllerScene s(world.engine);
        // Must come after the world is built, because the world's constructor resets the run
        // state, and before the tick that runs the set-up.
        Constants::envSelected = c.env;
        world.engine.tick();

        EXPECT_EQ(s.activeRoot(), c.env);
        EXPECT_TRUE(s.playerAt(c.env));
        EXPECT_EQ(world.modeEvents(), (std::vector<std::pair<std::string, std::string>>{{"level_start", c.mode}}));
        // Only the forest, environment 2, has animals. Elsewhere the message takes their place, so
        // the two conditions are opposites.
        EXPECT_EQ(s.animalsActive(), c.env == 2);
        EXPECT_EQ(s.message->activeSelf(), c.env != 2);
        EXPECT_EQ(GameController::instance.get(), s.controller);
    }
}

TEST_F(GameControllerTest, SetUpAgainAfterAnEnvironmentChangeMovesToTheNewEnvironment) {
    addAnalyticsFacade();
    ControllerScene s(engine);
    Constants::envSelected = 2;
    engine.tick();
    ASSERT_TRUE(s.animalsActive());
    ASSERT_FALSE(s.message->activeSelf());

    Constants::envSelected = 1;
    // Called directly, so the results are checked without another tick.
    s.controller->SetUpEnvironment();
    EXPECT_FALSE(s.roots[2]->activeSelf());
    EXPECT_EQ(s.activeRoot(), 1);
    EXPECT_TRUE(s.playerAt(1));
    // The log keeps growing across set-ups: the forest entry comes from the first tick and the
    // city entry from the direct call.
    EXPECT_EQ(modeEvents(), (std::vector<std::pair<std::string, std::string>>{{"level_start", "forest"},
                                                                              {"level_start", "city"}}));
    EXPECT_TRUE(s.animalsActive());  // never put away by the set-up
    EXPECT_TRUE(s.message->activeSelf());
}

TEST_F(GameControllerTest, SetUpGoesOnWithoutAnalyticsFacade) {
    ControllerScene s(engine);  // no FireBaseManager in this scene
    Constants::envSelected = 0;
    engine.tick();
    EXPECT_EQ(s.activeRoot(), 0);
    EXPECT_TRUE(s.playerAt(0));
    // The analytics simulator is still registered as a service here. The log stays empty because
    // the facade that reports to it is absent.
    EXPECT_TRUE(analytics->events().empty());
    EXPECT_TRUE(s.message->activeSelf());
}

TEST_F(GameControllerTest, CharacterChoiceMarksTheChosenTemplateWhenUnlockedByVideo) {
    ControllerScene s(engine);
    // The test speaks only to this hub, so each change in the controller below shows that it is
    // subscribed to EventManager::createClone.
    engine.create("EventManager").add<EventManager>();
    engine.tick();
    SceneObject& alien = engine.createTemplate("Alien");
    CharacterSpecs* alienSpecs = alien.add<CharacterSpecs>();
    SceneObject& crate = engine.createTemplate("Crate");  // no record
    CharacterSpecs* soldierSpecs = s.soldier->get<CharacterSpecs>();
    EventManager* hub = engine.findFirst<EventManager>();

    // Unlocked by video: the chosen template is marked.
    Constants::isCharacterUnlockOnVideo = true;
    hub->CreateCloneByWeapon(&alien);
    EXPECT_TRUE(alienSpecs->isUnlockOnVideo);
    EXPECT_EQ(s.controller->objectToInstantiate.get(), &alien);

    // Unlocked by video but the chosen template has no record: the previous template's is cleared.
    hub->CreateCloneByWeapon(&crate);
    // The video flag is still true at this point, so it is the missing record on the crate, not
    // the flag, that leads to the clearing.
    EXPECT_FALSE(alienSpecs->isUnlockOnVideo);
    EXPECT_EQ(s.controller->objectToInstantiate.get(), &crate);

    // An ordinary choice clears the mark of the chosen template.
    soldierSpecs->isUnlockOnVideo = true;
    // The soldier was marked by hand and the current template is the crate, so the mark can only
    // go away if the chosen template's own record is cleared.
    Constants::isCharacterUnlockOnVideo = false;
    hub->CreateCloneByWeapon(s.soldier);
    EXPECT_FALSE(soldierSpecs->isUnlockOnVideo);
    EXPECT_EQ(s.controller->objectToInstantiate.get(), s.soldier);

    // A disabled controller hears no choice.
    s.controller->setEnabled(false);
    hub->CreateCloneByWeapon(&alien);
    EXPECT_EQ(s.controller->objectToInstantiate.get(), s.soldier);
    s.controller->setEnabled(true);
    // Disabling must have removed the earlier handler: had it stayed, enabling again would make
    // the count 2.
    EXPECT_EQ(EventManager::createClone.handlerCount(), 1u);
}

TEST_F(GameControllerTest, SpawnedCharactersAreChildrenOfTheControllerUntilCleared) {
    ControllerScene s(engine);
    engine.tick();
    // Given straight to the revival gun's spawn call, which uses its argument and not
    // objectToInstantiate. It has no CharacterSpecs, so spawning does not depend on that record.
    SceneObject& fallen = engine.createTemplate("Zombie");

    // Before any choice: the template the scene set.
    const std::array<Vec3, 2> points{Vec3{3, 0, 4}, Vec3{-7, 0.25f, 9}};
    for (Vec3 p : points) s.controller->InstantiaeObject(p);
    s.controller->InstantiaeObjectByRevivalGun(Vec3{1, 0, -2}, &fallen);
    Placement& parent = s.controller->node();
    ASSERT_EQ(parent.childCount(), 3u);
    // Children keep their spawn order, so child i belongs to points[i]. The controller sits at its
    // default placement, so its own transform does not shift the positions.
    for (size_t i = 0; i < 2; ++i) {
        const SceneObject& c = parent.child(i)->object();
        EXPECT_EQ(c.name(), "Soldier");
        EXPECT_EQ(c.node().position(), points[i]);
        EXPECT_EQ(c.node().rotation(), Quat::identity());
        EXPECT_TRUE(c.activeInHierarchy());
    }
    EXPECT_EQ(parent.child(2)->object().name(), "Zombie");
    EXPECT_EQ(parent.child(2)->object().node().position(), (Vec3{1, 0, -2}));

    s.controller->DestroyAllSpawnedCharacters();
    // The count is taken after a tick, giving the destruction a frame to take effect.
    engine.tick();
    EXPECT_EQ(parent.childCount(), 0u);
    // The Soldier template still exists here, so this also relies on find not returning templates.
    EXPECT_FALSE(engine.find("Soldier"));
}

TEST_F(GameControllerTest, SpawnUsesTheCurrentControllersTemplateAndNothingWithoutOne) {
    ControllerScene s(engine);
    engine.tick();
    // Cleared after the first tick to cover a missing current template. The revival call below
    // covers a null argument, and both must return without spawning.
    s.controller->objectToInstantiate = nullptr;
    s.controller->InstantiaeObject(Vec3{});
    s.controller->InstantiaeObjectByRevivalGun(Vec3{}, nullptr);
    EXPECT_EQ(s.controller->node().childCount(), 0u);
}

/// A character template with a glow child (inactive, as the scene stores it).
SceneObject& glowingTemplate(Engine& e, const char* name, bool unlockedOnVideo) {
    SceneObject& t = e.createTemplate(name);
    SceneObject& glow = e.create("Glow", &t.node());
    glow.setActive(false);
    CharacterSpecs* specs = t.add<CharacterSpecs>();
    // Refers to the template's own child. A spawned copy has to light its own glow instead, which
    // the eight-second test checks by looking at both.
    specs->glowParticles = &glow;
    specs->isUnlockOnVideo = unlockedOnVideo;
    return t;
}

TEST_F(GameControllerTest, VideoUnlockedCharactersGlowForEightSeconds) {
    ControllerScene s(engine);
    engine.create("EventManager").add<EventManager>();
    engine.tick();
    // Created unmarked, so the glow can only come from the mark that the choice through the hub
    // puts on the template before the spawn copies it.
    SceneObject& alien = glowingTemplate(engine, "Alien", false);
    Constants::isCharacterUnlockOnVideo = true;  // just unlocked by video
    engine.findFirst<EventManager>()->CreateCloneByWeapon(&alien);
    s.controller->InstantiaeObject(Vec3{2, 0, 2});
    SceneObject* glow = s.controller->node().child(0)->object().findChild("Glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->activeSelf());  // until the character's first frame
    engine.tick();
    EXPECT_TRUE(glow->activeSelf());
    // Together with the 0.2 s step below this brackets the limit: still lit at about 7.9 s, dark
    // by about 8.1 s. runGameSeconds stops on the first tick at or past its target, so the margins
    // must be wider than a frame's overshoot.
    runGameSeconds(7.9);
    EXPECT_TRUE(glow->activeSelf());
    runGameSeconds(0.2);
    EXPECT_FALSE(glow->activeSelf());
    EXPECT_FALSE(alien.findChild("Glow")->activeSelf());  // the template's own glow is untouched
}

TEST_F(GameControllerTest, OrdinaryCharactersNeverGlowButTheGlowIsStillPutAwayAfterEightSeconds) {
    ControllerScene s(engine);
    engine.tick();
    // Set directly instead of through the hub, so no choice handling touches the template's mark.
    s.controller->objectToInstantiate = &glowingTemplate(engine, "Robot", false);
    s.controller->InstantiaeObject(Vec3{});
    engine.tick();
    SceneObject* glow = s.controller->node().child(0)->object().findChild("Glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->activeSelf());
    glow->setActive(true);  // something else lights it
    // The hiding call is scheduled whether or not the character was marked, so even a glow lit
    // from outside is dark after 8 s.
    runGameSeconds(8.1);
    EXPECT_FALSE(glow->activeSelf());

    // No glow at all: the delayed call runs and finds nothing to hide.
    SceneObject& plain = engine.createTemplate("Plain");
    // Marked, but glowParticles is left unset, so both the lighting and the later hiding have to
    // cope with a missing glow.
    plain.add<CharacterSpecs>()->isUnlockOnVideo = true;
    s.controller->objectToInstantiate = &plain;
    s.controller->InstantiaeObject(Vec3{});
    engine.tick();
    // Child 0 is still the robot spawned earlier in this test.
    CharacterSpecs* specs = s.controller->node().child(1)->object().get<CharacterSpecs>();
    EXPECT_TRUE(specs->isCallPending("hideParticles"));
    runGameSeconds(8.1);
    EXPECT_FALSE(specs->isCallPending("hideParticles"));
}

TEST_F(GameControllerTest, InstanceFollowsTheControllersLife) {
    {
        ControllerScene s(engine);
        // Checked before any tick: the instance is set as soon as the component is added.
        EXPECT_EQ(GameController::instance.get(), s.controller);
        // From here s.controller dangles, so the remaining checks use only static members.
        engine.destroyImmediate(s.controller->object());
    }
    EXPECT_FALSE(GameController::instance);
    const TypeInfo& t = GameController::staticType();
    std::vector<std::string> names;
    for (const FieldInfo* f : t.allFields()) names.push_back(f->name);
    // Pins both the names and the order of the registered fields, with their spelling as it
    // stands. Renaming, adding or moving a field fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"fpsPlayer", "playerComponents", "carTarget", "carCameraControl",
                                               "Animals", "msgForAnimalTab", "objectToInstantiate", "envirnoments",
                                               "isPlayerActive"}));
}

TEST(GamePlayContent, EachEnvironmentOfTheShippedSceneIsSetUp) {
    struct Case {
        int env;
        const char* root;
        const char* mode;
    };
    // Read once and shared by the three cases; it is const, so no case can change it for the next.
    const auto content = testing::shippedGamePlayContent();
    const char* roots[] = {"Landscape", "City", "Forest"};
    for (Case c : {Case{0, "Landscape", "landscape"}, Case{1, "City", "city"}, Case{2, "Forest", "forest"}}) {
        SCOPED_TRACE(c.mode);
        testing::GameSceneWorld w;
        runEngineSetups(w.engine);  // the run's own services, its analytics simulator among them
        // The world's constructor registered its own simulator, but modeEvents must read the one
        // now in service, so the pointer is taken again. The cast gives null if the service is not
        // a simulator.
        w.analytics = dynamic_cast<AnalyticsSimulator*>(w.engine.service<AnalyticsSdk>());
        ASSERT_NE(w.analytics, nullptr);
        data::installContent(w.engine, content);
        Constants::envSelected = c.env;
        w.engine.loadSceneNow("GamePlay");
        w.engine.tick();

        // find skips inactive objects, so finding a root means it is active. The std::string makes
        // this compare the text and not the two pointers.
        for (const char* r : roots) EXPECT_EQ(w.engine.find(r) != nullptr, r == std::string(c.root)) << r;
        const SceneObject* player = w.engine.find("Player");
        const SceneObject* root = w.engine.find(c.root);
        ASSERT_TRUE(player && root);
        const SceneObject* start = root->findChild("PlayerPosition");
        ASSERT_NE(start, nullptr);
        EXPECT_LT(distance(player->node().position(), start->node().position()), 1e-3f);
        ASSERT_FALSE(w.modeEvents().empty());
        // Only the first event is compared, which leaves room for others logged while the full
        // scene starts.
        EXPECT_EQ(w.modeEvents().front(), (std::pair<std::string, std::string>{"level_start", c.mode}));
        EXPECT_EQ(w.engine.find("Deer") != nullptr, c.env == 2);
        EXPECT_EQ(w.engine.find("AnimalTabMessage") != nullptr, c.env != 2);
        ASSERT_TRUE(GameController::instance && GameUIController::instance);
        // The test itself never creates the ad facade, so it has to come from loading the scene.
        EXPECT_TRUE(AdManager::Instance);

        // Every character of the window spawns under the controller.
        for (const char* character : {"Ranger", "Raider", "Mutant"}) {
            ASSERT_NE(w.engine.find("Canvas"), nullptr);
            // findChild takes a path and also reaches inactive objects, so the button is found
            // even while its window is closed.
            SceneObject* button = w.engine.find("Canvas")->findChild(std::string("CharacterWindow/") + character);
            ASSERT_NE(button, nullptr) << character;
            // Runs the actions stored with the button in the content, which must make that
            // character the current template before the spawn on the next line.
            button->get<Button>()->runClickActions();
            GameController::instance->InstantiaeObject(Vec3{2, 0, -30});  // where a spawn gun's shot hits the ground
        }
        const Placement& spawned = GameController::instance->node();
        ASSERT_EQ(spawned.childCount(), 3u);
        // The last button clicked gives the last child. Had the clicks not changed the template,
        // this would be another character.
        EXPECT_EQ(spawned.child(2)->object().name(), "Mutant");
    }
}

}  // namespace
}  // namespace vm
