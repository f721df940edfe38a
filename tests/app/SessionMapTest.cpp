// The session map: the kit's journal of shots, deaths and spawns; which scene and environment the
// map shows; the picture itself (size, colours at known places, the same bytes for the same run);
// and `vellomark play --map`.
#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CommandTestSupport.h"
#include "app/SessionMap.h"
#include "game/GameController.h"
#include "npc/NpcTestWorld.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/npc/NpcSpawnSource.h"
#include "platform/ui/Slider.h"
#include "tools/BossFightController.h"
#include "tools/ObjectPickAble.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using app::MapColor;
using app::SessionMap;
using npctest::NpcWorld;
using ::testing::HasSubstr;

using apptest::Scratch;
using apptest::slurp;

/// A PNG read back, for looking at its pixels.
struct Picture {
    // Owned by this object: the constructor loads it and the destructor releases it. Cairo hands
    // back a surface even when the file cannot be read, with the error in its status, so ok() has
    // to be asked before any pixel is looked at.
    cairo_surface_t* surface = nullptr;
    explicit Picture(const fs::path& file) : surface(cairo_image_surface_create_from_png(file.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // Reads one pixel as a native-endian 32-bit word with red in bits 16 to 23, green in 8 to 15
    // and blue in 0 to 7; the top byte is ignored. For example 0xff8000ff gives about (0.50, 0,
    // 1). Rows are found by the stride, which may be larger than four times the width. There is no
    // range check, so x and y must lie inside the picture.
    MapColor at(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        const uint32_t px = reinterpret_cast<const uint32_t*>(row)[x];
        return {((px >> 16) & 0xff) / 255.0, ((px >> 8) & 0xff) / 255.0, (px & 0xff) / 255.0};
    }
    // The fraction is cut off, not rounded: (12.9, 7.2) reads pixel (12, 7).
    MapColor at(Vec2 p) const { return at(int(p.x), int(p.y)); }
    /// Pixels of the 5 x 5 block around `p` that have colour `c`.
    int countAround(Vec2 p, MapColor c) const {
        // Each match adds 1, so a block of one colour gives 25. The centre has to be at least two
        // pixels away from every edge.
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) n += same(at(int(p.x) + dx, int(p.y) + dy), c);
        return n;
    }
    static bool same(MapColor a, MapColor b) {
        // A channel stored in 8 bits can differ from the wanted value by rounding: 0.5 is 127.5
        // levels and is stored as 127 or 128. One and a half levels accept both, and still tell
        // apart colours that differ by two levels or more.
        const double tol = 1.5 / 255.0;
        return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol && std::fabs(a.b - b.b) <= tol;
    }
};

// Text for failure messages, in the same 0 to 1 scale as the map's colour constants.
std::string show(MapColor c) {
    std::ostringstream s;
    s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return s.str();
}

// ---- the journal ----------------------------------------------------------------------------------

TEST(KitJournal, RecordsNpcAndPlayerShotsDeathsAndSpawnsWithFactionAndScene) {
    NpcWorld w;
    w.withHub = true;
    w.load();
    KitJournal& journal = KitJournal::install(w.engine);
    EXPECT_EQ(&KitJournal::install(w.engine), &journal) << "one journal per engine";
    w.ticks(2);
    AI& shooter = w.addNpc("Shooter", {0, 0, 10}, 2);
    AI& victim = w.addNpc("Victim", {4, 0, 20}, 3);
    w.ticks(2);
    // No scene is loaded after this point, so every shot and spawn checked below must carry this
    // one handle.
    const int scene = w.engine.activeScene().handle();

    // An NPC's shot: from its eye point towards its aim, as far as the gun reaches.
    NpcGun* gun = shooter.object().getInChild<NpcGun>();
    // The victim is placed about 10.8 m away (4 across, 10 forward), so an end point 50 m out
    // shows that the entry holds the gun's reach and not the distance to the target.
    gun->range = 50.f;
    shooter.lastVisibleTargetPosition = victim.node().position() + Vec3{0, 1.5f, 0};
    // Fire() has to succeed, and leave exactly one entry, before shots()[0] may be read; hence the
    // ASSERTs.
    ASSERT_TRUE(gun->Fire());
    ASSERT_EQ(journal.shots().size(), 1u);
    const KitJournal::Shot& s = journal.shots()[0];
    EXPECT_EQ(s.faction, 2);
    EXPECT_EQ(s.scene, scene);
    EXPECT_LT(distance(s.from, shooter.node().position() + Vec3{0, shooter.eyeLift(), 0}), 1e-3f);
    EXPECT_NEAR(distance(s.from, s.to), 50.f, 1e-3f);
    const Vec3 aim = (victim.node().position() + Vec3{0, 1.5f, 0} - s.from).normalized();
    // A dot product above 0.9999 means the two directions are less than about 0.8 degrees apart.
    EXPECT_GT(dot((s.to - s.from).normalized(), aim), 0.9999f);

    // A player's shot (one ray of the rifle from the camera): faction 0.
    w.rifle->range = 80.f;
    // The rifle's reach of 80 differs from the NPC gun's 50, so the length check below cannot pass
    // on the wrong entry.
    w.rifle->FireStep();
    ASSERT_EQ(journal.shots().size(), 2u);
    EXPECT_EQ(journal.shots()[1].faction, KitJournal::kPlayer);
    EXPECT_LT(distance(journal.shots()[1].from, w.camera->node().position()), 1e-3f);
    EXPECT_NEAR(distance(journal.shots()[1].from, journal.shots()[1].to), 80.f, 1e-3f);

    // A death where the NPC stood, with its faction.
    const Vec3 victimAt = victim.node().position();
    // The position was copied first, so the comparison below does not depend on what the death
    // does to the NPC. This single hit has to kill, as exactly one death is expected.
    victim.object().get<NpcDamageReceiver>()->ApplyDamage({500.f, {}, {}, nullptr, false});
    ASSERT_EQ(journal.deaths().size(), 1u);
    EXPECT_EQ(journal.deaths()[0].faction, 3);
    EXPECT_LT(distance(journal.deaths()[0].position, victimAt), 1e-4f);

    // Spawns: a spawn source's NPC at its spawn point, and the scene controller's characters.
    SceneObject& templ = w.npcTemplate("Soldier", 1);
    NpcSpawnSource* source = w.engine.create("Source").add<NpcSpawnSource>();
    // With spawning at start switched off, the explicit SpawnNpc() call below accounts for this
    // source's one entry; a second spawn would upset the count of three.
    source->spawnOnStart = false;
    source->npcPrefabs.emplace_back(&templ);
    SceneObject& point = w.engine.create("Point");
    point.node().setPosition({20, 0, -15});
    source->spawnPoints.emplace_back(&point);
    ASSERT_NE(source->SpawnNpc(), nullptr);
    SceneObject& controllerObj = w.engine.create("GameController");
    GameController* controller = controllerObj.add<GameController>();
    // The two controller calls find their template differently: InstantiaeObject() gets just a
    // position and relies on this field, while the revival-gun call is handed its template.
    controller->objectToInstantiate = &w.npcTemplate("Raider", 2);
    controller->InstantiaeObject({-7, 0, 3});
    SceneObject& plain = w.engine.createTemplate("Crate");
    controller->InstantiaeObjectByRevivalGun({5, 0, -5}, &plain);
    // The order of the entries is the order of the calls: source, controller, revival gun. Shooter
    // and Victim, put into the world by addNpc(), are not among them.
    ASSERT_EQ(journal.spawns().size(), 3u);
    EXPECT_EQ(journal.spawns()[0].faction, 1);
    EXPECT_LT(distance(journal.spawns()[0].position, Vec3{20, 0, -15}), 1e-4f);
    EXPECT_EQ(journal.spawns()[1].faction, 2);
    EXPECT_LT(distance(journal.spawns()[1].position, Vec3{-7, 0, 3}), 1e-3f);
    EXPECT_EQ(journal.spawns()[2].faction, KitJournal::kUnknown) << "no NPC agent in a crate";
    for (const auto& sp : journal.spawns()) EXPECT_EQ(sp.scene, scene);
}

// ---- what the map shows ---------------------------------------------------------------------------

TEST(SessionMap, ShowsTheSceneWithTheMostTimeCountingReloadsTogetherAndOnlyItsMarks) {
    Engine e;
    auto ground = [](Engine& en, float size) {
        SceneObject& g = en.create("Ground");
        g.setTag("Ground");
        // The box is 1 m high and centred half a metre down, which puts its upper face at height
        // 0.
        g.node().setPosition({0, -0.5f, 0});
        g.add<BoxCollider>()->size = {size, 1, size};
    };
    e.addScene("Small", [&](Engine& en) { ground(en, 20.f); });
    e.addScene("Big", [&](Engine& en) { ground(en, 60.f); });
    e.loadSceneNow("Big");
    SessionMap map(e);
    // Reports a death and then runs the engine for the given game time. The map does not tick the
    // engine itself; it has to be told of each frame through afterFrame(), after the tick.
    auto play = [&](double seconds, Vec3 deathAt) {
        KitJournal::death(e, deathAt, 2);
        const double end = e.gameTime() + seconds;
        while (e.gameTime() < end) {
            e.tick();
            map.afterFrame();
        }
    };
    // Big 1.5 s, Small 2 s, Big 1.5 s: Small has the longest single load, Big the most time.
    play(1.5, {1, 0, 1});
    e.loadScene("Small");
    play(2.0, {2, 0, 2});
    e.loadScene("Big");
    play(1.5, {3, 0, 3});
    // The recording is closed before anything is asked of the map; the other tests here keep the
    // same order.
    map.finish();
    EXPECT_EQ(map.shownScene(), "Big");
    EXPECT_EQ(map.shownEnvironment(), "");
    float minX, minZ, maxX, maxZ;
    map.shownBounds(minX, minZ, maxX, maxZ);
    // Big's ground is 60 wide and centred on the origin, so it spans -30 to 30. Small's would have
    // given -10 to 10.
    EXPECT_FLOAT_EQ(minX, -30.f);
    EXPECT_FLOAT_EQ(maxZ, 30.f);
    EXPECT_EQ(map.shownCounts().deaths, 2) << "the deaths of both loads of Big, not the one in Small";
}

TEST(SessionMap, ShowsTheEnvironmentTheSceneControllerChoseAndOnlyItsGround) {
    // The run constants and event handlers are static and outlive an engine, so they are cleared
    // before the test and again at its end. The inner block makes sure the engine is destroyed
    // before that second clearing.
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    {
        Engine e;
        e.addScene("Play", [](Engine& en) {
            const char* names[] = {"Landscape", "City", "Forest"};
            // The three sizes differ, so the bounds checked at the end tell which ground was
            // measured.
            const float sizes[] = {40.f, 60.f, 100.f};
            GameController* gc = nullptr;
            std::vector<SceneObject*> roots;
            for (int i = 0; i < 3; ++i) {
                SceneObject& root = en.create(names[i]);
                // The roots stand at x = -200, 0 and 200, far enough apart that no two grounds
                // overlap.
                root.node().setPosition({float(i - 1) * 200.f, 0, 0});
                en.create("PlayerPosition", &root.node());
                SceneObject& g = en.create("Ground", &root.node());
                g.setTag("Ground");
                g.node().setLocalPosition({0, -0.5f, 0});
                g.add<BoxCollider>()->size = {sizes[i], 1, sizes[i]};
                roots.push_back(&root);
            }
            SceneObject& player = en.create("Player");
            player.add<PlayerController>();
            gc = en.create("GameController").add<GameController>();
            gc->fpsPlayer = player.get<PlayerController>();
            // The order matters: envSelected is an index into this list, and index 2 is Forest
            // because the roots were pushed in the order of their names above.
            for (SceneObject* r : roots) gc->envirnoments.emplace_back(r);
        });
        // Set before the scene is loaded, so that the controller finds the choice already made
        // when it starts.
        Constants::envSelected = 2;
        e.loadSceneNow("Play");
        SessionMap map(e);
        map.afterFrame();  // before the controller's first frame: every environment is still active
        for (int i = 0; i < 30; ++i) {
            e.tick();
            map.afterFrame();
        }
        map.finish();
        EXPECT_EQ(map.shownScene(), "Play");
        EXPECT_EQ(map.shownEnvironment(), "Forest");
        float minX, minZ, maxX, maxZ;
        map.shownBounds(minX, minZ, maxX, maxZ);
        // Forest is 100 wide around x = 200, hence 150 to 250, and -50 to 50 in z. Had all three
        // grounds been counted, the left edge would be Landscape's, at -200 - 20 = -220.
        EXPECT_FLOAT_EQ(minX, 150.f);
        EXPECT_FLOAT_EQ(maxX, 250.f);
        EXPECT_FLOAT_EQ(minZ, -50.f);
    }
    EventManager::clearAllHandlers();
    Constants::resetRunState();
}

// ---- the picture ----------------------------------------------------------------------------------

struct ArenaMap {
    Vec3 building{12, 2, -12};  // its name is written on its middle
    // The block covers x 8 to 16 and z -16 to -8. This point lies 1.5 m in from two of its sides,
    // clear of the name in the middle, so it shows the plain building colour.
    Vec3 buildingCorner{9.5f, 2, -14.5f};
    Vec3 obstacle{-15, 0.5f, -28};
    Vec3 deathAt{-10, 0, 12};
    Vec3 open{25, 0, 25};
    // The ground ends at z = 40, so this is 1.5 m past its edge.
    Vec3 outside{5, 0, 41.5f};  // beyond the 80 m ground, inside the margin
    Vec3 walkFrom{-25, 0, -22}, walkTo{-25, 0, -6};
    int width = 0, height = 0;
    // Pixels to look at, in this order: building corner, obstacle, death, open ground, outside,
    // middle of the walk. The drawing test reads them by these indices.
    Vec2 px[6];
};

/// The test world with a building, an obstacle, an NPC of faction 1 walking north and one of
/// faction 2 killed where it stands; the map of 3 s of it is written to `file`.
ArenaMap drawArena(const fs::path& file) {
    ArenaMap a;
    NpcWorld w;
    w.load([&](NpcWorld& world) {
        // The block is 4 m tall and the crate below 1 m; the picture is expected to give them
        // different colours.
        world.addWall(a.building, {8, 4, 8}, "Block");
        SceneObject& o = world.engine.create("Crate");
        o.node().setPosition(a.obstacle);
        o.add<BoxCollider>()->size = {4, 1, 4};
    });
    SessionMap map(w.engine);
    AI& walker = w.addNpc("Walker", a.walkFrom, 1);
    AI& doomed = w.addNpc("Doomed", a.deathAt, 2);
    w.ticks(2);
    // One frame is recorded while both NPCs are alive. The count of two NPCs at the end includes
    // the one killed next.
    map.afterFrame();
    // The kill comes only two ticks after the NPC was placed. The cross is looked for at deathAt,
    // the place it was put, so it must not have time to wander off.
    doomed.object().get<NpcDamageReceiver>()->ApplyDamage({500.f, {}, {}, nullptr, false});
    walker.goToPosition(a.walkTo, true);
    const double end = w.engine.gameTime() + 3.0;
    while (w.engine.gameTime() < end) {
        w.engine.tick();
        map.afterFrame();
    }
    map.finish();
    EXPECT_TRUE(map.writePng(file, {3.0, 1}));
    a.width = map.width();
    a.height = map.height();
    const Vec3* points[] = {&a.buildingCorner, &a.obstacle, &a.deathAt, &a.open, &a.outside, &a.walkFrom};
    // Index 5 is filled with the start of the walk here and replaced on the next line by its
    // middle, (-25, 0, -14), where the path has to pass.
    for (int i = 0; i < 6; ++i) a.px[i] = map.pixelOf(*points[i]);
    a.px[5] = map.pixelOf((a.walkFrom + a.walkTo) * 0.5f);
    EXPECT_EQ(map.shownCounts().deaths, 1);
    EXPECT_EQ(map.shownCounts().npcs, 2);
    return a;
}

TEST(SessionMap, DrawsBuildingsObstaclesTheMeshDeathsAndFactionPathsWhereTheyAre) {
    Scratch s("pixels");
    const ArenaMap a = drawArena(s.dir / "arena.png");
    Picture pic(s.dir / "arena.png");
    // Set this variable to a file path to keep the picture for viewing. The copy is made before
    // the checks, so it is there even when they fail.
    if (const char* keep = std::getenv("VM_MAP_TEST_KEEP"))
        fs::copy_file(s.dir / "arena.png", keep, fs::copy_options::overwrite_existing);
    // at() would read through a null data pointer if the picture had not loaded, so the test stops
    // here in that case.
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.width(), a.width);
    EXPECT_EQ(pic.width(), 1200);
    EXPECT_EQ(pic.height(), a.height);
    EXPECT_GT(pic.height(), 800) << "an 80 m square ground fills a square map";

    EXPECT_TRUE(Picture::same(pic.at(a.px[0]), app::kMapBuilding)) << show(pic.at(a.px[0]));
    EXPECT_TRUE(Picture::same(pic.at(a.px[1]), app::kMapObstacle)) << show(pic.at(a.px[1]));
    EXPECT_TRUE(Picture::same(pic.at(a.px[2]), app::factionColor(2)))
        << "the death cross, " << show(pic.at(a.px[2]));
    // Up to ten of the 25 pixels may be something else here, whereas the point outside the ground
    // must be plain background in all 25.
    EXPECT_GE(pic.countAround(a.px[3], app::kMapNavMesh), 15)
        << "open ground is walkable, " << show(pic.at(a.px[3]));
    EXPECT_EQ(pic.countAround(a.px[4], app::kMapBackground), 25)
        << "outside the ground, " << show(pic.at(a.px[4]));
    // Half-way along the faction-1 NPC's walk, its blue path crosses the row.
    bool blue = false;
    // Looks at seven pixels side by side, since the path runs north and may fall slightly beside
    // the computed pixel. The test is for bluish rather than for an exact colour, because a thin
    // line is blended with what lies under it: (0.2, 0.4, 0.8) passes, a grey such as (0.5, 0.5,
    // 0.5) does not.
    for (int dx = -3; dx <= 3; ++dx) {
        const MapColor c = pic.at(int(a.px[5].x) + dx, int(a.px[5].y));
        blue = blue || (c.b > c.r + 0.3 && c.b > c.g + 0.15);
    }
    EXPECT_TRUE(blue) << "no faction-1 path at " << a.px[5].x << ", " << a.px[5].y;
}

TEST(SessionMap, DrawsTheSightOverlayOfMarkedNpcsOnly) {
    Scratch s("sight");
    NpcWorld w;
    w.load();
    SessionMap map(w.engine);
    AI& marked = w.addNpc("Marked", {16, 0, 16}, 2, [](AI& ai) { ai.drawDebugGizmos = true; });
    w.addNpc("Plain", {-16, 0, 16}, 3);
    // The marked NPC sees the player; the plain one stands beside it.
    ASSERT_TRUE(w.runUntil(5.0, [&] {
        // The map is fed from inside the condition, which is where this test gets a turn between
        // frames. The wait ends when the target is seen, or fails after 5 s.
        map.afterFrame();
        return marked.targetVisible;
    }));
    // These 0.3 s pass without afterFrame(). No tick follows finish(), so the overlay asked for
    // further down belongs to the same state of the world.
    w.runGameSeconds(0.3);
    map.finish();
    ASSERT_TRUE(map.writePng(s.dir / "sight.png", {1.0, 1}));
    EXPECT_EQ(map.shownCounts().overlays, 1);
    Picture pic(s.dir / "sight.png");
    if (const char* keep = std::getenv("VM_MAP_TEST_KEEP_SIGHT"))
        fs::copy_file(s.dir / "sight.png", keep, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(pic.ok());
    // Half-way between the marked NPC and the player runs its sight line, in the overlay's colour
    // (green when clear, red when blocked); nothing of that colour lies half-way between the plain
    // NPC and the player.
    const SightOverlay overlay = marked.debugOverlay();
    ASSERT_FALSE(overlay.lines.empty());
    const Color want = overlay.lines[0].color;
    // True if any of the 49 pixels around the point is close to the sight line's colour. The
    // tolerance of 0.06, about 15 of 255 levels, leaves room for a line blended with its
    // background.
    auto sightNear = [&](Vec3 p) {
        const Vec2 at = map.pixelOf(p);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const MapColor c = pic.at(int(at.x) + dx, int(at.y) + dy);
                if (std::fabs(c.r - want.r) < 0.06 && std::fabs(c.g - want.g) < 0.06 &&
                    std::fabs(c.b - want.b) < 0.06)
                    return true;
            }
        return false;
    };
    const Vec3 eye = marked.node().position(), player = w.player->node().position();
    EXPECT_TRUE(sightNear((eye + player) * 0.5f));
    // The plain NPC's half-way point is worked out from the place where it was put, as no
    // reference to it was kept.
    EXPECT_FALSE(sightNear((Vec3{-16, 0, 16} + player) * 0.5f));
}

TEST(SessionMap, DrawsTheDriveInItsOwnColourAndAPortalChangeStartsANewPart) {
    // Two environments; the player walks to a car, drives it east for most of the run, gets out, and
    // the environment changes to the forest for the last seconds.
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    Scratch s("drive");
    {
        Engine e;
        // Both pointers are filled in by the scene's builder, which captures them by reference, so
        // they may be used only after the scene has been loaded.
        GameController* gc = nullptr;
        SceneObject* car = nullptr;
        e.addScene("Play", [&](Engine& en) {
            for (const char* name : {"City", "Forest"}) {
                SceneObject& root = en.create(name);
                root.node().setPosition({name == std::string("City") ? 0.f : 200.f, 0, 0});
                en.create("PlayerPosition", &root.node());
                SceneObject& g = en.create("Ground", &root.node());
                g.setTag("Ground");
                g.node().setLocalPosition({0, -0.5f, 0});
                g.add<BoxCollider>()->size = {80, 1, 80};
            }
            car = &en.create("Car", &en.find("City")->node());
            car->node().setPosition({1, 0.7f, 1.5f});  // where the walk ends
            SceneObject& player = en.create("Player");
            player.add<PlayerController>();
            gc = en.create("GameController").add<GameController>();
            gc->fpsPlayer = player.get<PlayerController>();
            gc->playerComponents = {&player};
            gc->envirnoments = {en.find("Forest"), en.find("City")};  // index 1: the city
        });
        // Index 1 is the city, since the list above names the forest first, unlike the order in
        // which the roots were created.
        Constants::envSelected = 1;
        e.loadSceneNow("Play");
        SessionMap map(e);
        // Runs for the given game time, with an optional step before each tick. The movement is
        // thus done before the frame that the map records; an empty function means standing still.
        auto run = [&](double seconds, const std::function<void()>& each = {}) {
            const double end = e.gameTime() + seconds;
            while (e.gameTime() < end) {
                if (each) each();
                e.tick();
                map.afterFrame();
            }
        };
        SceneObject* player = e.find("Player");
        run(0.5);
        run(1.0, [&] { player->node().setPosition(player->node().position() + Vec3{0, 0, 0.05f}); });
        // The car has to be named before ChangeControls() is called. The same call serves both
        // ways: the first puts the player into the car, the second lets them out.
        gc->carTarget = car;
        gc->ChangeControls();  // in: the rig is put away
        ASSERT_FALSE(player->activeSelf());
        // Only the car is moved here, while the player object is inactive, so the path of this
        // part has to come from the car.
        run(6.0, [&] { car->node().setPosition(car->node().position() + Vec3{0.1f, 0, 0}); });
        gc->ChangeControls();  // out, beside the car
        run(1.0);
        // Changing the constant is not enough; SetUpEnvironment() applies it to the scene that is
        // already running.
        Constants::envSelected = 0;
        gc->SetUpEnvironment();  // a portal change: the forest for the last seconds
        run(2.0, [&] { player->node().setPosition(player->node().position() + Vec3{0, 0, -0.05f}); });
        map.finish();

        // The city gets 0.5 + 1 + 6 + 1 = 8.5 s against 2 s for the forest.
        EXPECT_EQ(map.shownEnvironment(), "City");  // most of the time, though the run ends in the forest
        ASSERT_TRUE(map.writePng(s.dir / "drive.png", {10.0, 1}));
        Picture pic(s.dir / "drive.png");
        if (const char* keep = std::getenv("VM_MAP_TEST_KEEP_DRIVE"))
            fs::copy_file(s.dir / "drive.png", keep, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(pic.ok());
        // Half-way along the drive runs the orange driving path; nowhere near it the dashed ink.
        const Vec2 halfWay = map.pixelOf(Vec3{1 + 0.1f * 180, 0, 1.5f});
        // The point is 180 steps of 0.1 m from the car's start at x = 1, so x = 19; at 60 ticks a
        // second that is half of the 6 s drive. Five matching pixels of 25 are enough for a narrow
        // line.
        EXPECT_GE(pic.countAround(halfWay, app::kMapDriving), 5);
        EXPECT_EQ(pic.countAround(halfWay, app::factionColor(0)), 0);
        // The walk before it is the usual dashed path.
        EXPECT_EQ(pic.countAround(map.pixelOf(Vec3{0, 0, 0.5f}), app::kMapDriving), 0);
    }
    // Done after the block has destroyed the engine, so the next test starts without this one's
    // handlers or chosen environment.
    EventManager::clearAllHandlers();
    Constants::resetRunState();
}

TEST(SessionMap, MarksTheBossItsSummonedAlliesAndWhereTheGrabLaserCarriedAnNpc) {
    // A boss challenge whose boss group holds a mutant, two allies summoned at its spawn points, a
    // bystander that is neither, and a mutant carried 12 m east on a grab dummy, then let go.
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    Scratch s("boss");
    {
        NpcWorld w;
        w.withHub = true;
        w.load();
        SessionMap map(w.engine);
        SceneObject& bossGroup = w.engine.create("Boss");
        const Vec3 bossAt{-20, 0, 20}, bystanderAt{-20, 0, -20};
        AI& boss = w.addNpc("BossMutant", bossAt, 3, {}, &bossGroup.node());
        w.addNpc("Bystander", bystanderAt, 3);
        SceneObject& ally = w.npcTemplate("Ally", 1);
        SceneObject& pointA = w.engine.create("A");
        pointA.node().setPosition({15, 0, 25});
        SceneObject& pointB = w.engine.create("B");
        pointB.node().setPosition({25, 0, 25});
        SceneObject& holder = w.engine.create("BossChallenge");
        holder.setActive(false);
        Slider* elixir = w.engine.create("Elixir").add<Slider>();
        elixir->maxValue = 10.f;
        elixir->setValue(10.f);
        BossFightController* fight = holder.add<BossFightController>();
        fight->elixerSlider = elixir;
        fight->boss.emplace_back(&bossGroup);
        fight->playerSpawningPaositios = {&pointA, &pointB};
        holder.setActive(true);
        AI& carried = w.addNpc("Carried", {-10, 0, -10}, 3, [](AI& ai) {
            ai.object().add<Body>()->isKinematic = true;
            ai.object().add<ObjectPickAble>();
        });
        SceneObject& dummy = w.engine.create("GrabDummy");
        dummy.node().setPosition({-10, 1, -10});
        auto run = [&](double seconds, const std::function<void()>& each = {}) {
            const double end = w.engine.gameTime() + seconds;
            while (w.engine.gameTime() < end) {
                if (each) each();
                w.engine.tick();
                map.afterFrame();
            }
        };
        run(0.5);
        fight->SpawnAllies(&ally);
        fight->SpawnAllies(&ally);
        ASSERT_EQ(fight->summonedAllies().size(), 2u);
        carried.object().get<ObjectPickAble>()->Grab(&dummy);
        run(2.0, [&] { dummy.node().setPosition(dummy.node().position() + Vec3{0.1f, 0, 0}); });
        carried.object().get<ObjectPickAble>()->Drop();
        run(1.0);
        map.finish();
        const Vec3 bossEnd = boss.node().position();  // woken by the summons, it may have moved

        const SessionMap::Counts counts = map.shownCounts();
        EXPECT_EQ(counts.bosses, 1);
        EXPECT_EQ(counts.allies, 2);
        EXPECT_EQ(counts.carried, 1);
        ASSERT_TRUE(map.writePng(s.dir / "boss.png", {3.5, 1}));
        Picture pic(s.dir / "boss.png");
        if (const char* keep = std::getenv("VM_MAP_TEST_KEEP_BOSS"))
            fs::copy_file(s.dir / "boss.png", keep, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(pic.ok());
        // Dark red ink on the ring round a point, up and to the left of it (clear of the NPC's own
        // marks, of a spawn diamond and of the boss's name on the right).
        auto ringAround = [&](Vec3 at, double radius) {
            const Vec2 c = map.pixelOf(at);
            const double d = radius / std::sqrt(2.0);
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const MapColor m = pic.at(int(c.x - d) + dx, int(c.y - d) + dy);
                    n += m.r > 0.45 && m.g < 0.3 && m.b < 0.35;
                }
            return n;
        };
        EXPECT_GE(ringAround(bossEnd, 11.0), 2) << "the boss's ring";
        EXPECT_GE(ringAround(pointA.node().position(), 7.0), 2) << "an ally's ring where it was summoned";
        EXPECT_GE(ringAround(pointB.node().position(), 7.0), 2) << "the other ally's ring";
        EXPECT_EQ(ringAround(bystanderAt, 11.0), 0) << "an NPC of no boss challenge";
        EXPECT_EQ(ringAround(bystanderAt, 7.0), 0);
        // The purple band lies under the carried stretch: a few pixels beside the path's middle,
        // where the thin path itself does not reach; not beside where the NPC stood before.
        auto purpleBeside = [&](Vec3 at) {
            const Vec2 c = map.pixelOf(at);
            int n = 0;
            for (int dy : {-2, 2})
                for (int dx = -1; dx <= 1; ++dx) {
                    const MapColor m = pic.at(int(c.x) + dx, int(c.y) + dy);
                    n += m.b > m.g + 0.12 && m.r > m.g + 0.08;
                }
            return n;
        };
        const float midX = carried.node().position().x * 0.5f + -10.f * 0.5f;
        EXPECT_GT(carried.node().position().x, -10.f + 8.f) << "the dummy pulled the NPC east";
        EXPECT_GE(purpleBeside(Vec3{midX, 0, -10}), 4) << show(pic.at(map.pixelOf({midX, 0, -10})));
        EXPECT_EQ(purpleBeside(bystanderAt), 0);
    }
    EventManager::clearAllHandlers();
    Constants::resetRunState();
}

TEST(SessionMap, TheSameRunGivesTheSameBytes) {
    Scratch s("same");
    // Each call builds its own world and map, so the two pictures share nothing but the code that
    // made them.
    drawArena(s.dir / "a.png");
    drawArena(s.dir / "b.png");
    const std::string first = slurp(s.dir / "a.png");
    // slurp() returns an empty string for a file it cannot open, and two empty strings are equal.
    // The size check keeps two missing pictures from passing as identical.
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(first.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Compared inside EXPECT_TRUE so that a difference does not print both pictures' bytes into
    // the test output.
    EXPECT_TRUE(first == slurp(s.dir / "b.png"));
}

TEST(SessionMap, WritingIntoAMissingFolderFailsWithAReason) {
    Engine e;
    SessionMap map(e);
    // This map has seen no scene and no frame, yet finish() must still cope with it.
    map.finish();
    std::string why;
    // The reason comes back through the optional last argument, which the other tests leave out.
    EXPECT_FALSE(map.writePng("/nonexistent-folder-for-the-map/m.png", {1.0, std::nullopt}, &why));
    EXPECT_FALSE(why.empty());
}

// ---- the command ----------------------------------------------------------------------------------

using apptest::Result;
using apptest::run;
using apptest::kContent;

TEST(VellomarkMap, ABadMapNameIsRefusedBeforeAnythingRuns) {
    Scratch s("bad");
    for (const std::string name : {"run.jpg", "../run.png", ".png", "run png.png", "''", "/tmp/run.png"}) {
        SCOPED_TRACE(name);
        Result r = run("play --content " + kContent + " --seconds 1 --map '" + name + "' --out " +
                           (s.dir / "out").string() + " --prefs " + (s.dir / "p.sqlite").string(),
                       s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("--map"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(s.dir / "out"));
        EXPECT_FALSE(fs::exists(s.dir / "p.sqlite"));
    }
    for (std::string_view good : {"map.png", "run_2-b.png"}) EXPECT_TRUE(app::validMapName(good)) << good;
}

TEST(VellomarkMap, PlayWritesTheMapIntoTheOutputFolderTheSameForTheSameSeed) {
    Scratch s("play");
    // Every run gets its own preference file and output folder, so nothing carries over from one
    // to the next; the seed and length stay the same.
    auto play = [&](const std::string& name) {
        Result r =
            run("play --content " + kContent + " --seed 3 --seconds 6 --fresh --map session.png --prefs " +
                    (s.dir / (name + ".sqlite")).string() + " --out " + (s.dir / name).string(),
                s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    Result a = play("a");
    play("b");
    Picture pic(s.dir / "a" / "session.png");
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic.width(), 1200);
    // The folders and preference files of the two runs have different names, so equal bytes also
    // show that no such path gets into the picture. That the first picture loaded was checked
    // above, which rules out two empty files.
    EXPECT_EQ(slurp(s.dir / "a" / "session.png"), slurp(s.dir / "b" / "session.png"));
    EXPECT_THAT(slurp(s.dir / "a" / "summary.json"), HasSubstr("\"file\": \"session.png\""));
    EXPECT_THAT(a.out, HasSubstr("map "));
    // Without --map there is no map and no map section.
    Result plain = run("play --content " + kContent + " --seconds 1 --fresh --prefs " +
                           (s.dir / "c.sqlite").string() + " --out " + (s.dir / "c").string(),
                       s.dir);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(fs::exists(s.dir / "c" / "session.png"));
    // The folder is new for this run, so a missing picture and a summary without the section can
    // be put down to the missing option and not to leftovers.
    EXPECT_THAT(slurp(s.dir / "c" / "summary.json"), ::testing::Not(HasSubstr("\"map\"")));
}

// The boss session's map rings its boss and the four rangers summoned against it; the tools
// session's map bands the ranger the grab laser carried onto the shop's roof.
TEST(VellomarkMap, TheBossAndToolsSessionsMapTheBossItsAlliesAndTheCarriedNpc) {
    Scratch s("sessions");
    struct Expected {
        const char* session;
        int bosses, allies, carried;
    };
    for (const Expected& e : {Expected{"boss", 1, 4, 0}, Expected{"tools", 0, 0, 1}}) {
        SCOPED_TRACE(e.session);
        const std::string name = e.session;
        Result r = run("play --content " + kContent + " --script " + std::string(VM_SOURCE_DIR) + "/scenarios/" + name +
                           ".json --fresh --map " + name + ".png --prefs " + (s.dir / (name + ".sqlite")).string() +
                           " --out " + (s.dir / name).string(),
                       s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Picture(s.dir / name / (name + ".png")).ok());
        const auto summary = nlohmann::json::parse(slurp(s.dir / name / "summary.json"));
        const auto& map = summary.at("map");
        EXPECT_EQ(map.at("environment"), "City");
        EXPECT_EQ(map.at("bosses").get<int>(), e.bosses);
        EXPECT_EQ(map.at("allies").get<int>(), e.allies);
        EXPECT_EQ(map.at("carried").get<int>(), e.carried);
    }
}

}  // namespace
}  // namespace vm
