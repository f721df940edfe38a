// The places as the viewer builds them from the shipped scenes' colliders and a seeded dressing:
// the same seed gives the same place and another seed another; nothing is dressed inside a
// collider, on a street, on a route or where something of the scene stands; each place has what
// makes it one (a town's streets between its buildings and window rows up their faces, a farm's
// fields and roofs, a forest's wood); and the places are built once, again only when one of their
// colliders changes. No window is needed: the dressing is plain code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/data/Content.h"
#include "platform/data/EngineSetup.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/prefs/PrefStore.h"
#include "viewer/Places.h"
#include "viewer/StaticScene.h"

namespace {

using namespace vm;
using namespace vm::viewer;

/// A shipped scene loaded and run for a moment, in environment `environment` (0 landscape, 1 city,
/// 2 forest) when it is the gameplay scene.
std::unique_ptr<Engine> loaded(const std::string& scene, int environment = 1) {
    static const auto content = data::loadContent(std::string(VM_SOURCE_DIR) + "/content");
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    Constants::envSelected = environment;
    auto engine = std::make_unique<Engine>(EngineOptions{.seed = 1, .keepHistories = false});
    runEngineSetups(*engine);
    if (!engine->service<Input>()) engine->addService(std::make_unique<Input>());
    engine->setPrefs(PrefStore::inMemory());
    engine->log().setKeepLines(false);
    data::installContent(*engine, content);
    engine->loadSceneNow(scene);
    for (int i = 0; i < 3; ++i) engine->tick();
    return engine;
}

StaticScene placesOf(const Engine& engine) {
    StaticScene s;
    s.update(engine, engine.findAll<Collider>());
    return s;
}

const Place& placeNamed(const StaticScene& s, const std::string& name) {
    for (const Place& p : s.places())
        if (p.name == name) return p;
    ADD_FAILURE() << "no place " << name;
    static const Place none;
    return none;
}

/// The solids' bytes: model, colour, radius and length, emissive, shadow flag.
std::vector<float> bytesOf(const Place& p) {
    std::vector<float> out;
    for (const Solid& s : p.solids) {
        out.push_back(float(int(s.mesh)));
        out.insert(out.end(), s.model.m.begin(), s.model.m.end());
        out.insert(out.end(), {s.color.r, s.color.g, s.color.b, s.color.a, s.radius, s.halfLength, s.emissive, s.castsShadow ? 1.f : 0.f});
    }
    return out;
}

struct Shipped {
    std::string scene;
    int environment;
    std::string place;
};
const Shipped kShipped[] = {{"GamePlay", 0, "Landscape"}, {"GamePlay", 1, "City"}, {"GamePlay", 2, "Forest"}, {"Arena", 1, "Arena"}};

TEST(Places, TheSameSeedGivesTheSamePlaceAndAnotherSeedAnother) {
    for (const Shipped& sh : kShipped) {
        SCOPED_TRACE(sh.place);
        auto e = loaded(sh.scene, sh.environment);
        const StaticScene s = placesOf(*e);
        const auto& inputs = s.inputs();
        const auto it = std::find_if(inputs.begin(), inputs.end(), [&](const PlaceInput& in) { return in.name == sh.place; });
        ASSERT_NE(it, inputs.end());
        const uint64_t seed = placeSeed(sh.scene, sh.place);
        const Place a = buildPlace(*it, seed), b = buildPlace(*it, seed), other = buildPlace(*it, seed + 1);
        EXPECT_EQ(bytesOf(a), bytesOf(b));
        EXPECT_NE(bytesOf(a), bytesOf(other));
        // And what the viewer built from the scene is that place.
        EXPECT_EQ(bytesOf(placeNamed(s, sh.place)), bytesOf(a));
    }
    // Seeds differ by scene and by place.
    EXPECT_NE(placeSeed("GamePlay", "City"), placeSeed("Arena", "City"));
    EXPECT_NE(placeSeed("GamePlay", "City"), placeSeed("GamePlay", "Forest"));
}

TEST(Places, NothingIsDressedInsideAColliderOnAStreetOnARouteOrWhereSomethingStands) {
    for (const Shipped& sh : kShipped) {
        SCOPED_TRACE(sh.place);
        auto e = loaded(sh.scene, sh.environment);
        const StaticScene s = placesOf(*e);
        const Place& p = placeNamed(s, sh.place);
        const PlaceInput& in = s.inputs()[size_t(&p - s.places().data())];
        ASSERT_FALSE(p.dressed.empty());
        ASSERT_FALSE(in.spots.empty());
        for (const Dressed& d : p.dressed) {
            const GroundRect& r = d.footprint;
            // The middle and the four corners of what it takes of the ground.
            const Vec3 ax = Quat::axisAngle(Vec3::up(), r.yaw) * Vec3::right(), az = Quat::axisAngle(Vec3::up(), r.yaw) * Vec3::forward();
            std::vector<Vec3> points{r.center};
            for (float sx : {-1.f, 1.f})
                for (float sz : {-1.f, 1.f}) points.push_back(r.center + ax * (sx * r.halfX) + az * (sz * r.halfZ));
            for (const Vec3& q : points) {
                for (const PlaceFeature& f : in.features) {
                    if (f.role == PlaceFeature::Role::Ground) continue;
                    EXPECT_GT(footprintOf(f).distanceTo(q), 0.f) << int(d.kind) << " inside " << f.name;
                }
                for (const GroundRect& st : p.streets) EXPECT_GT(st.distanceTo(q), 0.f) << int(d.kind) << " on a street";
                for (const GroundRect& t : p.tracks) EXPECT_GT(t.distanceTo(q), 0.f) << int(d.kind) << " on a track";
            }
            for (const auto& route : in.routes)
                for (size_t i = 1; i < route.size(); ++i) {
                    // Off the route: the middle well to one side of each stretch.
                    const Vec3 p0{route[i - 1].x, 0, route[i - 1].z}, p1{route[i].x, 0, route[i].z}, c{r.center.x, 0, r.center.z};
                    const Vec3 ab = p1 - p0;
                    const float t = std::clamp(dot(c - p0, ab) / std::max(ab.sqrLength(), 1e-6f), 0.f, 1.f);
                    EXPECT_GT(distance(c, p0 + ab * t), 1.5f) << int(d.kind) << " on a route";
                }
            for (const Vec3& spot : in.spots) {
                const Vec3 a{spot.x, 0, spot.z}, b{r.center.x, 0, r.center.z};
                EXPECT_GE(r.distanceTo(spot), 2.f) << int(d.kind) << " at " << b.x << "," << b.z << " too near " << a.x << "," << a.z;
            }
        }
    }
}

TEST(Places, ATownHasStreetsBetweenItsBuildingsAndWindowRowsUpTheirFaces) {
    auto e = loaded("GamePlay", 1);
    const StaticScene s = placesOf(*e);
    const Place& city = placeNamed(s, "City");
    const PlaceInput& in = s.inputs()[size_t(&city - s.places().data())];
    EXPECT_EQ(city.style, PlaceStyle::Town);
    // Streets both ways, none through a building.
    int alongZ = 0, alongX = 0;
    for (const GroundRect& st : city.streets) (st.halfZ > st.halfX ? alongZ : alongX)++;
    EXPECT_GE(alongZ, 1);
    EXPECT_GE(alongX, 1);
    for (const PlaceFeature& f : in.features) {
        if (f.role != PlaceFeature::Role::Building) continue;
        const GroundRect fp = footprintOf(f);
        for (const GroundRect& st : city.streets)
            for (float sx : {-1.f, 0.f, 1.f})
                for (float sz : {-1.f, 0.f, 1.f}) {
                    const Vec3 corner = fp.center + Quat::axisAngle(Vec3::up(), fp.yaw) * Vec3{sx * fp.halfX, 0, sz * fp.halfZ};
                    EXPECT_GT(st.distanceTo(corner), 0.f) << f.name;
                }
    }
    // The tower: on each of its four faces a row of windows on every floor above the ground floor,
    // the windows of a row level with each other, evenly spaced and on the face.
    std::map<std::pair<int, int>, std::vector<const WindowPane*>> rows;  // (face, floor)
    for (const WindowPane& w : city.windows) {
        if (w.building != "Tower" || w.floor == 0) continue;
        const int face = w.outward.x > 0.5f ? 0 : w.outward.x < -0.5f ? 1 : w.outward.z > 0.5f ? 2 : 3;
        rows[{face, w.floor}].push_back(&w);
    }
    const PlaceFeature& tower = *std::find_if(in.features.begin(), in.features.end(), [](const PlaceFeature& f) { return f.name == "Tower"; });
    const int floors = int((tower.size.y - 0.8f) / 3.3f);
    EXPECT_EQ(rows.size(), size_t(4 * (floors - 1)));
    for (const auto& [key, row] : rows) {
        SCOPED_TRACE("face " + std::to_string(key.first) + " floor " + std::to_string(key.second));
        ASSERT_GE(row.size(), 3u);
        for (const WindowPane* w : row) {
            EXPECT_NEAR(w->center.y, row.front()->center.y, 1e-3);
            // On the face: as far out from the middle as the face is (and a hair more).
            const Vec3 off = w->center - tower.center;
            const float out = dot(off, w->outward), half = std::fabs(dot(tower.size * 0.5f, w->outward));
            EXPECT_NEAR(out, half + 0.06f, 0.05f);
        }
        const float gap = distance(row[0]->center, row[1]->center);
        for (size_t i = 2; i < row.size(); ++i) EXPECT_NEAR(distance(row[i - 1]->center, row[i]->center), gap, 1e-3);
    }
}

TEST(Places, AFarmHasFieldsTracksAndRoofsAndAForestAWoodThickestAtItsEdges) {
    {
        auto e = loaded("GamePlay", 0);
        const StaticScene s = placesOf(*e);
        const Place& farm = placeNamed(s, "Landscape");
        EXPECT_EQ(farm.style, PlaceStyle::Farm);
        EXPECT_TRUE(farm.streets.empty());
        EXPECT_GE(std::count_if(farm.dressed.begin(), farm.dressed.end(), [](const Dressed& d) { return d.kind == Dressed::Kind::Field; }), 1);
        EXPECT_EQ(farm.tracks.size(), 3u);  // the fields route: four waypoints, three stretches
        // Gable roofs: a wedge over each building.
        EXPECT_EQ(std::count_if(farm.solids.begin(), farm.solids.end(), [](const Solid& x) { return x.mesh == Solid::Mesh::Wedge; }), 2);
    }
    auto e = loaded("GamePlay", 2);
    const StaticScene s = placesOf(*e);
    const Place& forest = placeNamed(s, "Forest");
    const PlaceInput& in = s.inputs()[size_t(&forest - s.places().data())];
    const PlaceFeature& ground = *std::find_if(in.features.begin(), in.features.end(), [](const PlaceFeature& f) { return f.role == PlaceFeature::Role::Ground; });
    int edge = 0, middle = 0;
    for (const Dressed& d : forest.dressed) {
        if (d.kind != Dressed::Kind::Tree) continue;
        const Vec3 off = d.footprint.center - ground.center;
        (std::max(std::fabs(off.x), std::fabs(off.z)) > ground.size.x * 0.5f - 16.f ? edge : middle)++;
    }
    // The band within 16 m of the edges is a little over half the ground; it holds far more trees.
    EXPECT_GT(edge, 100);
    EXPECT_GT(middle, 5);
    EXPECT_GT(edge, 3 * middle);
    // The scene's oak and pine are trees too: a trunk where each stands.
    for (const char* name : {"Oak", "Pine"}) {
        const PlaceFeature& f = *std::find_if(in.features.begin(), in.features.end(), [&](const PlaceFeature& x) { return x.name == name; });
        EXPECT_TRUE(std::any_of(forest.solids.begin(), forest.solids.end(), [&](const Solid& x) {
            return x.mesh == Solid::Mesh::Cylinder && std::fabs(x.model.at(0, 3) - f.center.x) < 1e-3f && std::fabs(x.model.at(2, 3) - f.center.z) < 1e-3f;
        })) << name;
    }
}

TEST(Places, AreBuiltOnceAndAgainOnlyWhenOneOfTheirCollidersChanges) {
    auto e = loaded("GamePlay", 1);
    StaticScene s;
    for (int i = 0; i < 20; ++i) {
        e->tick();
        s.update(*e, e->findAll<Collider>());
    }
    EXPECT_EQ(s.builds(), 1u);
    const uint64_t version = s.fixed().version;
    // A building grows: built again, once.
    SceneObject* tower = e->find("Tower");
    ASSERT_NE(tower, nullptr);
    tower->get<BoxCollider>()->size.y = 50.f;
    for (int i = 0; i < 5; ++i) {
        e->tick();
        s.update(*e, e->findAll<Collider>());
    }
    EXPECT_EQ(s.builds(), 2u);
    EXPECT_NE(s.fixed().version, version);
    // Another environment shown: the forest's place instead of the city's.
    e->find("City")->setActive(false);
    SceneObject* forest = nullptr;
    for (SceneObject* o : e->objects())
        if (o->name() == "Forest" && !o->node().parent()) forest = o;
    ASSERT_NE(forest, nullptr);
    forest->setActive(true);
    e->tick();
    s.update(*e, e->findAll<Collider>());
    EXPECT_EQ(s.builds(), 3u);
    ASSERT_EQ(s.places().size(), 1u);
    EXPECT_EQ(s.places().front().name, "Forest");
}

}  // namespace
