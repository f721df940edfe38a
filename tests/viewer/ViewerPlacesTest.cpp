// The places as a person sees them in the window: a row of windows up a city building's face, the
// building's shadow on the ground on its far side from the sun (and none on its sunny side), a tree
// where the forest's oak stands, and the same picture of a seeded place on two runs.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "viewer/Places.h"
#include "viewer/Renderer.h"
#include "viewer/Sky.h"
#include "viewer/StaticScene.h"
#include "viewer/Window.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

Picture pictureOf(viewer::Viewer& v) {
    Picture pic;
    pic.width = v.window().width(), pic.height = v.window().height();
    const std::vector<unsigned char> rgba = v.window().readPixels();
    pic.rgb.resize(size_t(pic.width) * size_t(pic.height) * 3);
    for (size_t i = 0; i < size_t(pic.width) * size_t(pic.height); ++i)
        for (size_t c = 0; c < 3; ++c) pic.rgb[i * 3 + c] = rgba[i * 4 + c];
    return pic;
}

struct Frame {
    viewer::ViewCamera camera, above;
    Picture lit, places, fromAbove, fromAboveUnshadowed;
    std::vector<viewer::WindowPane> windows;
    std::vector<viewer::BuildingBox> buildings;
};

/// Plays `script` in the viewer and, at game time `at`, draws the frame again with shadows and
/// without and keeps both pictures.
std::optional<Frame> frameAt(const std::string& script, double at, const std::string& scratch) {
    Scratch s(scratch);
    viewer::ViewOptions vo;
    vo.inspector = false;
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    std::optional<Frame> seen;
    Probe probe(v, nullptr, [&](Engine& e, viewer::Viewer& viewer) {
        if (seen || e.gameTime() + 1e-9 < at) return;
        Frame f;
        viewer.render(e);
        f.camera = viewer.camera();
        f.lit = pictureOf(viewer);
        // The same world seen from 75 m straight above the camera, with shadows and without.
        f.above = f.camera;
        f.above.position = {f.camera.position.x, 75.f, f.camera.position.z};
        f.above.rotation = Quat::lookRotation(Vec3::down(), Vec3::forward());
        f.above.farClip = 400.f;
        const auto& w = viewer.world();
        for (bool shadows : {true, false}) {
            viewer.renderer().setShadows(shadows);
            viewer.renderer().draw(f.above, w.solids(), w.lines(), &w.fixedSolids());
            (shadows ? f.fromAbove : f.fromAboveUnshadowed) = pictureOf(viewer);
        }
        viewer.renderer().setShadows(true);
        // The places alone: the ground, the buildings and the dressing, without the characters.
        viewer.renderer().draw(viewer.camera(), {}, {}, &viewer.world().fixedSolids());
        f.places = pictureOf(viewer);
        for (const viewer::Place& p : viewer.world().places().places()) f.windows.insert(f.windows.end(), p.windows.begin(), p.windows.end());
        f.buildings = viewer.world().buildings();
        seen = std::move(f);
    });
    app::PlayOptions run;
    run.script = script;
    run.content = kContent;
    run.out = (s.dir / "out").string();
    run.prefs = (s.dir / "prefs.sqlite").string();
    run.fresh = true;
    run.defaultScript = false;
    EXPECT_EQ(app::play(run, &probe), 0);
    return seen;
}

bool onScreen(const std::optional<Vec2>& p, const Picture& pic, float margin = 4.f) {
    return p && p->x >= margin && p->y >= margin && p->x < float(pic.width) - margin && p->y < float(pic.height) - margin;
}

/// Whether the ray from `p` along `way` meets the building's box.
bool meets(Vec3 p, Vec3 way, const viewer::BuildingBox& b) {
    const Quat inv = b.rotation.inverse();
    const Vec3 o = inv * (p - b.center), d = inv * way;
    float t0 = 0.f, t1 = 1e30f;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, hs[3] = {b.halfSize.x, b.halfSize.y, b.halfSize.z};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(ds[a]) < 1e-9f) {
            if (std::fabs(os[a]) > hs[a]) return false;
            continue;
        }
        float ta = (-hs[a] - os[a]) / ds[a], tb = (hs[a] - os[a]) / ds[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta), t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

TEST(ViewerPlaces, ACityBuildingShowsItsWindowRowsAndCastsItsShadowAwayFromTheSun) {
    const auto f = frameAt(kScenarios + "/viewer.json", 6.5, "viewer-city-windows");
    ASSERT_TRUE(f);
    const Picture& pic = f->lit;

    // The offices' face towards the camera, four floors up: each window's pane differs from the wall
    // beside it, all along the row.
    std::vector<const viewer::WindowPane*> row;
    for (const viewer::WindowPane& w : f->windows)
        if (w.building == "Offices" && w.floor == 4 && dot(w.outward, f->camera.position - w.center) > 0.f && w.outward.z < -0.5f)
            row.push_back(&w);
    ASSERT_GE(row.size(), 4u);
    int differing = 0, pairs = 0;
    for (size_t i = 1; i < row.size(); ++i) {
        const auto a = f->camera.project(row[i - 1]->center), b = f->camera.project(row[i]->center);
        const auto wall = f->camera.project((row[i - 1]->center + row[i]->center) * 0.5f - row[i]->outward * 0.07f);
        if (!onScreen(a, pic) || !onScreen(b, pic) || !onScreen(wall, pic)) continue;
        const Color pane = pic.at(int(a->x), int(a->y)), brick = pic.at(int(wall->x), int(wall->y));
        SCOPED_TRACE("window " + std::to_string(i - 1) + " at " + std::to_string(int(a->x)) + "," + std::to_string(int(a->y)));
        EXPECT_FALSE(skyLike(pane));
        ++pairs;
        if (std::fabs(luminance(pane) - luminance(brick)) > 0.08f) ++differing;
    }
    EXPECT_GE(pairs, 3);
    EXPECT_GE(differing, pairs - 1);

    // The shadows, seen from above: ground points beside the shop and the garage hidden from the
    // sun by them (on their far side from it) are darker with shadows than without; ground points on
    // their sunny side are as light either way. (A lamp or a tree may stand on one of the points: most of them tell.)
    int shaded = 0, darker = 0, sunny = 0, same = 0;
    for (const viewer::BuildingBox& b : f->buildings) {
        if (b.name != "Shop" && b.name != "Garage") continue;
        for (float dx = -8.f; dx <= 8.f; dx += 1.f)
            for (float dz = -8.f; dz <= 8.f; dz += 1.f) {
                const Vec3 p{b.center.x + dx, 0.02f, b.center.z + dz};
                // On the ground beside the building, not under it.
                const Vec3 local = b.rotation.inverse() * (p - b.center);
                if (std::fabs(local.x) < b.halfSize.x + 0.5f && std::fabs(local.z) < b.halfSize.z + 0.5f) continue;
                const auto px = f->above.project(p);
                if (!onScreen(px, f->fromAbove, 20.f)) continue;
                const float with = luminance(f->fromAbove.at(int(px->x), int(px->y))),
                            without = luminance(f->fromAboveUnshadowed.at(int(px->x), int(px->y)));
                // Not hidden from the camera by the building itself (seen from above, its roof
                // leans out over the ground on the side away from the middle of the picture).
                if (meets(p, (f->above.position - p).normalized(), b)) continue;
                if (meets(p, viewer::sky::sunDirection(), b)) {
                    const Vec3 sun = viewer::sky::sunDirection();
                    EXPECT_LT(dx * sun.x + dz * sun.z, 0.f) << "the shadow falls away from the sun, not at " << p.x << "," << p.z;
                    ++shaded;
                    if (with < without * 0.85f) ++darker;
                } else if (dx * viewer::sky::sunDirection().x + dz * viewer::sky::sunDirection().z > 2.f) {  // on the sunny side
                    ++sunny;
                    if (std::fabs(with - without) < 0.03f) ++same;
                }
            }
    }
    EXPECT_GE(shaded, 10);
    EXPECT_GE(darker, shaded * 7 / 10) << darker << " of " << shaded << " points in the shadow darker";
    EXPECT_GE(sunny, 10);
    EXPECT_GE(same, sunny * 8 / 10) << same << " of " << sunny << " sunny points unchanged";
}

TEST(ViewerPlaces, ATreeStandsWhereTheForestsOakProjectsAndTheForestDrawsTheSameOnTwoRuns) {
    const auto f = frameAt(kScenarios + "/viewer-forest.json", 3.0, "viewer-forest-a");
    const auto again = frameAt(kScenarios + "/viewer-forest.json", 3.0, "viewer-forest-b");
    ASSERT_TRUE(f && again);
    const Picture& pic = f->lit;
    // The oak of the forest's scene stands at (192, 0, -5): its trunk brown below, its crown green
    // above.
    const auto trunk = f->camera.project({192.f, 2.0f, -5.f}), crown = f->camera.project({192.f, 7.5f, -5.f});
    ASSERT_TRUE(onScreen(trunk, pic) && onScreen(crown, pic));
    const Color bark = pic.at(int(trunk->x), int(trunk->y)), leaves = pic.at(int(crown->x), int(crown->y));
    EXPECT_TRUE(bark.r > bark.b && bark.g > bark.b && luminance(bark) < 0.4f) << bark.r << " " << bark.g << " " << bark.b;
    EXPECT_TRUE(leaves.g > leaves.r && leaves.g > leaves.b) << leaves.r << " " << leaves.g << " " << leaves.b;

    // The forest drawn alone (its ground, trees, rocks, bushes, cabin and watchtower) from the same
    // camera on the two runs: the dressing is seeded, so the pictures are the same to the byte.
    ASSERT_EQ(f->places.rgb.size(), again->places.rgb.size());
    size_t differing = 0;
    for (size_t i = 0; i < f->places.rgb.size(); ++i) differing += f->places.rgb[i] != again->places.rgb[i];
    EXPECT_EQ(differing, 0u);
    // And it is a picture of a wood: many greens in it.
    size_t green = 0;
    for (int y = 0; y < f->places.height; y += 4)
        for (int x = 0; x < f->places.width; x += 4) {
            const Color c = f->places.at(x, y);
            green += c.g > c.r && c.g > c.b;
        }
    EXPECT_GT(green, size_t(f->places.width / 4) * size_t(f->places.height / 4) / 5);
}

}  // namespace
