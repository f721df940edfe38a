// Navigation costs, each measured beside the bare library doing the same work in the same run:
//  - baking one tile of a 200 m x 200 m city with 100 buildings (goal: 250 ms or less; the bare
//    Recast pipeline is the floor),
//  - loading that mesh from the cache on a scene load (goal: 20 ms or less),
//  - one navigation step of 1,000 agents walking the city, beside two bare DetourCrowds of the same
//    agents: one given our tuned avoidance settings (the same work as ours; goal: at most 1.1x), and
//    one with DetourCrowd's own default avoidance parameters (what a plain DetourCrowd costs). After
//    the 600 frames the tuned side by side also measures how far each of our agents stands from
//    where DetourCrowd put it (median, p99 and max over the agents).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/NavMeshBuilder.h"
#include "platform/nav/NavSettings.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Collider.h"

namespace {

using namespace vm;
namespace fs = std::filesystem;

// ---- the city -------------------------------------------------------------------------------------

struct Block {
    Vec3 foot;
    Vec3 size;
};

// 10 x 10 blocks of 20 m; each holds one building of 8..14 m footprint and 6..40 m height, so every
// street is at least 6 m wide. Fixed seed: the same city every run.
std::vector<Block> cityBlocks() {
    std::vector<Block> blocks;
    uint32_t state = 12345u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            float w = 8.f + 6.f * next(), d = 8.f + 6.f * next(), h = 6.f + 34.f * next();
            blocks.push_back({{-90.f + 20.f * float(i), 0.f, -90.f + 20.f * float(j)}, {w, h, d}});
        }
    return blocks;
}

void buildCity(Engine& e) {
    SceneObject& ground = e.create("Ground");
    ground.setTag("Ground");
    ground.node().setPosition({0, -0.5f, 0});
    ground.add<BoxCollider>()->size = {200, 1, 200};
    for (const Block& b : cityBlocks()) {
        SceneObject& o = e.create("Building");
        o.setTag("building");
        o.node().setPosition(b.foot + Vec3{0, b.size.y * 0.5f, 0});
        o.add<BoxCollider>()->size = b.size;
    }
}

nav::NavGeometry cityGeometry() {
    nav::NavGeometry g;
    g.addBox({{0, -0.5f, 0}, {}, Vec3::one()}, {}, {200, 1, 200}, true);
    for (const Block& b : cityBlocks()) g.addBox({b.foot + Vec3{0, b.size.y * 0.5f, 0}, {}, Vec3::one()}, {}, b.size, false);
    return g;
}

// Street points: along the street centre lines, every 2.5 m.
std::vector<Vec3> streetPoints() {
    std::vector<Vec3> pts;
    for (int line = 0; line < 9; ++line) {
        const float c = -80.f + 20.f * float(line);
        for (float t = -95.f; t <= 95.f; t += 2.5f) {
            pts.push_back({c, 0, t});
            pts.push_back({t, 0, c + 1.25f});
        }
    }
    return pts;
}

constexpr int kAgents = 1000;
constexpr float kFrame = 1.f / 60.f;
constexpr int kFrames = 600;

// Start and goal of every agent: goals at least 100 m away, so nobody arrives while we measure.
struct Trip {
    Vec3 from, to;
};
std::vector<Trip> trips() {
    const std::vector<Vec3> pts = streetPoints();
    std::vector<Trip> out;
    const size_t n = pts.size();
    for (size_t i = 0; out.size() < size_t(kAgents); ++i) {
        const Vec3 from = pts[(i * 7) % n];
        size_t j = (i * 37 + n / 2) % n;
        while (distance(pts[j], from) < 100.f) j = (j + 1) % n;
        out.push_back({from, pts[j]});
    }
    return out;
}

// ---- the bare library: the standard one-tile pipeline on the same triangles ------------------------

struct BareMesh {
    dtNavMesh* mesh = nullptr;
    ~BareMesh() { dtFreeNavMesh(mesh); }
};

bool bareBake(const nav::NavGeometry& g, BareMesh& out, float cellSize = NavSettings().cellSize) {
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = cellSize;
    cfg.ch = 0.1f;
    cfg.walkableSlopeAngle = 45.f;
    cfg.walkableHeight = 20;
    cfg.walkableClimb = 4;
    cfg.walkableRadius = int(std::ceil(0.5f / cellSize));
    cfg.maxEdgeLen = int(12.f / cellSize);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 64;
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.detailSampleDist = 6.f * cellSize;
    cfg.detailSampleMaxError = 0.1f;
    const int nverts = int(g.verts.size() / 3), ntris = int(g.tris.size() / 3);
    rcCalcBounds(g.verts.data(), nverts, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    std::vector<unsigned char> areas(size_t(ntris), 0);
    for (const auto& p : g.parts)
        if (p.ground)
            rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, g.verts.data(), nverts, &g.tris[size_t(p.firstTri) * 3],
                                    p.triCount, &areas[size_t(p.firstTri)]);
    rcRasterizeTriangles(&ctx, g.verts.data(), nverts, g.tris.data(), areas.data(), ntris, *hf, cfg.walkableClimb);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
    rcFreeHeightField(hf);
    for (const auto& p : g.parts)  // building volumes are solid, as in our bake
        if (!p.ground)
            rcMarkConvexPolyArea(&ctx, p.outline.data(), int(p.outline.size() / 3), p.bmin[1] - cfg.ch, p.bmax[1] - cfg.ch,
                                 RC_NULL_AREA, *chf);
    rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
    rcBuildDistanceField(&ctx, *chf);
    rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    rcContourSet* cset = rcAllocContourSet();
    rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
    rcPolyMesh* pmesh = rcAllocPolyMesh();
    rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
    rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
    rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? nav::kWalkFlag : 0;

    dtNavMeshCreateParams params{};
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    params.walkableHeight = 2.f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.4f;
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    const bool made = dtCreateNavMeshData(&params, &data, &size);
    rcFreePolyMesh(pmesh);
    rcFreePolyMeshDetail(dmesh);
    if (!made) return false;
    out.mesh = dtAllocNavMesh();
    return dtStatusSucceed(out.mesh->init(data, size, DT_TILE_FREE_DATA));
}

// ---- bakes --------------------------------------------------------------------------------------

// The argument is the cell size in centimetres.
void BM_BakeCityOneTile_Bare(benchmark::State& state) {
    const nav::NavGeometry g = cityGeometry();
    for (auto _ : state) {
        BareMesh m;
        if (!bareBake(g, m, float(state.range(0)) / 100.f)) state.SkipWithError("bare bake failed");
        benchmark::DoNotOptimize(m.mesh);
    }
}
BENCHMARK(BM_BakeCityOneTile_Bare)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(20)->Arg(25)->Arg(30);

// Ours: gathering the colliders of the loaded scene, the bake, the mesh and the crowd set-up.
void bakeOurs(benchmark::State& state, NavBakeOptions options) {
    Engine engine;
    Navigation& nav = *engine.addService(std::make_unique<Navigation>(engine, options));
    const float cellSize = float(state.range(0)) / 100.f;
    engine.addScene("City", [&](Engine& e) {
        buildCity(e);
        e.create("Navigation").add<NavSettings>()->cellSize = cellSize;
    });
    engine.loadSceneNow("City");
    for (auto _ : state) nav.rebuild();
    state.counters["polygons"] = nav.polygonCount();
    state.counters["bakes"] = nav.stats().bakes;
}
void BM_BakeCityOneTile_Ours(benchmark::State& state) { bakeOurs(state, {0, 1}); }
BENCHMARK(BM_BakeCityOneTile_Ours)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(20)->Arg(25)->Arg(30);
// For scale: the tiled bake scenes use by default, on the machine's threads.
void BM_BakeCityTiled_Ours(benchmark::State& state) { bakeOurs(state, {}); }
BENCHMARK(BM_BakeCityTiled_Ours)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(20)->Arg(25)->Arg(30);

void BM_CachedLoad_Ours(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("vm-nav-bench-" + std::to_string(::getpid()));
    {
        Engine engine;
        Navigation& nav = *engine.addService(std::make_unique<Navigation>(engine, NavBakeOptions{0, 1}));
        nav.setCacheFolder(folder.string());
        engine.addScene("City", buildCity);
        engine.loadSceneNow("City");  // bakes and stores the entry
        for (auto _ : state) nav.rebuild();
        state.counters["cacheLoads"] = nav.stats().cacheLoads;
        state.counters["bakes"] = nav.stats().bakes;
        state.counters["polygons"] = nav.polygonCount();
        if (nav.stats().cacheLoads != int(state.iterations())) state.SkipWithError("the cache was not used");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_CachedLoad_Ours)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- 1,000 agents walking the city ----------------------------------------------------------------
// Both sides walk the same agents over the same mesh (baked by our builder from the same boxes) with
// the same agent settings. The bare crowd either gets our tuned avoidance settings (velocity bias
// 0.5, adaptive depth 3: the same work as ours) or keeps DetourCrowd's defaults (velocity bias 0.4,
// adaptive depth 5: more samples an agent).

struct BareCrowd {
    nav::MeshPtr mesh;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    ~BareCrowd() {
        dtFreeCrowd(crowd);
        dtFreeNavMeshQuery(query);
    }
};

enum class Avoidance { Tuned, Default };

bool setUpBareCrowd(BareCrowd& b, Avoidance avoidance = Avoidance::Tuned) {
    nav::BakeConfig config;
    config.tileCells = 0;
    nav::BakeResult baked;
    std::string error;
    if (!nav::bake(cityGeometry(), config, baked)) return false;
    b.mesh = nav::makeMesh(baked.params, baked.tiles, error);
    if (!b.mesh) return false;
    b.query = dtAllocNavMeshQuery();
    b.query->init(b.mesh.get(), 2048);
    b.crowd = dtAllocCrowd();
    b.crowd->init(1024, 0.5f, b.mesh.get());
    if (avoidance == Avoidance::Tuned) {  // our navigation's settings
        dtObstacleAvoidanceParams avoid = *b.crowd->getObstacleAvoidanceParams(0);
        avoid.velBias = 0.5f;
        avoid.adaptiveDivs = 7;
        avoid.adaptiveRings = 2;
        avoid.adaptiveDepth = 3;
        b.crowd->setObstacleAvoidanceParams(0, &avoid);
    }
    b.crowd->getEditableFilter(0)->setIncludeFlags(nav::kWalkFlag);
    dtCrowdAgentParams ap{};
    ap.radius = 0.5f;
    ap.height = 2.f;
    ap.maxAcceleration = 8.f;
    ap.maxSpeed = 3.5f;
    ap.collisionQueryRange = 6.f;
    ap.pathOptimizationRange = 15.f;
    ap.separationWeight = 0.f;
    ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_OBSTACLE_AVOIDANCE;
    const float ext[3] = {2, 2, 2};
    dtQueryFilter filter;
    filter.setIncludeFlags(nav::kWalkFlag);
    for (const Trip& t : trips()) {
        float p[3] = {t.from.x, t.from.y, t.from.z}, q[3] = {t.to.x, t.to.y, t.to.z}, near[3];
        dtPolyRef ref = 0;
        b.query->findNearestPoly(p, ext, &filter, &ref, near);
        const int idx = b.crowd->addAgent(near, &ap);
        b.query->findNearestPoly(q, ext, &filter, &ref, near);
        b.crowd->requestMoveTarget(idx, ref, near);
    }
    return true;
}

struct OurCrowd {
    Engine engine;
    Navigation* nav = nullptr;
    std::vector<NavAgent*> agents;
};

void setUpOurCrowd(OurCrowd& o) {
    o.nav = o.engine.addService(std::make_unique<Navigation>(o.engine, NavBakeOptions{0, 1}));
    const std::vector<Trip> plan = trips();
    o.engine.addScene("City", [&](Engine& e) {
        buildCity(e);
        for (const Trip& t : plan) {
            SceneObject& obj = e.create("Walker");
            obj.node().setPosition(t.from);
            o.agents.push_back(obj.add<NavAgent>());
        }
    });
    o.engine.loadSceneNow("City");
    for (size_t i = 0; i < o.agents.size(); ++i) o.agents[i]->setDestination(plan[i].to);
}

void BM_Crowd1000_Bare(benchmark::State& state) {
    BareCrowd b;
    if (!setUpBareCrowd(b, state.range(0) ? Avoidance::Default : Avoidance::Tuned)) state.SkipWithError("set-up failed");
    for (auto _ : state) b.crowd->update(kFrame, nullptr);
}
BENCHMARK(BM_Crowd1000_Bare)->ArgName("default_avoidance")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// Ours: the service's navigation step (parameter and node checks, the crowd update, node writes,
// turning, arrival checks) for 1,000 agent behaviours on scene objects.
void BM_Crowd1000_Ours(benchmark::State& state) {
    OurCrowd o;
    setUpOurCrowd(o);
    for (auto _ : state) o.nav->onNavigation(kFrame);
    state.counters["onMesh"] = o.nav->agentsOnMesh();
}
BENCHMARK(BM_Crowd1000_Ours)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// The two side by side, frame after frame, so that both see the same machine load; reports each
// side's mean frame and their ratio. With our tuned avoidance settings it also reports how far apart
// the two crowds' agents stand after the frames: the distance between each of our agents and the
// same agent of DetourCrowd (median, p99, max, in metres) and how many stand exactly where
// DetourCrowd put them.
void crowdSideBySide(benchmark::State& state, Avoidance avoidance) {
    BareCrowd b;
    OurCrowd o;
    if (!setUpBareCrowd(b, avoidance)) state.SkipWithError("set-up failed");
    setUpOurCrowd(o);
    using Clock = std::chrono::steady_clock;
    double bare = 0, ours = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        b.crowd->update(kFrame, nullptr);
        auto t1 = Clock::now();
        o.nav->onNavigation(kFrame);
        auto t2 = Clock::now();
        bare += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ours += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double frames = double(state.iterations());
    state.counters["bare_ms"] = bare / frames;
    state.counters["ours_ms"] = ours / frames;
    state.counters["ratio"] = ours / bare;
    if (avoidance != Avoidance::Tuned) return;  // different settings walk differently
    std::vector<float> apart;
    int same = 0;
    for (size_t i = 0; i < o.agents.size(); ++i) {
        const float* p = b.crowd->getAgent(int(i))->npos;
        const Vec3 q{p[0], p[1], p[2]};
        same += o.agents[i]->node().position() == q;
        apart.push_back((o.agents[i]->node().position() - q).length());
    }
    std::sort(apart.begin(), apart.end());
    auto at = [&](double f) { return apart.empty() ? 0.0 : double(apart[std::min(apart.size() - 1, size_t(f * double(apart.size())))]); };
    state.counters["samePositions"] = same;
    state.counters["apart_median_m"] = at(0.5);
    state.counters["apart_p99_m"] = at(0.99);
    state.counters["apart_max_m"] = apart.empty() ? 0.0 : double(apart.back());
}
void BM_Crowd1000_SideBySide_TunedAvoidance(benchmark::State& state) { crowdSideBySide(state, Avoidance::Tuned); }
void BM_Crowd1000_SideBySide_DefaultAvoidance(benchmark::State& state) { crowdSideBySide(state, Avoidance::Default); }
BENCHMARK(BM_Crowd1000_SideBySide_TunedAvoidance)->Unit(benchmark::kMillisecond)->Iterations(kFrames)->UseManualTime();
BENCHMARK(BM_Crowd1000_SideBySide_DefaultAvoidance)->Unit(benchmark::kMillisecond)->Iterations(kFrames)->UseManualTime();

// The one-tile bake side by side in the same way (default settings).
void BM_BakeCityOneTile_SideBySide(benchmark::State& state) {
    const nav::NavGeometry g = cityGeometry();
    Engine engine;
    Navigation& nav = *engine.addService(std::make_unique<Navigation>(engine, NavBakeOptions{0, 1}));
    engine.addScene("City", buildCity);
    engine.loadSceneNow("City");
    using Clock = std::chrono::steady_clock;
    double bare = 0, ours = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            BareMesh m;
            bareBake(g, m);
            benchmark::DoNotOptimize(m.mesh);
        }
        auto t1 = Clock::now();
        nav.rebuild();
        auto t2 = Clock::now();
        bare += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ours += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = double(state.iterations());
    state.counters["bare_ms"] = bare / n;
    state.counters["ours_ms"] = ours / n;
    state.counters["ratio"] = ours / bare;
}
BENCHMARK(BM_BakeCityOneTile_SideBySide)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
