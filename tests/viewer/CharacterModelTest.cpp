// The characters' figures: the model on its own (a stride that follows the ground covered, a body
// that ends up lying flat, a scale that multiplies every size, a gun in the hands of a soldier and
// none in a mutant's), and drawn: a walking figure's legs in different places in two frames, a dead
// one lying along the ground where a standing one would be seen upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ViewerTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Collider.h"
#include "viewer/CharacterModel.h"
#include "viewer/Characters.h"
#include "viewer/Renderer.h"
#include "viewer/Window.h"

namespace {

using namespace vm;
using namespace vm::viewer;

CharacterLook soldier() {
    CharacterLook l;
    l.height = 1.8f;
    l.uniform = factionColour(1);
    l.headgear = CharacterLook::Headgear::Helmet;
    l.gun.kind = GunShape::Kind::Rifle;
    l.gun.length = 0.7f;
    return l;
}

struct Built {
    std::vector<Solid> parts;
    CharacterPoints points;
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};  // the parts' centres' bounds
};

Built build(const CharacterLook& look, const CharacterPose& pose, const Mat4& place = Mat4{}) {
    Built b;
    addCharacter(look, pose, place, b.parts, &b.points);
    for (const Solid& s : b.parts) {
        const Vec3 c{s.model.at(0, 3), s.model.at(1, 3), s.model.at(2, 3)};
        b.lo = {std::min(b.lo.x, c.x), std::min(b.lo.y, c.y), std::min(b.lo.z, c.z)};
        b.hi = {std::max(b.hi.x, c.x), std::max(b.hi.y, c.y), std::max(b.hi.z, c.z)};
    }
    return b;
}

TEST(CharacterModel, InStrideTheLegsSwingOppositeWaysAndStandingTheyAreTogether) {
    CharacterPose pose;
    pose.gait = 1.f;
    struct Case {
        float stride;
        int ahead;  // which thigh is forward: 0 left, 1 right
    };
    for (const Case c : {Case{kPi * 0.5f, 0}, Case{kPi * 1.5f, 1}}) {
        pose.stride = c.stride;
        const Built b = build(soldier(), pose);
        SCOPED_TRACE(c.stride);
        EXPECT_GT(b.points.legs[c.ahead].z, 0.08f);
        EXPECT_LT(b.points.legs[1 - c.ahead].z, -0.08f);
    }
    pose.gait = 0.f;
    const Built still = build(soldier(), pose);
    EXPECT_NEAR(still.points.legs[0].z, still.points.legs[1].z, 0.01f);
    // A whole cycle of the stride covers as much ground as strideMetres says: longer when running.
    EXPECT_GT(strideMetres(1.8f, 1.f), strideMetres(1.8f, 0.f));
    EXPECT_NEAR(strideMetres(3.6f, 0.f), 2.f * strideMetres(1.8f, 0.f), 1e-4f);
}

TEST(CharacterModel, TheStrideFollowsTheGroundCoveredAndStandsWhenTheCharacterDoes) {
    // A deer of the forest (a tagged capsule, no behaviour) walked along by hand, frame by frame.
    Engine engine;
    SceneObject& deer = engine.create("Deer");
    deer.setTag("Flesh");
    auto* cap = deer.add<CapsuleCollider>();
    cap->radius = 0.4f, cap->height = 1.6f, cap->center = {0, 0.8f, 0};
    Characters characters;
    std::vector<Solid> out;
    auto stride = [&] {
        out.clear();
        characters.gather(engine, nullptr, out);
        EXPECT_EQ(characters.seen().size(), 1u);
        return characters.seen().empty() ? 0.f : characters.seen()[0].pose.stride;
    };
    engine.tick();
    const float start = stride();
    const float metres = 0.02f;  // a frame's walk at 1.2 m/s
    for (int i = 1; i <= 60; ++i) {
        deer.node().setPosition({0, 0, metres * float(i)});
        engine.tick();
        stride();
    }
    const float walked = stride() - start;
    // 1.2 m walked: the stride moved by that share of its cycle (the pace is a walk's).
    EXPECT_NEAR(walked, 1.2f / strideMetres(1.6f, 0.f) * 2.f * kPi, 0.05f);
    // Standing, and then with the game paused while it is carried away, the stride stays.
    for (int i = 0; i < 10; ++i) engine.tick();
    const float standing = stride();
    EXPECT_NEAR(standing, start + walked, 1e-4f);
    engine.setTimeScale(0.f);
    deer.node().setPosition({0, 0, 5.f});
    engine.tick();
    EXPECT_NEAR(stride(), standing, 1e-4f);
}

TEST(CharacterModel, ADeadBodyEndsLyingFlatWhereItStoodAndStandsAtFirst) {
    CharacterPose pose;
    pose.sinceDeath = 0.f;
    const Built falling = build(soldier(), pose);
    EXPECT_GT(falling.points.head.y, 1.4f);  // upright at the moment of death
    pose.sinceDeath = kDeathFallSeconds + 1.f;
    const Built lying = build(soldier(), pose);
    // Flat: nothing higher than a body lying on its back, head and feet a body's length apart on the
    // ground, about where the character stood.
    EXPECT_LT(lying.hi.y, 0.45f);
    EXPECT_LT(lying.points.head.y, 0.4f);
    EXPECT_GT(std::fabs(lying.points.head.z - lying.points.feet.z), 1.2f);
    EXPECT_LT(std::fabs((lying.points.head.z + lying.points.feet.z) * 0.5f), 0.5f);
    EXPECT_FALSE(lying.points.hasGun);  // the gun was dropped
}

TEST(CharacterModel, TheCharactersScaleMultipliesEverySize) {
    const CharacterPose pose;
    const Built one = build(soldier(), pose);
    const Built two = build(soldier(), pose, Mat4::trs({}, Quat{}, Vec3{2, 2, 2}));
    ASSERT_EQ(one.parts.size(), two.parts.size());
    EXPECT_NEAR(two.points.head.y, 2.f * one.points.head.y, 1e-3f);
    EXPECT_NEAR(two.hi.y - two.lo.y, 2.f * (one.hi.y - one.lo.y), 1e-3f);
    for (size_t i = 0; i < one.parts.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const float a = std::hypot(one.parts[i].model.at(0, c), one.parts[i].model.at(1, c), one.parts[i].model.at(2, c));
            const float b = std::hypot(two.parts[i].model.at(0, c), two.parts[i].model.at(1, c), two.parts[i].model.at(2, c));
            EXPECT_NEAR(b, 2.f * a, 1e-4f) << "part " << i;
        }
}

TEST(CharacterModel, SoldiersHoldTheirGunAndAimItMutantsStrikeWithClaws) {
    CharacterPose pose;
    const Built low = build(soldier(), pose);
    ASSERT_TRUE(low.points.hasGun);
    pose.aiming = true;
    const Built aiming = build(soldier(), pose);
    // Aimed: the muzzle up at the shoulders and pointing straight ahead; held low it points down.
    EXPECT_GT(aiming.points.muzzle.y, low.points.muzzle.y);
    EXPECT_GT(aiming.points.muzzleDirection.z, 0.99f);
    EXPECT_LT(low.points.muzzleDirection.y, -0.1f);
    pose.aimPitch = 30.f;
    EXPECT_NEAR(build(soldier(), pose).points.muzzleDirection.y, std::sin(30.f * kDeg2Rad), 0.02f);
    // A shot flashes at the muzzle for a moment: some parts more, shining by themselves.
    pose.sinceShot = 0.f;
    const Built shot = build(soldier(), pose);
    pose.sinceShot = 1.f;
    const Built after = build(soldier(), pose);
    auto shining = [](const Built& b) { return std::count_if(b.parts.begin(), b.parts.end(), [](const Solid& s) { return s.emissive >= 1.f; }); };
    EXPECT_GT(shining(shot), shining(after));

    CharacterLook mutant = soldier();
    mutant.build = CharacterLook::Build::Mutant;
    mutant.gun = {};
    EXPECT_FALSE(build(mutant, CharacterPose{}).points.hasGun);
}

TEST(CharacterModel, FrostAndAHitShowOnTheWholeFigure) {
    CharacterPose pose;
    const Built plain = build(soldier(), pose);
    pose.frozen = true;
    const Built frozen = build(soldier(), pose);
    // Every part takes the frost's pale tint, and a see-through shell of ice stands round the figure.
    EXPECT_EQ(std::count_if(frozen.parts.begin(), frozen.parts.end(), [](const Solid& s) { return s.color.a < 1.f; }), 1);
    EXPECT_GT(frozen.parts[0].color.b, plain.parts[0].color.b);
    pose.frozen = false;
    pose.sinceHit = 0.f;
    const Built hit = build(soldier(), pose);
    EXPECT_GT(hit.parts[0].emissive, 0.5f);
    pose.sinceHit = kHitFlashSeconds;
    EXPECT_EQ(build(soldier(), pose).parts[0].emissive, 0.f);
}

// ---- drawn ----

/// One window and renderer for the drawn checks: a camera 6 m in front of a figure at the origin.
struct Stage {
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    ViewCamera camera;
    Stage() {
        std::string why;
        window = Window::open("figures", 640, 480, why);
        if (!window) return;
        renderer = std::make_unique<Renderer>();
        camera.width = 640, camera.height = 480;
        camera.position = {0, 1.f, -6.f};
        camera.rotation = Quat{};
    }
    viewertest::Picture draw(const std::vector<Solid>& solids) {
        Solid ground;
        ground.model = Mat4::trs({0, -0.5f, 0}, Quat{}, {60, 1, 60});
        ground.color = kGroundColour;
        std::vector<Solid> all = solids;
        all.push_back(ground);
        renderer->draw(camera, all, {});
        const std::vector<unsigned char> rgba = window->readPixels();
        viewertest::Picture p;
        p.width = window->width(), p.height = window->height();
        p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
        for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i)
            for (int c = 0; c < 3; ++c) p.rgb[i * 3 + size_t(c)] = rgba[i * 4 + size_t(c)];
        return p;
    }
    Color at(const viewertest::Picture& p, Vec3 world) const {
        const auto q = camera.project(world);
        EXPECT_TRUE(q);
        return q ? p.at(int(q->x), int(q->y)) : Color{};
    }
};

bool near(Color a, Color b) { return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) < 0.06f; }

TEST(CharacterModelDrawn, AWalkingFiguresLegsAreInDifferentPlacesInTwoFrames) {
    Stage stage;
    ASSERT_TRUE(stage.window);
    // Seen from the side, walking across the view.
    const Mat4 place = Mat4::trs({}, Quat::axisAngle(Vec3::up(), 90.f), Vec3::one());
    CharacterPose pose;
    pose.gait = 1.f;
    pose.stride = kPi * 0.5f;
    std::vector<Solid> a, b;
    CharacterPoints pa, pb;
    addCharacter(soldier(), pose, place, a, &pa);
    pose.stride = kPi;  // a quarter of a cycle on: the legs pass each other under the hips
    addCharacter(soldier(), pose, place, b, &pb);
    const viewertest::Picture first = stage.draw(a), second = stage.draw(b);
    // Where the forward thigh is in the first frame the trousers show; in the second, that leg has
    // swung back under the body and the ground and sky show there instead.
    const Color trousersFirst = stage.at(first, pa.legs[0]);
    EXPECT_TRUE(viewertest::sameHue(trousersFirst, factionColour(1)) || trousersFirst.b > trousersFirst.r * 1.5f);
    EXPECT_FALSE(near(stage.at(second, pa.legs[0]), trousersFirst));
    EXPECT_GT(std::fabs(pa.legs[0].x - pb.legs[0].x), 0.08f);
}

TEST(CharacterModelDrawn, ADeadFigureLiesOnTheGround) {
    Stage stage;
    ASSERT_TRUE(stage.window);
    CharacterPose pose;
    std::vector<Solid> standing, lying;
    CharacterPoints ps, pl;
    // Lying across the view, so its length shows.
    const Mat4 place = Mat4::trs({}, Quat::axisAngle(Vec3::up(), 90.f), Vec3::one());
    addCharacter(soldier(), pose, place, standing, &ps);
    pose.sinceDeath = kDeathFallSeconds + 0.5f;
    addCharacter(soldier(), pose, place, lying, &pl);
    const viewertest::Picture up = stage.draw(standing), down = stage.draw(lying);
    const Color sky = stage.at(stage.draw({}), ps.chest);
    // Standing, its chest hides the sky behind it; lying, that sky shows again, and the body is drawn
    // low along the ground: its chest a few centimetres over the ground, half a body's length away.
    EXPECT_FALSE(near(stage.at(up, ps.chest), sky));
    EXPECT_TRUE(near(stage.at(down, ps.chest), sky));
    EXPECT_LT(pl.chest.y, 0.35f);
    EXPECT_TRUE(viewertest::sameHue(stage.at(down, pl.chest), factionColour(1)) || stage.at(down, pl.chest).b > stage.at(down, pl.chest).r * 1.5f);
}

}  // namespace
