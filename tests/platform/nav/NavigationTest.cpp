/*
 * Loads small scenes into a fresh engine and checks the navigation mesh that results, through
 * point queries, paths, walking agents, counters and log lines. The service is added, and given
 * its options and cache folder, before the scene loads, because loading is when the mesh is baked
 * or read from the cache. The cache tests share one temporary folder between several engines, so
 * the entry files are all that passes from one run to the next. One test goes below the service
 * and alters the raw bytes of a Detour tile to see the soundness check refuse them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "NavTestWorld.h"
#include "platform/nav/NavCache.h"
#include "platform/nav/NavSettings.h"
#include "platform/physics/Body.h"

using namespace vm;
using namespace vm::navtest;
namespace fs = std::filesystem;

namespace {

// Three environments side by side, each with its own ground, a building and a walker.
void threeEnvironments(Engine& e) {
    // Each plate is 80 wide, so the middle one covers x from -40 to 40 and the right one 260 to
    // 340. The gaps of 220 keep the areas from ever joining into one mesh.
    for (float x : {-300.f, 0.f, 300.f}) {
        SceneObject& root = e.create("Environment");
        root.node().setPosition({x, 0, 0});
        // The foot is at y = -1 and the plate is 1 thick, so box() centres it at -0.5 and its
        // walkable top lies at y = 0.
        SceneObject& g = box(e, "Ground", "Ground", {x, -1, 0}, {80, 1, 80});
        // The plate is placed in world coordinates before it gets its parent, and the root also
        // stands at x. The tests look for ground around -300 and 300, so parenting must keep the
        // world position; adding the root's offset again would put the plates at -600 and 600.
        g.node().setParent(&root.node());
        SceneObject& b = building(e, {x, 0, 0}, {10, 8, 10});
        b.node().setParent(&root.node());
    }
}

TEST(NavMeshBakeTest, SeparateAreasEachGetTheirMesh) {
    Engine engine;
    Navigation& nav = addNavigation(engine);
    std::vector<NavAgent*> walkers;
    engine.addScene("Three", [&](Engine& e) {
        threeEnvironments(e);
        // Each walker starts 20 to the left of its building, which covers only x - 5 to x + 5, so
        // it stands on open ground.
        for (float x : {-300.f, 0.f, 300.f}) walkers.push_back(&agent(e, "Walker", {x - 20, 0, 0}));
    });
    engine.loadSceneNow("Three");
    ASSERT_TRUE(nav.hasMesh());
    EXPECT_GT(nav.polygonCount(), 0);
    EXPECT_EQ(linesContaining(engine, "navigation mesh baked in"), 1);

    // The same checks run in each area, since a bake that covered only one of them would still
    // pass the polygon count above.
    for (float x : {-300.f, 0.f, 300.f}) {
        Vec3 onMesh;
        ASSERT_TRUE(nav.samplePosition({x + 20, 0.5f, 20}, 1.f, onMesh)) << "area at x=" << x;
        EXPECT_NEAR(onMesh.y, 0.f, 0.15f);
        EXPECT_TRUE(nav.isReachable({x - 20, 0, 0}, {x + 20, 0, 0}));
        // The building reaches 5 from its centre and its roof is 7.5 above the query point, so a
        // search of 4 ends before any ground outside and would succeed only if the mesh ran on
        // under the building.
        EXPECT_FALSE(nav.samplePosition({x, 0.5f, 0}, 4.f, onMesh)) << "inside the building at x=" << x;
    }
    Vec3 unused;
    // The nearest plate edges are at x = 40 and x = 260, both 110 away, far beyond the search
    // distance of 5.
    EXPECT_FALSE(nav.samplePosition({150, 0, 0}, 5.f, unused)) << "nothing between the areas";

    // Across areas there is only a partial path, ending at the nearest reachable point.
    NavPath across;
    EXPECT_EQ(nav.calculatePath({-20, 0, 0}, {280, 0, 0}, across), NavPathStatus::Partial);
    EXPECT_FALSE(nav.isReachable({-20, 0, 0}, {280, 0, 0}));
    ASSERT_FALSE(across.corners.empty());
    // The middle plate ends at x = 40 and the mesh stops about an agent radius short of it, near
    // 39.5, hence the tolerance of 1.
    EXPECT_NEAR(across.corners.back().x, 40.f, 1.f);

    // The target is 40 further along x, on the other side of the building, so a walker arrives
    // only by following a path with corners round it.
    for (NavAgent* w : walkers) {
        ASSERT_TRUE(w->isOnNavMesh());
        ASSERT_TRUE(w->setDestination(w->node().position() + Vec3{40, 0, 0}));
    }
    ASSERT_TRUE(runUntil(engine, 30, [&] {
        // A walker is done when it neither has a path nor waits for one. Looking at hasPath()
        // alone could end the run while a path is still pending.
        for (NavAgent* w : walkers)
            if (w->hasPath() || w->pathPending()) return false;
        return true;
    }));
    // The formula gives -280, 20 and 320 for the three walkers, which is each start plus 40. It
    // relies on the walkers having been added in the order of their areas.
    for (size_t i = 0; i < walkers.size(); ++i)
        EXPECT_NEAR(walkers[i]->node().position().x, -300.f + 300.f * float(i) + 20.f, 0.1f);
}

TEST(NavMeshBakeTest, OneTileAndTilesAgreeOnWhatIsWalkable) {
    // The tile size may change how the mesh is cut up, but not which places connect, so the same
    // expectations hold for each size.
    for (int tileCells : {0, 64, 256}) {
        Engine engine;
        Navigation& nav = addNavigation(engine, {tileCells, 0});
        engine.addScene("Three", threeEnvironments);
        engine.loadSceneNow("Three");
        ASSERT_TRUE(nav.hasMesh()) << tileCells;
        NavPath path;
        ASSERT_EQ(nav.calculatePath({-20, 0, 0}, {20, 0, 0}, path), NavPathStatus::Complete) << tileCells;
        // The straight line is 40 long but crosses the building. Rounding its corners at an agent
        // radius of 0.5 takes about 15.5 + 11 + 15.5 = 42, so a length of 40 would mean a path
        // through the wall and 50 a needless detour.
        EXPECT_GT(path.length(), 40.f);
        EXPECT_LT(path.length(), 50.f);
        EXPECT_FALSE(nav.isReachable({-20, 0, 0}, {280, 0, 0})) << tileCells;
    }
}

// Only enabled, solid, static colliders on active objects shape the mesh; a "Ground" tag makes a
// surface walkable, anything else blocks.
TEST(NavMeshBakeTest, WhichCollidersCount) {
    struct Case {
        const char* what;
        std::function<void(SceneObject&)> alter;
        bool blocks;
    };
    // Each alteration is applied to a finished obstacle while the scene is being built, so the
    // bake sees only the altered state. The first case changes nothing and proves that the box
    // blocks by default.
    const std::vector<Case> cases = {
        {"an obstacle", [](SceneObject&) {}, true},
        {"a trigger", [](SceneObject& o) { o.get<BoxCollider>()->isTrigger = true; }, false},
        {"a dynamic body", [](SceneObject& o) { o.add<Body>(); }, false},
        {"a body on the parent", [](SceneObject& o) {
             SceneObject& parent = o.engine().create("Cart");
             // Even a kinematic body makes the collider count as moving. It sits on the parent, so
             // the bake has to look for bodies up the hierarchy and not just on the collider's own
             // object.
             parent.add<Body>()->isKinematic = true;
             o.node().setParent(&parent.node());
         }, false},
        {"a disabled collider", [](SceneObject& o) { o.get<BoxCollider>()->setEnabled(false); }, false},
        {"an inactive object", [](SceneObject& o) { o.setActive(false); }, false},
    };
    for (const Case& c : cases) {
        Engine engine;
        Navigation& nav = addNavigation(engine);
        engine.addScene("Yard", [&](Engine& e) {
            ground(e, {0, 0, 0}, 40, 40);
            c.alter(building(e, {0, 0, 0}, {6, 3, 6}, "Thing"));
        });
        engine.loadSceneNow("Yard");
        Vec3 p;
        // The query is at the box's centre, 3 from its sides, so with a search of 0.5 it finds
        // ground only if the box was left out of the bake.
        EXPECT_EQ(!nav.samplePosition({0, 0, 0}, 0.5f, p), c.blocks) << c.what;
        // The box top is at y = 3. Where the box does not count, the ground lies 3 below the query
        // and is out of reach as well, so the answer is no in every case.
        EXPECT_EQ(nav.samplePosition({0, 3, 0}, 0.5f, p), false) << c.what << ": roofs are never walkable";
    }
}

TEST(NavMeshBakeTest, GroundShapesRotationAndScaleAreHonoured) {
    Engine engine;
    Navigation& nav = addNavigation(engine);
    engine.addScene("Shapes", [&](Engine& e) {
        // A plate scaled to 40 x 10 and turned 90 degrees: it runs along z.
        SceneObject& plate = e.create("Plate");
        plate.setTag("Ground");
        plate.node().setPosition({0, -0.5f, 0});
        plate.node().setEulerAngles({0, 90, 0});
        // The collider keeps its default size, so the plate's extent comes from the scale alone. A
        // bake that ignored scale would leave far too little ground for the queries below.
        plate.node().setLocalScale({40, 1, 10});
        plate.add<BoxCollider>();
        // A round obstacle on it.
        SceneObject& rock = e.create("Rock");
        rock.node().setPosition({0, 0, 10});
        // The sphere's centre is level with the plate's top, so at ground height it is at its
        // widest, a circle of radius 2.
        rock.add<SphereCollider>()->radius = 2.f;
        // A post.
        SceneObject& post = e.create("Post");
        post.node().setPosition({0, 1, -10});
        auto* cap = post.add<CapsuleCollider>();
        cap->radius = 1.f;
        cap->height = 4.f;
    });
    engine.loadSceneNow("Shapes");
    Vec3 p;
    // Without the turn the plate would end at z = 5 and this point would be off it, while (10, 0,
    // 0) in the next check would be on it. The two together tell a turned plate from an unturned
    // one.
    EXPECT_TRUE(nav.samplePosition({0, 0, 17}, 0.5f, p)) << "the plate reaches z=20 after its turn";
    EXPECT_FALSE(nav.samplePosition({10, 0, 0}, 0.5f, p)) << "and only x=-5..5";
    // The rock's radius of 2 plus the agent radius of 0.5 keeps the mesh 2.5 from its centre,
    // beyond the search of 1.5. The point at x = 3.5 below is clear of that and still inside the
    // plate's edge at 5.
    EXPECT_FALSE(nav.samplePosition({0, 0, 10}, 1.5f, p)) << "the rock blocks";
    EXPECT_FALSE(nav.samplePosition({0, 0, -10}, 1.f, p)) << "the post blocks";
    EXPECT_TRUE(nav.samplePosition({3.5f, 0, 10}, 0.5f, p)) << "beside the rock is free";
}

TEST(NavMeshBakeTest, TheScenesNavSettingsShapeTheMesh) {
    // Bakes a yard of its own on each call and returns the gap between the wall's face at x = 5
    // and the nearest walkable point, so the two radii are measured in separate engines.
    auto nearestToWall = [](float agentRadius, bool withSettings) {
        Engine engine;
        Navigation& nav = addNavigation(engine);
        engine.addScene("Yard", [&](Engine& e) {
            ground(e, {0, 0, 0}, 40, 40);
            building(e, {0, 0, 0}, {10, 5, 10});
            if (withSettings) e.create("Navigation").add<NavSettings>()->agentRadius = agentRadius;
        });
        engine.loadSceneNow("Yard");
        Vec3 p;
        // From a point right at the wall (x = 5), the nearest walkable point keeps the agent radius off it.
        EXPECT_TRUE(nav.samplePosition({5.1f, 0, 0}, 3.f, p));
        // In the run without settings this also pins the default agent radius at 0.5.
        EXPECT_FLOAT_EQ(nav.bakeConfig().agentRadius, agentRadius);
        return p.x - 5.f;
    };
    const float byDefault = nearestToWall(0.5f, false);
    const float wide = nearestToWall(1.5f, true);
    // Both windows run from 0.1 below the agent radius to 0.4 above it, which leaves room for the
    // rounding of the baked edge. They do not overlap, so a bake that ignored the settings would
    // fail the second pair.
    EXPECT_GT(byDefault, 0.4f);
    EXPECT_LT(byDefault, 0.9f);
    EXPECT_GT(wide, 1.4f);
    EXPECT_LT(wide, 1.9f);
}

TEST(NavMeshBakeTest, TheBakeLineCanLeaveOutItsTiming) {
    for (bool timings : {true, false}) {
        Engine engine;
        NavBakeOptions options;
        options.logTimings = timings;
        Navigation& nav = addNavigation(engine, options);
        engine.addScene("Yard", [](Engine& e) { ground(e, {0, 0, 0}, 20, 20); });
        engine.loadSceneNow("Yard");
        // The polygon count is taken from the mesh just loaded, so the expected text matches the
        // whole line and not merely its wording.
        const std::string plain = fmt::format("navigation mesh ready ({} polygons)", nav.polygonCount());
        EXPECT_EQ(linesContaining(engine, plain), timings ? 0 : 1);
        EXPECT_EQ(linesContaining(engine, " ms ("), timings ? 1 : 0);
    }
}

TEST(NavMeshBakeTest, NoGroundMeansNoMesh) {
    Engine engine;
    Navigation& nav = addNavigation(engine);
    NavAgent* walker = nullptr;
    engine.addScene("Void", [&](Engine& e) {
        // The building is a solid static collider but is not tagged "Ground", so the bake has
        // geometry and still nothing to walk on.
        building(e, {0, 0, 0}, {10, 5, 10});
        walker = &agent(e, "Walker", {20, 0, 0});
    });
    engine.loadSceneNow("Void");
    EXPECT_FALSE(nav.hasMesh());
    EXPECT_EQ(linesContaining(engine, "no walkable ground in scene 'Void'"), 1);
    EXPECT_FALSE(walker->isOnNavMesh());
    Vec3 p;
    // Even a very wide search must fail cleanly when there is no mesh, and a path request reports
    // Invalid rather than Partial, as there is no reachable point to end at.
    EXPECT_FALSE(nav.samplePosition({0, 0, 0}, 100.f, p));
    NavPath path;
    EXPECT_EQ(nav.calculatePath({0, 0, 0}, {1, 0, 0}, path), NavPathStatus::Invalid);
    engine.tick();  // agents without a mesh are harmless
}

// ---- the cache ----------------------------------------------------------------------------------

struct NavCacheTest : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so every test starts with an empty folder,
    // while repeated load() calls within one test find the entries left by earlier ones.
    TempFolder folder;

    // What one run leaves behind, copied out because the engine and its navigation service are
    // gone when load() returns.
    struct Load {
        NavStats stats;
        int polygons = 0;
        NavPath path;
        int cacheLines = 0, bakeLines = 0, rejectLines = 0;
    };
    // Performs one complete run in an engine of its own, so a second call can get its mesh only
    // from a bake or from the folder. The scene name is always "Three"; whatever differs between
    // calls comes from the scene function.
    Load load(const std::function<void(Engine&)>& scene = threeEnvironments) {
        Engine engine;
        Navigation& nav = addNavigation(engine);
        nav.setCacheFolder(folder.str());
        std::vector<std::string> notes;
        nav.setCacheNotes([&notes](const std::string& note) { notes.push_back(note); });
        engine.addScene("Three", scene);
        engine.loadSceneNow("Three");
        Load l;
        l.stats = nav.stats();
        l.polygons = nav.polygonCount();
        // The straight line between these points passes through the middle of the right-hand
        // building at x = 300, so the path has to bend and gives the callers corners to compare.
        nav.calculatePath({280, 0, -30}, {320, 0, 30}, l.path);
        l.cacheLines = linesContaining(engine, "navigation mesh loaded from cache in");
        l.bakeLines = linesContaining(engine, "navigation mesh baked in");
        // A rejected entry is a note of the cache's own, never a line of the engine log.
        EXPECT_EQ(linesContaining(engine, "rejected"), 0);
        for (const std::string& n : notes) l.rejectLines += n.find("rejected") != std::string::npos;
        return l;
    }
    // A file that cannot be opened yields an empty vector, so the size checks of the callers fail
    // instead of reading stale data.
    std::vector<char> bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write(const std::string& path, const std::vector<char>& b) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(b.data(), std::streamsize(b.size()));
    }
};

TEST_F(NavCacheTest, AnUnchangedSceneLoadsItsMeshFromTheCache) {
    const Load first = load();
    EXPECT_EQ(first.stats.bakes, 1);
    EXPECT_EQ(first.stats.cacheWrites, 1);
    EXPECT_EQ(first.bakeLines, 1);
    ASSERT_TRUE(fs::exists(first.stats.lastCacheEntry));
    EXPECT_EQ(fs::path(first.stats.lastCacheEntry).parent_path(), fs::path(folder.str()));

    const Load second = load();
    EXPECT_EQ(second.stats.cacheLoads, 1);
    EXPECT_EQ(second.stats.bakes, 0);
    EXPECT_EQ(second.cacheLines, 1);
    EXPECT_EQ(second.bakeLines, 0);
    // Equal polygon counts and equal path corners show that the loaded mesh answers as the baked
    // one did, beyond the counters saying it was loaded.
    EXPECT_EQ(second.polygons, first.polygons);
    ASSERT_EQ(second.path.status, NavPathStatus::Complete);
    ASSERT_EQ(second.path.corners.size(), first.path.corners.size());
    for (size_t i = 0; i < first.path.corners.size(); ++i) EXPECT_EQ(second.path.corners[i], first.path.corners[i]);
}

TEST_F(NavCacheTest, ChangedGeometryOrSettingsIsBakedAgain) {
    // Fills the folder with an entry for the plain scene under the same scene name, so the loads
    // below would hit it if the name alone decided.
    load();
    const Load moved = load([](Engine& e) {
        threeEnvironments(e);
        building(e, {20, 0, 20}, {4, 4, 4}, "Kiosk");
    });
    EXPECT_EQ(moved.stats.bakes, 1);
    EXPECT_EQ(moved.stats.cacheLoads, 0);
    const Load wider = load([](Engine& e) {
        threeEnvironments(e);
        e.create("Navigation").add<NavSettings>()->agentRadius = 1.f;
    });
    EXPECT_EQ(wider.stats.bakes, 1);
    EXPECT_EQ(wider.stats.cacheLoads, 0);
}

// A damaged or stale entry is never trusted: it is reported, baked again and rewritten whole.
TEST_F(NavCacheTest, ADamagedOrStaleEntryIsRebuilt) {
    const Load original = load();
    const std::string entry = original.stats.lastCacheEntry;
    const std::vector<char> good = bytes(entry);
    // The damages below touch bytes up to 88 and cut 100 off the end, so a shorter entry would put
    // those offsets out of range.
    ASSERT_GT(good.size(), 200u);
    // A whole entry made for other geometry, to plant under this scene's name.
    TempFolder otherFolder;
    std::string otherEntry;
    {
        // The scene has the same name but only a 30 x 30 plate. Its entry is intact, so it can be
        // refused only because it records what geometry it was made for, not because its bytes are
        // broken.
        Engine engine;
        Navigation& nav = addNavigation(engine);
        nav.setCacheFolder(otherFolder.str());
        engine.addScene("Three", [](Engine& e) { ground(e, {0, 0, 0}, 30, 30); });
        engine.loadSceneNow("Three");
        otherEntry = nav.stats().lastCacheEntry;
    }
    struct Damage {
        const char* what;
        std::function<std::vector<char>()> make;
    };
    // Each case starts from the untouched copy in `good`, so damages never add up. An empty file
    // counts as a rejected entry too, not as a missing one.
    const std::vector<Damage> damages = {
        {"a flipped byte in the tiles", [&] { auto b = good; b[b.size() / 2] ^= 0x5a; return b; }},
        {"a flipped byte in the header", [&] { auto b = good; b[30] ^= 0x01; return b; }},
        {"another format version", [&] { auto b = good; b[8] = 99; return b; }},
        {"cut short", [&] { return std::vector<char>(good.begin(), good.begin() + long(good.size()) - 100); }},
        {"only a header", [&] { return std::vector<char>(good.begin(), good.begin() + 88); }},
        {"trailing bytes", [&] { auto b = good; b.insert(b.end(), 16, 'x'); return b; }},
        {"empty", [] { return std::vector<char>(); }},
        {"not ours", [] { std::string s = "hello, this is some other file of a fair length....."; return std::vector<char>(s.begin(), s.end()); }},
        {"an entry for other geometry", [&] { return bytes(otherEntry); }},
    };
    // Each round overwrites the entry, loads once to see it refused and baked anew, then loads
    // again to see the rewritten entry used. The polygon count must match the original, which
    // would expose a mesh taken from the planted geometry.
    for (const Damage& d : damages) {
        write(entry, d.make());
        const Load l = load();
        EXPECT_EQ(l.stats.cacheRejects, 1) << d.what;
        EXPECT_EQ(l.rejectLines, 1) << d.what;
        EXPECT_EQ(l.stats.bakes, 1) << d.what;
        EXPECT_EQ(l.polygons, original.polygons) << d.what;
        EXPECT_EQ(l.path.status, NavPathStatus::Complete) << d.what;
        EXPECT_EQ(bytes(entry).size(), good.size()) << d.what << ": the entry is written again";
        EXPECT_EQ(load().stats.cacheLoads, 1) << d.what << ": and trusted next time";
    }
}

// Checksums only prove the bytes are the ones written; a tile must also agree with itself before
// Detour (which trusts its counts) reads it.
TEST_F(NavCacheTest, TilesThatContradictThemselvesAreRefused) {
    Engine engine;
    Navigation& nav = addNavigation(engine);
    engine.addScene("Yard", [](Engine& e) {
        ground(e, {0, 0, 0}, 40, 40);
        building(e, {0, 0, 0}, {10, 5, 10});
    });
    engine.loadSceneNow("Yard");
    ASSERT_TRUE(nav.hasMesh());
    const dtMeshTile* tile = nullptr;
    // Detour keeps unused tile slots with a null header, so the search takes the first slot that
    // has one.
    for (int i = 0; i < nav.mesh()->getMaxTiles() && !tile; ++i)
        if (nav.mesh()->getTile(i)->header) tile = nav.mesh()->getTile(i);
    ASSERT_NE(tile, nullptr);
    // The bytes are copied because the tile belongs to the mesh and must not be altered. The check
    // on the unaltered copy comes first, as otherwise a function that refused everything would
    // pass the rest.
    const std::vector<unsigned char> good(tile->data, tile->data + tile->dataSize);
    ASSERT_TRUE(nav::tileDataIsSound(good.data(), int(good.size())));

    auto header = [](std::vector<unsigned char>& b) { return reinterpret_cast<dtMeshHeader*>(b.data()); };
    // A Detour tile holds its header, then the vertices, then the polygons, each part padded to 4
    // bytes; 10 vertices, for example, take 120 bytes. The offset uses the vertex count in the
    // buffer itself, so a case must not change that count before calling this.
    auto firstPoly = [&](std::vector<unsigned char>& b) {
        auto align4 = [](size_t n) { return (n + 3) & ~size_t(3); };
        const size_t at = align4(sizeof(dtMeshHeader)) + align4(sizeof(float) * 3 * size_t(header(b)->vertCount));
        return reinterpret_cast<dtPoly*>(b.data() + at);
    };
    struct Tamper {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> apply;
    };
    // The buffer's size stays the same, so a changed count no longer fits it. Detour stores a
    // neighbour as polygon index plus one, with 0 for none, so polyCount itself is still valid and
    // the case adds 2 to get past it.
    const std::vector<Tamper> tampers = {
        {"more polygons than the data holds", [&](auto& b) { header(b)->polyCount += 1; }},
        {"fewer vertices than counted", [&](auto& b) { header(b)->vertCount -= 1; }},
        {"another Detour version", [&](auto& b) { header(b)->version += 1; }},
        {"a polygon corner past the vertices", [&](auto& b) { firstPoly(b)->verts[0] = (unsigned short)(header(b)->vertCount + 5); }},
        {"a neighbour past the polygons", [&](auto& b) { firstPoly(b)->neis[0] = (unsigned short)(header(b)->polyCount + 2); }},
        {"a polygon with two corners", [&](auto& b) { firstPoly(b)->vertCount = 2; }},
    };
    for (const Tamper& t : tampers) {
        std::vector<unsigned char> b = good;
        t.apply(b);
        EXPECT_FALSE(nav::tileDataIsSound(b.data(), int(b.size()))) << t.what;
    }
    EXPECT_FALSE(nav::tileDataIsSound(good.data(), int(good.size()) - 4)) << "cut short";
}

TEST_F(NavCacheTest, OnlyTheNewestEntriesOfASceneAreKept) {
    // Counts the files whose names start with the scene name and a dash; rfind with position 0 can
    // match only at the start.
    auto entriesOf = [&](const std::string& prefix) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder.str()))
            n += e.path().filename().string().rfind(prefix + "-", 0) == 0;
        return n;
    };
    // Moving the kiosk changes the geometry, so each new position gets an entry of its own under
    // the same scene name.
    auto loadVariant = [&](const std::string& scene, float kioskX) {
        Engine engine;
        Navigation& nav = addNavigation(engine);
        nav.setCacheFolder(folder.str());
        engine.addScene(scene, [kioskX](Engine& e) {
            ground(e, {0, 0, 0}, 30, 30);
            building(e, {kioskX, 0, 0}, {2, 2, 2}, "Kiosk");
        });
        engine.loadSceneNow(scene);
        return nav.stats().lastCacheEntry;
    };
    // Written first, this is the oldest entry in the folder, so pruning that went by age across
    // all scenes would remove it.
    loadVariant("Other", 0);
    std::string newest;
    // The kiosk stands at x = -6, -4, -2, 0, 2, 4 and 6, giving seven different entries, of which
    // the four newest may remain.
    for (int i = 0; i < 7; ++i) newest = loadVariant("Yard", float(i) * 2.f - 6.f);
    EXPECT_EQ(entriesOf("Yard"), 4);
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_EQ(entriesOf("Other"), 1) << "another scene's entry is left alone";
}

TEST_F(NavCacheTest, SceneNamesCannotLeaveTheCacheFolder) {
    Engine engine;
    Navigation& nav = addNavigation(engine);
    nav.setCacheFolder(folder.str());
    // The name contains separators and parent steps. Joined to the folder unchanged it would point
    // outside, so the entry's file name has to be made from a cleaned form of it.
    engine.addScene("../../escape/..", [](Engine& e) { ground(e, {0, 0, 0}, 20, 20); });
    engine.loadSceneNow("../../escape/..");
    ASSERT_TRUE(nav.hasMesh());
    const fs::path entry = nav.stats().lastCacheEntry;
    EXPECT_EQ(entry.parent_path(), fs::path(folder.str()));
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(entry.filename().string().find(".."), std::string::npos);
}

// Runs that keep their logs byte-identical say the same whether the mesh was baked or loaded.
TEST_F(NavCacheTest, WithoutTimingsTheLineIsTheSameForABakeAndACacheLoad) {
    std::vector<std::string> lines;
    for (int run = 0; run < 2; ++run) {
        Engine engine;
        NavBakeOptions options;
        options.logTimings = false;
        Navigation& nav = addNavigation(engine, options);
        nav.setCacheFolder(folder.str());
        engine.addScene("Three", threeEnvironments);
        engine.loadSceneNow("Three");
        // The run number is also the expected count: run 0 finds an empty folder and bakes, run 1
        // loads what run 0 wrote.
        EXPECT_EQ(nav.stats().cacheLoads, run);
        for (const LogLine& l : engine.log().lines())
            if (l.text.find("navigation mesh") != std::string::npos) lines.push_back(l.text);
    }
    // Exactly one line per run is required before comparing, so an extra or absent line in either
    // run fails here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
}

TEST_F(NavCacheTest, WithoutAFolderNothingIsWritten) {
    // The fixture's folder exists but is not handed to the service, so it must still be empty
    // after a successful bake.
    Engine engine;
    Navigation& nav = addNavigation(engine);
    engine.addScene("Three", threeEnvironments);
    engine.loadSceneNow("Three");
    EXPECT_TRUE(nav.hasMesh());
    EXPECT_EQ(nav.stats().cacheWrites, 0);
    EXPECT_TRUE(nav.stats().lastCacheEntry.empty());
    EXPECT_TRUE(fs::is_empty(folder.str()));
}

}  // namespace
