/*
 * Builds the visible shapes of one place from its colliders: grounds, buildings and obstacles
 * become coloured boxes, cylinders, cones, spheres and wedges, and plants, lamps and fields are
 * scattered between them. A Builder does this in a fixed order, because later steps read the
 * streets, tracks and dressing that earlier ones recorded to learn where things may stand. The
 * random choices come from one generator started by the seed, so adding or removing a single draw
 * changes what is built after it. Distances between things are measured flat, on x and z.
 */
#include "viewer/Places.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace vm::viewer {

namespace {

// ---- the dressing's own random numbers ------------------------------------------------------------

/// SplitMix64: small, fast, and the same sequence on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        // The state moves on by a fixed step and only the returned copy is mixed, so the n-th
        // number depends on the seed and n alone.
        uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    /// 0 <= u < 1.
    float uniform() { return float(next() >> 40) / float(1ull << 24); }
    // Uses exactly one draw, also when lo equals hi. Callers have to pass the ends in order, since
    // nothing swaps them.
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
    // A count of zero or less gives 0 without using a draw, so the sequence does not move on in
    // that case.
    int below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }
    // uniform() stays below 1, so a chance of 1 always holds and a chance of 0 never does; both
    // still use a draw.
    bool chance(float p) { return uniform() < p; }
    template <class T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[size_t(below(int(N)))];
    }

private:
    uint64_t s_;
};

// ---- colours ---------------------------------------------------------------------------------------

constexpr Color rgb(float r, float g, float b) { return {r, g, b, 1.f}; }
// Scales the three channels by one factor and keeps alpha. Factors above 1 brighten, and each
// channel is cut at 1: 0.9 times 1.5 gives 1, not 1.35.
Color shade(Color c, float f) { return {std::min(c.r * f, 1.f), std::min(c.g * f, 1.f), std::min(c.b * f, 1.f), c.a}; }
// One draw serves all three channels, so the colour gets lighter or darker but keeps its hue
// unless a channel is cut at 1. An amount of 0.05 gives factors from 0.95 to 1.05.
Color vary(Color c, Rng& rng, float amount) { return shade(c, 1.f + rng.range(-amount, amount)); }

constexpr Color kPavement = rgb(0.60f, 0.60f, 0.57f);
constexpr Color kGrass = rgb(0.42f, 0.56f, 0.28f);
constexpr Color kForestFloor = rgb(0.31f, 0.40f, 0.22f);
constexpr Color kAsphalt = rgb(0.25f, 0.26f, 0.28f);
constexpr Color kMarking = rgb(0.92f, 0.92f, 0.86f);
constexpr Color kKerb = rgb(0.72f, 0.72f, 0.70f);
constexpr Color kDirt = rgb(0.52f, 0.42f, 0.29f);
constexpr Color kTrail = rgb(0.45f, 0.36f, 0.25f);
constexpr Color kSoil = rgb(0.40f, 0.29f, 0.19f);
constexpr Color kGlass = rgb(0.19f, 0.26f, 0.36f);
constexpr Color kLitWindow = rgb(0.98f, 0.86f, 0.56f);
constexpr Color kDoor = rgb(0.30f, 0.22f, 0.16f);
constexpr Color kRoofFlat = rgb(0.36f, 0.36f, 0.37f);
constexpr Color kPlant = rgb(0.70f, 0.71f, 0.72f);
constexpr Color kMetal = rgb(0.30f, 0.31f, 0.33f);
constexpr Color kLamp = rgb(1.00f, 0.93f, 0.70f);
constexpr Color kBark = rgb(0.36f, 0.26f, 0.17f);
constexpr Color kWood = rgb(0.55f, 0.42f, 0.28f);
constexpr Color kFenceWood = rgb(0.56f, 0.47f, 0.35f);
constexpr Color kWhiteTrim = rgb(0.90f, 0.89f, 0.84f);
constexpr Color kStone = rgb(0.53f, 0.53f, 0.51f);
constexpr Color kMoss = rgb(0.30f, 0.44f, 0.20f);
constexpr Color kStraw = rgb(0.84f, 0.71f, 0.38f);
constexpr Color kTallWalls[] = {rgb(0.64f, 0.65f, 0.67f), rgb(0.50f, 0.56f, 0.63f), rgb(0.71f, 0.65f, 0.55f), rgb(0.57f, 0.58f, 0.60f)};
constexpr Color kLowWalls[] = {rgb(0.60f, 0.34f, 0.27f), rgb(0.79f, 0.73f, 0.61f), rgb(0.46f, 0.56f, 0.56f), rgb(0.68f, 0.61f, 0.52f)};
constexpr Color kAwnings[] = {rgb(0.72f, 0.18f, 0.15f), rgb(0.15f, 0.45f, 0.35f), rgb(0.20f, 0.32f, 0.62f), rgb(0.85f, 0.62f, 0.15f)};
constexpr Color kContainers[] = {rgb(0.62f, 0.22f, 0.16f), rgb(0.16f, 0.36f, 0.58f), rgb(0.20f, 0.46f, 0.30f), rgb(0.80f, 0.55f, 0.15f)};
constexpr Color kLeaves[] = {rgb(0.26f, 0.48f, 0.18f), rgb(0.32f, 0.52f, 0.20f), rgb(0.22f, 0.42f, 0.16f), rgb(0.38f, 0.55f, 0.22f)};
constexpr Color kNeedles[] = {rgb(0.14f, 0.34f, 0.18f), rgb(0.17f, 0.38f, 0.20f), rgb(0.12f, 0.30f, 0.16f)};
constexpr Color kCrops[] = {rgb(0.80f, 0.68f, 0.30f), rgb(0.36f, 0.56f, 0.20f), rgb(0.52f, 0.64f, 0.27f)};
constexpr Color kHouseWalls[] = {rgb(0.88f, 0.85f, 0.76f), rgb(0.84f, 0.80f, 0.66f), rgb(0.90f, 0.88f, 0.84f)};
constexpr Color kHouseRoofs[] = {rgb(0.55f, 0.22f, 0.17f), rgb(0.40f, 0.26f, 0.20f), rgb(0.34f, 0.34f, 0.38f)};

// ---- solids ----------------------------------------------------------------------------------------

Quat yawQ(float degrees) { return Quat::axisAngle(Vec3::up(), degrees); }

// The size is the full width, height and depth, not half of them, and the centre is the middle of
// the shape. Something that stands on the ground therefore needs its centre raised by half its
// height.
Solid solid(Solid::Mesh mesh, Vec3 center, Quat rotation, Vec3 size, Color colour) {
    Solid s;
    s.mesh = mesh;
    s.model = Mat4::trs(center, rotation, size);
    s.color = colour;
    return s;
}

/// Flat on the ground: takes shadows, casts none.
Solid flat(Vec3 center, Quat rotation, Vec3 size, Color colour) {
    Solid s = solid(Solid::Mesh::Box, center, rotation, size, colour);
    s.castsShadow = false;
    return s;
}

/// A small detail on a wall or the ground (a window, a band, a kerb): drawn, but too thin to cast
/// a shadow worth its cost.
Solid detail(Solid s) {
    s.castsShadow = false;
    return s;
}

/// A placement frame: where a local point lies in the world.
struct Frame {
    Vec3 origin;
    Quat rotation;
    // For points: turns and then moves. Directions must go through axis(), which leaves the origin
    // out.
    Vec3 at(Vec3 local) const { return origin + rotation * local; }
    Vec3 axis(Vec3 local) const { return rotation * local; }
};

/// A cylinder lying along `axis` (a unit vector), `length` long.
Solid lyingCylinder(Vec3 center, Vec3 axis, float diameter, float length, Color colour) {
    // The two directions given to lookRotation must not be parallel, so an axis within about 26
    // degrees of vertical is paired with forward instead of up.
    const Vec3 side = std::fabs(axis.y) > 0.9f ? Vec3::forward() : Vec3::up();
    // lookRotation turns +z to the first argument and +y towards the second: the cylinder's y
    // (its length) goes along the axis.
    const Quat r = Quat::lookRotation(side, axis);
    return solid(Solid::Mesh::Cylinder, center, r, {diameter, length, diameter}, colour);
}

// The yaw in degrees for which yawQ() turns +x to this direction, seen from above; y is ignored.
// For example {0, 0, -1} gives 90.
float yawOf(Vec3 xAxis) { return std::atan2(-xAxis.z, xAxis.x) * kRad2Deg; }

// The limit of 0.98 allows a lean of about 11 degrees. A shape turned upside down does not count
// as upright.
bool upright(Quat r) { return (r * Vec3::up()).y > 0.98f; }

/// Whether `name` holds `word` (lower case), whatever the case of its letters: a hint of what a
/// collider stands for ("Barn", "Pine", "Garage").
bool named(std::string_view name, std::string_view word) {
    // Only the name is lowered, so a word with a capital would never match. The word may stand
    // anywhere inside the name.
    std::string a(name);
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(word) != std::string::npos;
}

// ---- the ground's geometry ------------------------------------------------------------------------

bool overlaps(const GroundRect& a, const GroundRect& b, float margin) {
    // Separating axes: the two rectangles' own axes.
    const Vec3 axes[4] = {yawQ(a.yaw) * Vec3::right(), yawQ(a.yaw) * Vec3::forward(), yawQ(b.yaw) * Vec3::right(),
                          yawQ(b.yaw) * Vec3::forward()};
    // Half the length of the rectangle's shadow on a unit axis. Two rectangles are apart on that
    // axis when their centres lie further from each other than both reaches and the margin
    // together.
    auto reach = [](const GroundRect& r, Vec3 axis) {
        const Vec3 ax = yawQ(r.yaw) * Vec3::right(), az = yawQ(r.yaw) * Vec3::forward();
        return r.halfX * std::fabs(dot(ax, axis)) + r.halfZ * std::fabs(dot(az, axis));
    };
    Vec3 d = b.center - a.center;
    d.y = 0.f;
    // One axis with a gap is enough to prove them apart. With half widths of 5 and 3 and centres 9
    // apart on x, a margin of 0 finds a gap (9 > 8), while a margin of 2.5 does not (9 < 10.5).
    for (const Vec3& axis : axes)
        if (std::fabs(dot(d, axis)) > reach(a, axis) + reach(b, axis) + margin) return false;
    return true;
}

float segmentDistance(Vec3 p, Vec3 a, Vec3 b) {
    p.y = a.y = b.y = 0.f;
    const Vec3 ab = b - a;
    const float l2 = ab.sqrLength();
    // The nearest point is held between the two ends. A segment of almost no length would divide
    // by nearly zero, so it counts as the point a.
    const float t = l2 > 1e-9f ? std::clamp(dot(p - a, ab) / l2, 0.f, 1.f) : 0.f;
    return distance(p, a + ab * t);
}

float flatDistance(Vec3 a, Vec3 b) {
    a.y = b.y = 0.f;
    return distance(a, b);
}

constexpr float kSpotClear = 3.0f;     // metres kept free round where something of the scene stands
constexpr float kRouteClear = 2.2f;    // either side of a route
constexpr float kFeatureClear = 0.6f;  // between dressing and a collider's footprint

/// The place being built.
class Builder {
public:
    // Keeps a reference to the input and pointers to its ground features, so the input must
    // outlive the builder and its feature list must not change meanwhile. Every feature that is
    // not a ground blocks its footprint from the start, before anything is drawn.
    Builder(const PlaceInput& in, uint64_t seed) : in_(in), rng_(seed) {
        place_.name = in.name;
        place_.style = in.style;
        for (const PlaceFeature& f : in.features) {
            if (f.role == PlaceFeature::Role::Ground) grounds_.push_back(&f);
            else blocked_.push_back(footprintOf(f));
        }
    }

    // The order matters. Streets come before buildings because frontOf() turns doors towards them,
    // and streets or tracks come before the dressing because clear() keeps off them. The dressing
    // comes last, so it fills only what is left.
    Place build() {
        for (const PlaceFeature* g : grounds_) ground(*g);
        if (in_.style == PlaceStyle::Town) streets();
        else tracks();
        for (const PlaceFeature& f : in_.features) {
            if (f.role == PlaceFeature::Role::Building) building(f);
            else if (f.role == PlaceFeature::Role::Obstacle) obstacle(f);
        }
        switch (in_.style) {
            case PlaceStyle::Town: townDressing(); break;
            case PlaceStyle::Farm: farmDressing(); break;
            case PlaceStyle::Forest: forestDressing(); break;
        }
        // The result is moved out of the member, which would otherwise be copied, so build() can
        // be called only once on a builder.
        return std::move(place_);
    }

private:
    void add(Solid s) { place_.solids.push_back(s); }

    // ---- where things may go ----

    /// The top of the ground under `p` (the highest ground whose footprint holds it), if any.
    std::optional<float> groundTop(Vec3 p, float margin) const {
        // Stays empty when no ground holds the point, which callers take as a place where nothing
        // can stand or be drawn.
        std::optional<float> top;
        for (const PlaceFeature* g : grounds_) {
            const GroundRect r = footprintOf(*g);
            const Vec3 local = yawQ(r.yaw).inverse() * (p - r.center);
            // The margin shrinks the ground on all sides: with a half width of 30 and a margin of
            // 2, a point 29 from the centre line is already off it.
            if (std::fabs(local.x) > r.halfX - margin || std::fabs(local.z) > r.halfZ - margin) continue;
            const float t = g->center.y + g->size.y * 0.5f;
            // Where grounds overlap, such as a deck over a yard, the highest top wins.
            if (!top || t > *top) top = t;
        }
        return top;
    }

    /// Whether a round thing of radius `r` may stand at `p`.
    bool clear(Vec3 p, float r) const {
        // The extra metre keeps the thing's rim away from the edge of the ground. The tests below
        // each add their own gap to the radius in the same way.
        if (!groundTop(p, r + 1.f)) return false;
        for (const GroundRect& b : blocked_)
            if (b.distanceTo(p) < r + kFeatureClear) return false;
        // The gap of 0.4 m fits what street() plants: a lamp of radius 0.3 needs 0.7 m and stands
        // 0.8 m out, a tree of radius 1.4 needs 1.8 m and stands 2.4 m out.
        for (const GroundRect& s : place_.streets)
            if (s.distanceTo(p) < r + 0.4f) return false;
        for (const GroundRect& t : place_.tracks)
            if (t.distanceTo(p) < r + 0.5f) return false;
        for (const Vec3& s : in_.spots)
            if (flatDistance(s, p) < r + kSpotClear) return false;
        // Starts at the second point, since a stretch needs two; a route with one point keeps
        // nothing free.
        for (const auto& route : in_.routes)
            for (size_t i = 1; i < route.size(); ++i)
                if (segmentDistance(p, route[i - 1], route[i]) < r + kRouteClear) return false;
        // Reads what has been recorded so far, so a thing must be tested before it is put();
        // afterwards it would block itself.
        for (const Dressed& d : place_.dressed)
            if (d.footprint.distanceTo(p) < r + 0.3f) return false;
        return true;
    }

    /// Whether a rectangle may lie at `rect` (fields).
    bool clear(const GroundRect& rect, float margin) const {
        // Tests the four corners against the ground with 2 m to spare. A ground's footprint is a
        // convex rectangle, so if it holds all corners it holds the whole field.
        const Vec3 ax = yawQ(rect.yaw) * Vec3::right(), az = yawQ(rect.yaw) * Vec3::forward();
        for (float sx : {-1.f, 1.f})
            for (float sz : {-1.f, 1.f})
                if (!groundTop(rect.center + ax * (sx * rect.halfX) + az * (sz * rect.halfZ), 2.f)) return false;
        for (const GroundRect& b : blocked_)
            if (overlaps(rect, b, margin)) return false;
        for (const GroundRect& t : place_.tracks)
            if (overlaps(rect, t, 1.f)) return false;
        for (const Dressed& d : place_.dressed)
            if (overlaps(rect, d.footprint, margin)) return false;
        for (const Vec3& s : in_.spots)
            if (rect.distanceTo(s) < kSpotClear + 1.f) return false;
        // Checks 21 or so points along each stretch instead of the exact distance: a 40 m stretch
        // is sampled every 2 m.
        for (const auto& route : in_.routes)
            for (size_t i = 1; i < route.size(); ++i)
                for (float t = 0.f; t <= 1.f; t += 0.05f)
                    if (rect.distanceTo(route[i - 1] + (route[i] - route[i - 1]) * t) < kRouteClear) return false;
        return true;
    }

    // Records a round thing as an unturned square with the radius as its half sides, which later
    // clear() calls then keep away from. It draws nothing; the caller adds the solids.
    void put(Dressed::Kind kind, Vec3 at, float radius) { place_.dressed.push_back({kind, {at, radius, radius, 0.f}}); }

    // ---- grounds, streets and tracks ----

    void ground(const PlaceFeature& g) {
        // The ground is drawn with the collider's own centre, turn and size, so its top is the
        // height the other steps measure from.
        const Color c = in_.style == PlaceStyle::Town ? kPavement : in_.style == PlaceStyle::Farm ? kGrass : kForestFloor;
        add(flat(g.center, g.rotation, g.size, c));
    }

    // An interval along one axis: the room a building takes from the streets, or a stretch of
    // street between two crossings.
    struct Span {
        float lo, hi;
    };

    /// Street centre lines across one axis of a ground, clear of every building's footprint.
    std::vector<float> streetLines(float lo, float hi, const std::vector<Span>& blocked, float halfWidth) {
        std::vector<float> feasible;
        // Tries a centre line every half metre, with the street's edge at least 6 m inside the
        // ground. For a ground from -40 to 40 and a half width of 4.5 the lines run from -29.5 to
        // 29.5.
        for (float c = lo + halfWidth + 6.f; c <= hi - halfWidth - 6.f; c += 0.5f) {
            bool ok = true;
            // The street's strip and a blocked span collide only if they truly overlap; touching
            // edges are allowed.
            for (const Span& b : blocked)
                if (c + halfWidth > b.lo && c - halfWidth < b.hi) ok = false;
            if (ok) feasible.push_back(c);
        }
        std::vector<float> chosen;
        // No room for a street is a normal result and uses no random draw.
        if (feasible.empty()) return chosen;
        // The first near the middle (a few metres either way, by the seed), the second as near the
        // middle as it can be while a block's width away from the first.
        const float mid = (lo + hi) * 0.5f + rng_.range(-6.f, 6.f);
        // The candidate nearest to `to` among those at least `gap` from `awayFrom`. On a tie the
        // lower coordinate stays, because only a strictly nearer one replaces it.
        auto nearest = [&](float to, float awayFrom, float gap) -> std::optional<float> {
            std::optional<float> best;
            for (float c : feasible)
                if (std::fabs(c - awayFrom) >= gap && (!best || std::fabs(c - to) < std::fabs(*best - to))) best = c;
            return best;
        };
        // The far-off 1e9 with a gap of 0 switches the distance test off, and the list is known
        // not to be empty, so there is always a value to take.
        const float first = *nearest(mid, 1e9f, 0.f);
        chosen.push_back(first);
        // The second line may not exist. With candidates from -29.5 to 29.5, a first line at 5
        // allows a second at -27, but a first line at 0 leaves none 32 m away.
        if (auto second = nearest((lo + hi) * 0.5f, first, 32.f)) chosen.push_back(*second);
        return chosen;
    }

    void streets() {
        constexpr float kHalfWidth = 4.5f, kKerbGap = 2.5f;
        for (const PlaceFeature* g : grounds_) {
            const GroundRect r = footprintOf(*g);
            if (r.halfX < 25.f || r.halfZ < 25.f) continue;  // a deck, a yard: no streets
            const float top = g->center.y + g->size.y * 0.5f;
            std::vector<Span> alongZ, alongX;  // buildings blocking streets running along z (their x spans) and along x
            // The spans are taken from every building, whatever ground it stands on, and are
            // widened by the kerb gap so a street keeps 2.5 m from the walls.
            for (const PlaceFeature& f : in_.features) {
                if (f.role != PlaceFeature::Role::Building) continue;
                Vec3 lo, hi;
                bounds(footprintOf(f), lo, hi);
                // A street running along z takes up a range of x, so it is the building's x extent
                // that blocks it, and the other way round below.
                alongZ.push_back({lo.x - kKerbGap, hi.x + kKerbGap});
                alongX.push_back({lo.z - kKerbGap, hi.z + kKerbGap});
            }
            const float x0 = r.center.x - r.halfX, x1 = r.center.x + r.halfX, z0 = r.center.z - r.halfZ, z1 = r.center.z + r.halfZ;
            const std::vector<float> xs = streetLines(x0, x1, alongZ, kHalfWidth);
            const std::vector<float> zs = streetLines(z0, z1, alongX, kHalfWidth);
            // All streets of this ground are recorded before the first is drawn, because street()
            // asks clear() where lamps and trees may go, and that must already know the crossing
            // streets. The narrow side of the rectangle also tells frontOf() which way the street
            // runs.
            for (float x : xs) place_.streets.push_back({{x, top, r.center.z}, kHalfWidth, r.halfZ, 0.f});
            for (float z : zs) place_.streets.push_back({{r.center.x, top, z}, r.halfX, kHalfWidth, 0.f});
            for (float x : xs) street(top, true, x, z0, z1, zs, kHalfWidth);
            for (float z : zs) street(top, false, z, x0, x1, xs, kHalfWidth);
        }
    }

    /// One street: asphalt, kerbs and a dashed centre line broken where the crossing streets pass,
    /// zebra crossings before each crossing, lamps and trees beside it.
    void street(float top, bool alongZ, float c, float from, float to, const std::vector<float>& crossings, float half) {
        // Lets the rest of the function work with "along" and "across" for both directions.
        // `across` is measured from the centre line and `y` from the top of the ground.
        auto point = [&](float along, float across, float y) {
            return alongZ ? Vec3{c + across, top + y, along} : Vec3{along, top + y, c + across};
        };
        auto size = [&](float along, float across, float y) { return alongZ ? Vec3{across, y, along} : Vec3{along, y, across}; };
        // The asphalt is 3 cm thick and rests on the ground. The markings are centred at 0.035
        // with a thickness of 0.01, so they lie exactly on top of it.
        add(flat(point((from + to) * 0.5f, 0.f, 0.015f), Quat{}, size(to - from, half * 2.f, 0.03f), kAsphalt));
        // The stretches between crossings.
        std::vector<Span> open;
        // Walks from one end to the other and cuts out each crossing's width. From -40 to 40 with
        // a crossing at 0 and a half width of 4.5, the stretches are -40 to -4.5 and 4.5 to 40.
        // The crossings come with the street nearest the middle first, so they must be sorted for
        // this.
        float start = from;
        std::vector<float> sorted = crossings;
        std::sort(sorted.begin(), sorted.end());
        for (float x : sorted) {
            if (x - half > start) open.push_back({start, x - half});
            start = x + half;
        }
        if (start < to) open.push_back({start, to});
        for (const Span& s : open) {
            const float len = s.hi - s.lo, mid = (s.lo + s.hi) * 0.5f;
            // The kerbs begin at the asphalt's edge and run only along the open stretches, so they
            // never close off a crossing street.
            for (float side : {-1.f, 1.f}) add(flat(point(mid, side * (half + 0.15f), 0.07f), Quat{}, size(len, 0.3f, 0.14f), kKerb));
            // Dashes of 2 m start every 5 m, the first 2 m into the stretch and the last ending at
            // least 1 m before its end. A stretch from -40 to -4.5 gets seven, starting at -38 and
            // ending with the one at -8.
            for (float d = s.lo + 2.f; d + 2.f <= s.hi - 1.f; d += 5.f)
                add(flat(point(d + 1.f, 0.f, 0.035f), Quat{}, size(2.f, 0.16f, 0.01f), kMarking));
        }
        // Zebra crossings on the approaches to each crossing.
        for (float x : sorted)
            for (float side : {-1.f, 1.f}) {
                // The stripes are 2.6 m long, so they cover 0.7 to 3.3 m beyond the edge of the
                // crossing street.
                const float at = x + side * (half + 2.f);
                // Leaves out a zebra that would come within 2 m of the street's end, where the
                // crossing lies too near the edge.
                if (at < from + 2.f || at > to - 2.f) continue;
                // With a half width of 4.5 this lays seven stripes, from -3.7 to 2.9, each 0.55
                // wide with an equal gap.
                for (float k = -half + 0.8f; k <= half - 0.8f; k += 1.1f)
                    add(flat(point(at, k, 0.035f), Quat{}, size(2.6f, 0.55f, 0.01f), kMarking));
            }
        // Lamps on alternate sides every 22 m and a street tree between them, off the crossings.
        float side = rng_.chance(0.5f) ? 1.f : -1.f;
        for (float d = from + 8.f + rng_.range(0.f, 6.f); d < to - 6.f; d += 11.f) {
            bool nearCrossing = false;
            for (float x : sorted)
                if (std::fabs(d - x) < half + 4.f) nearCrossing = true;
            // The side changes at every step, also at one skipped for a crossing. Lamp and tree
            // take turns at the same pace, so the lamps of one street share a side and the trees
            // take the other.
            side = -side;
            if (nearCrossing) continue;
            // Counts 11 m steps from the street's start: places at 8, 19 and 30 m give 0, 1 and 2,
            // so lamp, tree, lamp.
            const bool lamp = int(std::floor((d - from) / 11.f)) % 2 == 0;
            const Vec3 at = point(d, side * (half + (lamp ? 0.8f : 2.4f)), 0.f);
            if (lamp) {
                if (!clear(at, 0.3f)) continue;
                // The arm points against the side the lamp stands on, which is back over the
                // asphalt.
                streetLamp(at, alongZ ? Vec3{-side, 0, 0} : Vec3{0, 0, -side});
                put(Dressed::Kind::Lamp, at, 0.3f);
            } else {
                if (!clear(at, 1.4f)) continue;
                broadleaf(at, rng_.range(4.5f, 6.5f));
                put(Dressed::Kind::Tree, at, 1.4f);
            }
        }
    }

    // `towardsStreet` must be a level unit vector. The arm is 1.4 m long and centred 0.7 m out, so
    // it starts at the post; the head hangs near its tip. From a foot 0.8 m outside the asphalt,
    // the head ends 0.55 m over it.
    void streetLamp(Vec3 foot, Vec3 towardsStreet) {
        constexpr float h = 5.6f;
        add(solid(Solid::Mesh::Cylinder, foot + Vec3{0, h * 0.5f, 0}, Quat{}, {0.16f, h, 0.16f}, kMetal));
        add(lyingCylinder(foot + Vec3{0, h - 0.1f, 0} + towardsStreet * 0.7f, towardsStreet, 0.1f, 1.4f, kMetal));
        Solid head = solid(Solid::Mesh::Box, foot + Vec3{0, h - 0.22f, 0} + towardsStreet * 1.35f, Quat{}, {0.45f, 0.14f, 0.45f}, kLamp);
        // Makes the head glow by itself, apart from the light that falls on it.
        head.emissive = 0.85f;
        add(head);
    }

    // Lays a strip of ground along each stretch of each route. Farm and forest share this and
    // differ in width and colour.
    void tracks() {
        const float width = in_.style == PlaceStyle::Farm ? 3.f : 2.2f;
        const Color colour = in_.style == PlaceStyle::Farm ? kDirt : kTrail;
        int n = 0;
        for (const auto& route : in_.routes)
            for (size_t i = 1; i < route.size(); ++i) {
                const Vec3 a = route[i - 1], b = route[i];
                const float len = flatDistance(a, b);
                // A stretch shorter than half a metre has no dependable direction, so it is left
                // out.
                if (len < 0.5f) continue;
                // The ground is looked up under the middle only, and its top is used for the whole
                // stretch. Without ground there, the stretch is neither drawn nor recorded.
                const auto top = groundTop((a + b) * 0.5f, 0.f);
                if (!top) continue;
                Vec3 d = b - a;
                d.y = 0.f;
                // The vector handed over is the direction turned by a quarter, because yawOf()
                // expects an x axis. A stretch going along +x gets a yaw of 90.
                const float yaw = yawOf(Vec3{d.z, 0, -d.x});  // the track's x axis across it, z along it
                const Vec3 mid{(a.x + b.x) * 0.5f, *top, (a.z + b.z) * 0.5f};
                // Half a width is added at each end, so that where a route bends the two strips
                // overlap instead of leaving a notch at the corner.
                GroundRect rect{mid, width * 0.5f, len * 0.5f + width * 0.5f, yaw};
                place_.tracks.push_back(rect);
                // Each stretch a hair above the last, so where two overlap neither flickers.
                add(flat(mid + Vec3{0, 0.012f + 0.002f * float(n++ % 4), 0}, yawQ(yaw), {width, 0.02f, len + width}, vary(colour, rng_, 0.04f)));
            }
    }

    // ---- buildings ----

    void building(const PlaceFeature& f) {
        // In the forest, shape counts as well as name: a building 4 m square and 10 m high is a
        // watchtower, since 10 is more than 2.2 times 4. The town and farm styles ignore both
        // here.
        const float h = f.size.y, wide = std::max(f.size.x, f.size.z);
        if (in_.style == PlaceStyle::Town) townBuilding(f);
        else if (in_.style == PlaceStyle::Forest && (named(f.name, "tower") || h > 2.2f * wide)) watchtower(f);
        else pitchedBuilding(f);
    }

    /// The face of a building that looks towards the nearest street (or the place's middle).
    Vec3 frontOf(const PlaceFeature& f) const {
        // Starts from the direction to the world's origin, which stays in use only if there are
        // neither streets nor grounds.
        Vec3 to = Vec3{0, 0, 0} - f.center;
        float best = 1e30f;
        for (const GroundRect& s : place_.streets) {
            const float d = s.distanceTo(f.center);
            if (d < best) {
                best = d;
                // Across the street's short side.
                to = s.halfX < s.halfZ ? Vec3{s.center.x - f.center.x, 0, 0} : Vec3{0, 0, s.center.z - f.center.z};
            }
        }
        // The untouched 1e30 means that no street was found, so the building looks to the middle
        // of the first ground.
        if (best == 1e30f && !grounds_.empty()) to = grounds_.front()->center - f.center;
        to.y = 0.f;
        // The local face whose outward direction is nearest.
        const Frame fr{f.center, f.rotation};
        // Compares the wanted direction with the four sides as turned in the world, but returns
        // the side in the building's own axes. Callers rely on getting exactly one of these four
        // vectors: they compare it with == and test its x against zero.
        Vec3 bestFace{0, 0, 1};
        float bestDot = -2.f;
        for (const Vec3& n : {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
            // A building right at the wanted point has no direction to normalise, so a fixed one
            // stands in.
            const float d = dot(fr.axis(n), to.sqrLength() > 1e-6f ? to.normalized() : Vec3::back());
            if (d > bestDot) bestDot = d, bestFace = n;
        }
        return bestFace;
    }

    // Adds the pane and also records it in the place, under the building's name with its floor and
    // column. The recorded point lies on the outer face, half a thickness out from the centre:
    // 0.06 m for a pane 0.12 thick. That works because the normal is one of the building's own
    // axes.
    void window(const Frame& fr, const std::string& building, Vec3 localCenter, Vec3 localNormal, Vec3 size, Color glass, float emissive,
                int floor, int column) {
        Solid s = detail(solid(Solid::Mesh::Box, fr.at(localCenter), fr.rotation, size, glass));
        s.emissive = emissive;
        add(s);
        place_.windows.push_back({building, fr.at(localCenter + localNormal * (std::fabs(dot(size, localNormal)) * 0.5f)),
                                  fr.axis(localNormal), floor, column});
    }

    void townBuilding(const PlaceFeature& f) {
        const Frame fr{f.center, f.rotation};
        const float hx = f.size.x * 0.5f, hy = f.size.y * 0.5f, hz = f.size.z * 0.5f;
        // Above 15 m a building gets the tall wall colours, panes that grow with the column
        // spacing and, if the roof has room, a water tank.
        const bool tall = f.size.y > 15.f;
        const Color wall = vary(tall ? rng_.pick(kTallWalls) : rng_.pick(kLowWalls), rng_, 0.05f);
        // The wall box is exactly the collider, so what the player sees and bumps into agree. The
        // trim below is a little larger than the box, which keeps its faces from lying in the same
        // plane as the wall.
        add(solid(Solid::Mesh::Box, f.center, f.rotation, f.size, wall));
        const float bottom = -hy;
        // A darker plinth, then a band at every floor.
        add(detail(solid(Solid::Mesh::Box, fr.at({0, bottom + 0.35f, 0}), f.rotation, {f.size.x + 0.1f, 0.7f, f.size.z + 0.1f}, shade(wall, 0.7f))));
        constexpr float kFloor = 3.3f;
        // Part floors are dropped: a building of 20 m has 19.2 / 3.3 = 5.8, so five floors. A very
        // low one still counts as one.
        const int floors = std::max(1, int((f.size.y - 0.8f) / kFloor));
        // Starts at 1 because the plinth already marks the ground floor; five floors get four
        // bands.
        for (int k = 1; k < floors; ++k)
            add(detail(solid(Solid::Mesh::Box, fr.at({0, bottom + float(k) * kFloor, 0}), f.rotation, {f.size.x + 0.12f, 0.24f, f.size.z + 0.12f},
                             shade(wall, 0.82f))));
        const Vec3 front = frontOf(f);
        const bool garage = named(f.name, "garage");
        const Color glassTone = vary(kGlass, rng_, 0.12f);
        for (const Vec3& n : {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
            const Vec3 u = n.x != 0.f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};  // along the face
            const float width = n.x != 0.f ? f.size.z : f.size.x;
            const float depth = n.x != 0.f ? hx : hz;
            // About one column per 3 m: a face 12 m wide gets three, 4 m apart. A face narrower
            // than 4.2 m gets none and is skipped whole, its shop front included.
            const int columns = int((width - 1.2f) / 3.f);
            if (columns < 1) continue;
            const float spacing = width / float(columns);
            // On tall buildings a pane takes 62 percent of its column, so 2.48 m at a spacing of 4
            // m; on low ones the width is fixed.
            const float paneWidth = tall ? spacing * 0.62f : 1.3f;
            const bool isFront = n == front;
            for (int k = 0; k < floors; ++k) {
                // The centre of a pane 1.7 m high, which therefore spans 0.9 to 2.6 m above its
                // floor.
                const float y = bottom + float(k) * kFloor + 1.75f;
                // The ground floor of the front belongs to the shop front or garage door, which
                // would otherwise be covered by ordinary windows.
                if (k == 0 && isFront) {
                    shopFront(fr, f, n, u, width, depth, bottom, garage, glassTone);
                    continue;
                }
                for (int j = 0; j < columns; ++j) {
                    const float along = -width * 0.5f + spacing * (float(j) + 0.5f);
                    // About one window in seventeen is lit, decided for each by itself. A lit one
                    // takes its fixed colour, while a dark one uses a further draw for its tone.
                    const bool lit = rng_.chance(0.06f);
                    window(fr, f.name, n * depth + u * along + Vec3{0, y, 0}, n,
                           n.x != 0.f ? Vec3{0.12f, 1.7f, paneWidth} : Vec3{paneWidth, 1.7f, 0.12f},
                           lit ? kLitWindow : vary(glassTone, rng_, 0.08f), lit ? 0.7f : 0.f, k, j);
                }
            }
        }
        roof(fr, f, tall);
    }

    /// The ground floor's street side: a door in the middle and shop windows under an awning, or a
    /// garage's roller door.
    void shopFront(const Frame& fr, const PlaceFeature& f, Vec3 n, Vec3 u, float width, float depth, float bottom, bool garage, Color glass) {
        // Puts the thickness along the face's normal, so the same numbers serve the x and z sides.
        auto sized = [&](float along, float up, float thick) { return n.x != 0.f ? Vec3{thick, up, along} : Vec3{along, up, thick}; };
        if (garage) {
            // The roller door is at most 5 m wide and leaves a metre of wall at each side on
            // narrower fronts.
            const float w = std::min(width - 2.f, 5.f);
            add(detail(solid(Solid::Mesh::Box, fr.at(n * depth + Vec3{0, bottom + 1.8f, 0}), f.rotation, sized(w, 3.6f, 0.1f), kMetal)));
            for (float y = 0.4f; y < 3.5f; y += 0.45f)
                add(detail(solid(Solid::Mesh::Box, fr.at(n * (depth + 0.04f) + Vec3{0, bottom + y, 0}), f.rotation, sized(w, 0.06f, 0.04f),
                                 shade(kMetal, 1.5f))));
            return;
        }
        add(detail(solid(Solid::Mesh::Box, fr.at(n * depth + Vec3{0, bottom + 1.2f, 0}), f.rotation, sized(1.5f, 2.4f, 0.12f), kDoor)));
        // The number of shop windows on each side of the door. A front 12 m wide has (6 - 1.6) / 3
        // = 1.47, so one on each side.
        const int panes = std::max(0, int((width * 0.5f - 1.6f) / 3.f));
        for (int side : {-1, 1})
            for (int j = 0; j < panes; ++j) {
                // The first pane is centred 3.4 m from the middle and is 2.6 m wide, so it starts
                // 2.1 m out, clear of the door's 0.75 m.
                const float along = float(side) * (1.9f + 1.5f + float(j) * 3.f);
                // Shop windows do not follow the column grid of the floors above, so all of them
                // are recorded with column -1 on floor 0.
                window(fr, f.name, n * depth + u * along + Vec3{0, bottom + 1.6f, 0}, n, sized(2.6f, 2.0f, 0.12f), glass, 0.f, 0, -1);
            }
        if (width > 6.f) {
            // The awning: a thin sheet sloping out over the windows.
            // The sheet's z goes out from the wall and down a little, its x along the face.
            const Vec3 out = fr.axis(n);
            // The sheet drops 0.35 m for each metre it goes out, about 19 degrees. The direction
            // is worked out in world axes, so the building's turn is already in it.
            const Quat tilt = Quat::lookRotation((out - Vec3::up() * 0.35f).normalized(), Vec3::up());
            add(solid(Solid::Mesh::Box, fr.at(n * (depth + 0.7f) + Vec3{0, bottom + 3.05f, 0}), tilt, {width - 1.f, 0.06f, 1.5f},
                      rng_.pick(kAwnings)));
        }
    }

    void roof(const Frame& fr, const PlaceFeature& f, bool tall) {
        const float hx = f.size.x * 0.5f, hy = f.size.y * 0.5f, hz = f.size.z * 0.5f;
        const Color rim = shade(kPlant, 0.9f);
        // The dark sheet is 0.3 m short of each edge, which is just the thickness of the rim built
        // around it.
        add(detail(solid(Solid::Mesh::Box, fr.at({0, hy + 0.02f, 0}), f.rotation, {f.size.x - 0.6f, 0.04f, f.size.z - 0.6f}, kRoofFlat)));
        for (float s : {-1.f, 1.f}) {
            add(solid(Solid::Mesh::Box, fr.at({s * (hx - 0.15f), hy + 0.4f, 0}), f.rotation, {0.3f, 0.8f, f.size.z}, rim));
            add(solid(Solid::Mesh::Box, fr.at({0, hy + 0.4f, s * (hz - 0.15f)}), f.rotation, {f.size.x, 0.8f, 0.3f}, rim));
        }
        const int units = 1 + rng_.below(3);
        for (int i = 0; i < units; ++i) {
            const Vec3 size{rng_.range(1.2f, 2.4f), rng_.range(0.8f, 1.4f), rng_.range(1.f, 2.f)};
            // Skips a unit the roof is too small for. This also keeps the ranges below in order:
            // with a unit 2 m wide, hx must be at least 3, which leaves it -1 to 1 to move in.
            if (hx < size.x + 1.f || hz < size.z + 1.f) continue;
            // The limits keep a metre between the unit's side and the edge of the roof, and its
            // centre is raised by half its height so that it stands on the roof.
            const Vec3 at{rng_.range(-hx + 1.f + size.x * 0.5f, hx - 1.f - size.x * 0.5f), hy + size.y * 0.5f,
                          rng_.range(-hz + 1.f + size.z * 0.5f, hz - 1.f - size.z * 0.5f)};
            add(solid(Solid::Mesh::Box, fr.at(at), f.rotation, size, vary(kPlant, rng_, 0.06f)));
        }
        // The tank is 2.6 m wide and its centre stays 2.5 m from the edges, so at least 1.2 m of
        // roof remains around it. It begins 0.9 m above the roof, and the cone overlaps its top
        // slightly so no gap shows.
        if (tall && hx > 3.f && hz > 3.f) {
            const Vec3 tank{rng_.range(-hx + 2.5f, hx - 2.5f), hy + 2.2f, rng_.range(-hz + 2.5f, hz - 2.5f)};
            add(solid(Solid::Mesh::Cylinder, fr.at(tank), f.rotation, {2.6f, 2.6f, 2.6f}, rgb(0.48f, 0.40f, 0.34f)));
            add(solid(Solid::Mesh::Cone, fr.at(tank + Vec3{0, 1.6f, 0}), f.rotation, {2.8f, 0.7f, 2.8f}, rgb(0.40f, 0.34f, 0.30f)));
            if (f.size.y > 30.f)
                add(solid(Solid::Mesh::Cylinder, fr.at({-hx * 0.5f, hy + 3.5f, hz * 0.5f}), f.rotation, {0.14f, 7.f, 0.14f}, kMetal));
        }
    }

    /// A house, a barn or a cabin: walls for two thirds of the collider's height and a gable roof
    /// over the rest, its ridge along the longer side.
    void pitchedBuilding(const PlaceFeature& f) {
        const bool barn = named(f.name, "barn");
        const bool cabin = in_.style == PlaceStyle::Forest;
        const float hx = f.size.x * 0.5f, hy = f.size.y * 0.5f, hz = f.size.z * 0.5f;
        // The two heights add up to the collider's height, so the ridge of the wedge meets its
        // top. A house 6 m high has 3.96 m of wall and 2.04 m of roof.
        const float wallH = f.size.y * (barn ? 0.6f : 0.66f), roofH = f.size.y - wallH;
        const Color wall = barn ? vary(rgb(0.62f, 0.18f, 0.14f), rng_, 0.05f)
                         : cabin ? vary(rgb(0.47f, 0.32f, 0.19f), rng_, 0.05f)
                                 : rng_.pick(kHouseWalls);
        const Color roofColour = barn ? rgb(0.32f, 0.32f, 0.34f) : cabin ? rgb(0.27f, 0.25f, 0.22f) : rng_.pick(kHouseRoofs);
        // The ridge along the local axis of the longer side.
        const bool ridgeAlongX = hx >= hz;
        const Quat ridgeTurn = ridgeAlongX ? f.rotation * yawQ(90.f) : f.rotation;  // the wedge's z along the ridge
        // `span` is the width across the ridge and `length` the one along it. Everything about the
        // roof is placed with these in the frame rf, while walls and windows use the unturned
        // frame fr.
        const float span = ridgeAlongX ? f.size.z : f.size.x, length = ridgeAlongX ? f.size.x : f.size.z;
        const Frame fr{f.center, f.rotation};
        const Frame rf{f.center, ridgeTurn};  // x across the ridge, z along it
        const float bottom = -hy;
        add(solid(Solid::Mesh::Box, fr.at({0, bottom + wallH * 0.5f, 0}), f.rotation, {f.size.x, wallH, f.size.z}, wall));
        // The wedge fills the gables and takes the wall's colour; the roof planes cover its
        // slopes.
        add(solid(Solid::Mesh::Wedge, fr.at({0, bottom + wallH + roofH * 0.5f, 0}), ridgeTurn, {span, roofH, length}, wall));
        // The two roof planes, overhanging the walls and the gables.
        const float half = span * 0.5f, slope = std::sqrt(half * half + roofH * roofH), over = 0.5f;
        for (float s : {-1.f, 1.f}) {
            const Vec3 normal = rf.axis(Vec3{s * roofH, half, 0}.normalized());
            const Vec3 down = rf.axis(Vec3{s * half, -roofH, 0}.normalized());  // from the ridge to the eave
            // Starts from the middle of the slope. Half the overhang along it puts the whole
            // overhang at the eave and none past the ridge, and 0.09, half the sheet's thickness,
            // lays its underside on the wedge.
            const Vec3 mid = rf.at({s * half * 0.5f, bottom + wallH + roofH * 0.5f, 0}) + down * (over * 0.5f) + normal * 0.09f;
            // The box's z runs along the ridge and its y along the normal, which leaves x for the
            // slant.
            add(solid(Solid::Mesh::Box, mid, Quat::lookRotation(rf.axis(Vec3::forward()), normal), {slope + over, 0.18f, length + 0.6f},
                      vary(roofColour, rng_, 0.04f)));
        }
        if (barn) {
            for (float sx : {-1.f, 1.f})
                for (float sz : {-1.f, 1.f})
                    add(solid(Solid::Mesh::Box, fr.at({sx * (hx - 0.1f), bottom + wallH * 0.5f, sz * (hz - 0.1f)}), f.rotation,
                              {0.3f, wallH, 0.3f}, kWhiteTrim));
            // Big doors with white braces on both gable ends, a hay loft door over each.
            for (float s : {-1.f, 1.f}) {
                const float doorW = span * 0.45f, doorH = wallH * 0.72f;
                const Vec3 face = rf.at({0, bottom + doorH * 0.5f, s * (length * 0.5f)});
                add(solid(Solid::Mesh::Box, face, ridgeTurn, {doorW, doorH, 0.14f}, shade(wall, 0.72f)));
                // The braces follow the diagonals of the door: 3.6 by 2.7 m gives an angle of 36.9
                // degrees and a length of 4.5, shortened by 0.3. They stand 3 cm out from the
                // door's face, or they would be hidden in it.
                const float diag = std::atan2(doorH, doorW) * kRad2Deg;
                for (float d : {diag, -diag})
                    add(solid(Solid::Mesh::Box, face + rf.axis({0, 0, s * 0.05f}), ridgeTurn * Quat::axisAngle(Vec3::forward(), d),
                              {std::sqrt(doorW * doorW + doorH * doorH) - 0.3f, 0.16f, 0.1f}, kWhiteTrim));
                add(solid(Solid::Mesh::Box, rf.at({0, bottom + wallH + roofH * 0.3f, s * (length * 0.5f)}), ridgeTurn, {1.6f, 1.6f, 0.14f},
                          shade(wall, 0.6f)));
            }
            // A barn ends here, so it has no windows to record and no chimney.
            return;
        }
        if (cabin) {
            // Log courses round the walls.
            for (float y = 0.25f; y < wallH; y += 0.42f)
                for (float s : {-1.f, 1.f}) {
                    // The logs are centred on the wall's face, so half of each, 0.18 m, sticks
                    // out. They are half a metre longer than the wall, which makes them cross at
                    // the corners.
                    add(detail(lyingCylinder(fr.at({s * hx, bottom + y, 0}), fr.axis(Vec3::forward()), 0.36f, f.size.z + 0.5f,
                                             vary(kBark, rng_, 0.06f))));
                    add(detail(lyingCylinder(fr.at({0, bottom + y, s * hz}), fr.axis(Vec3::right()), 0.36f, f.size.x + 0.5f,
                                             vary(kBark, rng_, 0.06f))));
                }
        }
        // Windows with white frames, a row on each floor of the long sides and one in each gable;
        // the door in the middle of the long side in front.
        const Vec3 front = frontOf(f);
        // The second row sits 2.6 m above the first. It needs walls over 4.6 m, so a building
        // about 7 m high or more.
        const int rows = wallH > 4.6f ? 2 : 1;
        for (const Vec3& n : {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
            const Vec3 u = n.x != 0.f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
            const float width = n.x != 0.f ? f.size.z : f.size.x, depth = n.x != 0.f ? hx : hz;
            auto sized = [&](float along, float up, float thick) { return n.x != 0.f ? Vec3{thick, up, along} : Vec3{along, up, thick}; };
            // At least one window even on a narrow side; the spacing then is the whole width and
            // the window stands in the middle.
            const int columns = std::max(1, int((width - 1.5f) / 2.8f));
            const float spacing = width / float(columns);
            const bool door = n == front;
            for (int k = 0; k < rows; ++k)
                for (int j = 0; j < columns; ++j) {
                    const float along = -width * 0.5f + spacing * (float(j) + 0.5f);
                    // Leaves room for the door in the ground row. A frame reaches 0.625 m from its
                    // centre, so one centred 1.4 m out still misses the door's 0.6 m.
                    if (door && k == 0 && std::fabs(along) < 1.4f) continue;
                    const Vec3 c = n * depth + u * along + Vec3{0, bottom + 1.5f + float(k) * 2.6f, 0};
                    // A cabin's frames reach 0.25 m out from the wall, because they have to show
                    // in front of logs that stick out 0.18 m. The glass is a little thicker than
                    // the frame, so it shows on both kinds of house.
                    add(detail(solid(Solid::Mesh::Box, fr.at(c), f.rotation, sized(1.25f, 1.5f, cabin ? 0.5f : 0.14f), kWhiteTrim)));
                    window(fr, f.name, c, n, sized(1.0f, 1.25f, cabin ? 0.56f : 0.18f), vary(kGlass, rng_, 0.1f), 0.f, k, j);
                }
            if (door)
                add(detail(solid(Solid::Mesh::Box, fr.at(n * depth + Vec3{0, bottom + 1.1f, 0}), f.rotation,
                                 sized(1.2f, 2.2f, cabin ? 0.5f : 0.16f), kDoor)));
        }
        // A chimney through one side of the roof.
        const float side = rng_.chance(0.5f) ? 1.f : -1.f;
        // Stands at 45 percent of the way from ridge to eave. With a roof 2 m high the chimney
        // runs from 0.2 to 2.8 m above the walls, the slope there is at 1.1 m, so it rises out of
        // the roof and tops the ridge by 0.8 m.
        const Vec3 chimney = rf.at({side * half * 0.45f, bottom + wallH + roofH * 0.75f, length * rng_.range(-0.3f, 0.3f)});
        add(solid(Solid::Mesh::Box, chimney, ridgeTurn, {0.8f, roofH * 0.9f + 0.8f, 0.8f}, cabin ? kStone : rgb(0.55f, 0.30f, 0.24f)));
    }

    /// A tall narrow building in the woods: plank walls, corner posts, a railed platform on top
    /// under a small roof, a ladder up one side.
    void watchtower(const PlaceFeature& f) {
        const Frame fr{f.center, f.rotation};
        const float hx = f.size.x * 0.5f, hy = f.size.y * 0.5f, hz = f.size.z * 0.5f;
        const Color planks = vary(rgb(0.52f, 0.38f, 0.24f), rng_, 0.05f);
        // The tower's body is the collider itself; the platform, rails and roof are added above it
        // and stick out past it.
        add(solid(Solid::Mesh::Box, f.center, f.rotation, f.size, planks));
        for (float y = -hy + 1.f; y < hy; y += 1.2f)
            add(detail(solid(Solid::Mesh::Box, fr.at({0, y, 0}), f.rotation, {f.size.x + 0.06f, 0.08f, f.size.z + 0.06f}, shade(planks, 0.75f))));
        const Color post = shade(planks, 0.6f);
        for (float sx : {-1.f, 1.f})
            for (float sz : {-1.f, 1.f}) {
                add(solid(Solid::Mesh::Box, fr.at({sx * hx, 0, sz * hz}), f.rotation, {0.35f, f.size.y, 0.35f}, post));
                // The upper posts stand half a metre outside the walls, on a platform that reaches
                // 0.6 m out. They end at 2.8 m, just inside the small roof, which begins at 2.7 m.
                add(solid(Solid::Mesh::Box, fr.at({sx * (hx + 0.5f), hy + 1.4f, sz * (hz + 0.5f)}), f.rotation, {0.18f, 2.8f, 0.18f}, post));
            }
        add(solid(Solid::Mesh::Box, fr.at({0, hy + 0.15f, 0}), f.rotation, {f.size.x + 1.2f, 0.3f, f.size.z + 1.2f}, shade(planks, 0.85f)));
        for (float s : {-1.f, 1.f}) {
            add(solid(Solid::Mesh::Box, fr.at({s * (hx + 0.5f), hy + 1.1f, 0}), f.rotation, {0.1f, 0.1f, f.size.z + 1.f}, post));
            add(solid(Solid::Mesh::Box, fr.at({0, hy + 1.1f, s * (hz + 0.5f)}), f.rotation, {f.size.x + 1.f, 0.1f, 0.1f}, post));
        }
        add(solid(Solid::Mesh::Wedge, fr.at({0, hy + 3.4f, 0}), f.rotation, {f.size.x + 1.8f, 1.4f, f.size.z + 1.8f}, rgb(0.27f, 0.25f, 0.22f)));
        // The ladder on the front.
        const Vec3 n = frontOf(f);
        const Vec3 u = n.x != 0.f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        // The ladder stands 0.15 m off the wall, far enough out to clear the plank bands.
        const float depth = (n.x != 0.f ? hx : hz) + 0.15f;
        for (float s : {-0.3f, 0.3f}) add(solid(Solid::Mesh::Box, fr.at(n * depth + u * s), f.rotation, {0.08f, f.size.y, 0.08f}, post));
        // Rungs every 0.4 m up to the top of the body, which is where the platform begins.
        for (float y = -hy + 0.4f; y < hy; y += 0.4f)
            add(solid(Solid::Mesh::Box, fr.at(n * depth + Vec3{0, y, 0}), f.rotation, n.x != 0.f ? Vec3{0.06f, 0.05f, 0.6f} : Vec3{0.6f, 0.05f, 0.06f},
                      post));
    }

    // ---- obstacles ----

    void obstacle(const PlaceFeature& f) {
        switch (f.shape) {
            case PlaceFeature::Shape::Sphere: rock(f.center, f.size.x * 0.5f, in_.style == PlaceStyle::Forest); return;
            case PlaceFeature::Shape::Capsule: {
                const float r = f.size.x * 0.5f, h = f.size.y;
                // An upright capsule more than twice as high as it is wide is a tree trunk. A
                // squat one falls through to a plain wooden cylinder, and one that leans or lies
                // becomes a log.
                if (upright(f.rotation) && h > 4.f * r) {
                    const Vec3 foot = f.center - Vec3{0, h * 0.5f, 0};
                    // The name decides if it can; otherwise a coin is tossed. The draw happens
                    // only for names without any of these four words, so renaming a tree can
                    // change what is built after it.
                    const bool conifer = named(f.name, "pine") || named(f.name, "fir") || named(f.name, "spruce") ||
                                         (!named(f.name, "oak") && rng_.chance(0.5f));
                    // The tree is a metre higher than the collider, and its trunk is a little
                    // thinner than the capsule's width of 2 r.
                    if (conifer) coniferTree(foot, h + 1.f, r * 1.8f);
                    else broadleaf(foot, h + 1.f, r * 1.8f);
                } else if (!upright(f.rotation)) {
                    log(f);
                } else {
                    add(solid(Solid::Mesh::Cylinder, f.center, f.rotation, {r * 2.f, h, r * 2.f}, kWood));
                }
                return;
            }
            case PlaceFeature::Shape::Box: break;
        }
        // From here on the feature is a box. The tests run from the most particular shape to the
        // plainest, and each one returns, so their order decides what a box becomes; the crate
        // takes whatever is left.
        const float longSide = std::max(f.size.x, f.size.z), shortSide = std::min(f.size.x, f.size.z), h = f.size.y;
        const Frame fr{f.center, f.rotation};
        const bool alongX = f.size.x >= f.size.z;
        const Vec3 longAxis = alongX ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
        // Sizes given along and across the longer side, whichever axis that is. With equal sides x
        // counts as the longer.
        auto sized = [&](float along, float up, float across) { return alongX ? Vec3{along, up, across} : Vec3{across, up, along}; };
        // Long and low: a box 5 m by 1 m and 1.2 m high is a barrier in town and a fence
        // elsewhere.
        if (longSide >= 5.f * shortSide && h <= 1.6f) {
            if (in_.style == PlaceStyle::Town) {
                // A concrete road barrier with red and white stripes along its top.
                add(solid(Solid::Mesh::Box, f.center, f.rotation, f.size, rgb(0.74f, 0.74f, 0.72f)));
                int i = 0;
                // Stripes of 1 m, red first. Stopping 0.01 short keeps rounding from adding one
                // more at the end: 4 m gives four.
                for (float d = -longSide * 0.5f; d < longSide * 0.5f - 0.01f; d += 1.f, ++i)
                    add(detail(solid(Solid::Mesh::Box, fr.at(longAxis * (d + 0.5f) + Vec3{0, h * 0.3f, 0}), f.rotation,
                                     sized(1.f, h * 0.25f, shortSide + 0.04f), i % 2 ? kWhiteTrim : rgb(0.78f, 0.16f, 0.12f))));
            } else {
                fence(fr, f.rotation, longAxis, longSide, h, sized);
            }
            return;
        }
        if (in_.style == PlaceStyle::Farm && h <= 1.6f) {
            // A round hay bale lying along its long side.
            add(lyingCylinder(f.center, fr.axis(longAxis), std::min(h, shortSide), longSide, kStraw));
            return;
        }
        if (in_.style == PlaceStyle::Town && longSide <= 1.6f && h <= 1.6f) {
            // A wheelie bin with its lid.
            add(solid(Solid::Mesh::Box, fr.at({0, -h * 0.04f, 0}), f.rotation, f.size * 0.96f, rgb(0.18f, 0.38f, 0.22f)));
            add(solid(Solid::Mesh::Box, fr.at({0, h * 0.5f - 0.04f, 0}), f.rotation, {f.size.x * 1.04f, 0.08f, f.size.z * 1.04f},
                      rgb(0.12f, 0.26f, 0.15f)));
            return;
        }
        if (in_.style == PlaceStyle::Town && longSide >= 4.f && h >= 2.f) {
            // A shipping container: ribbed sides, doors at one end.
            const Color c = rng_.pick(kContainers);
            add(solid(Solid::Mesh::Box, f.center, f.rotation, f.size, c));
            // The ribs go right through the box and stand out 0.04 m on both sides, so one solid
            // draws a rib on each.
            for (float d = -longSide * 0.5f + 0.3f; d < longSide * 0.5f - 0.2f; d += 0.5f)
                add(detail(solid(Solid::Mesh::Box, fr.at(longAxis * d), f.rotation, sized(0.08f, h * 0.9f, shortSide + 0.08f), shade(c, 0.8f))));
            // The two door bars are put on one end only, the one at the positive end of the long
            // axis.
            for (float s : {-0.25f, 0.25f})
                add(solid(Solid::Mesh::Box, fr.at(longAxis * (longSide * 0.5f) + (alongX ? Vec3{0, 0, s * shortSide} : Vec3{s * shortSide, 0, 0})),
                          f.rotation, sized(0.08f, h * 0.92f, 0.06f), shade(c, 0.7f)));
            return;
        }
        // A wooden crate with darker bands.
        add(solid(Solid::Mesh::Box, f.center, f.rotation, f.size, kWood));
        for (float y : {-0.3f, 0.3f})
            add(detail(solid(Solid::Mesh::Box, fr.at({0, y * h, 0}), f.rotation, {f.size.x + 0.04f, h * 0.08f, f.size.z + 0.04f}, shade(kWood, 0.7f))));
    }

    // Posts and two rails in a frame centred at half the fence's height. `longAxis` and `sized`
    // must agree on which local axis runs along it; a box obstacle and a field's fence pass
    // different ones.
    template <class Sized>
    void fence(const Frame& fr, Quat rotation, Vec3 longAxis, float length, float h, Sized sized) {
        // Gaps are at most 2.4 m: a fence of 6 m gets ceil(2.5) + 1 = 4 posts, 2 m apart. There
        // are never fewer than two, which also keeps the division below from being by zero.
        const int posts = std::max(2, int(std::ceil(length / 2.4f)) + 1);
        for (int i = 0; i < posts; ++i) {
            const float d = -length * 0.5f + length * float(i) / float(posts - 1);
            add(solid(Solid::Mesh::Box, fr.at(longAxis * d), rotation, {0.14f, h, 0.14f}, shade(kFenceWood, 0.85f)));
        }
        for (float y : {-0.1f, 0.3f}) add(solid(Solid::Mesh::Box, fr.at({0, y * h, 0}), rotation, sized(length, 0.12f, 0.07f), kFenceWood));
    }

    /// A free-standing fence from `a` to `b` on the ground (a field's).
    void fenceRun(Vec3 a, Vec3 b, float top) {
        Vec3 d = b - a;
        d.y = 0.f;
        const float len = d.length();
        // Leaves out a run too short to show, which also covers two equal points, where no
        // direction exists.
        if (len < 0.5f) return;
        // Half of the fence's 1.1 m, since fence() expects the middle of its height.
        const Vec3 mid{(a.x + b.x) * 0.5f, top + 0.55f, (a.z + b.z) * 0.5f};
        // Turns local x onto the run from a to b, so the long axis is x here and the sizes need no
        // swapping.
        const Quat r = yawQ(yawOf(d));
        fence(Frame{mid, r}, r, Vec3{1, 0, 0}, len, 1.1f, [](float along, float up, float across) { return Vec3{along, up, across}; });
    }

    // The capsule's length runs along its own y axis, so that is the log's direction once turned.
    // The thin pale discs are centred on the ends and stick out 0.02 m, which keeps the cut faces
    // visible.
    void log(const PlaceFeature& f) {
        const Vec3 axis = f.rotation * Vec3::up();
        const float r = f.size.x * 0.5f;
        add(lyingCylinder(f.center, axis, r * 2.f, f.size.y, kBark));
        for (float s : {-1.f, 1.f})
            add(detail(lyingCylinder(f.center + axis * (s * f.size.y * 0.5f), axis, r * 1.7f, 0.04f, rgb(0.72f, 0.58f, 0.40f))));
    }

    void rock(Vec3 center, float r, bool mossy) {
        const Color stone = vary(kStone, rng_, 0.08f);
        // One turn is shared by the stone, its lumps and the moss, so their uneven shapes line up.
        const Quat turn = yawQ(rng_.range(0.f, 360.f));
        add(solid(Solid::Mesh::Sphere, center, turn, {r * 1.08f, r * 0.82f, r * 0.96f}, stone));
        // One or two smaller lumps at random bearings, set lower than the centre to widen the foot
        // of the stone.
        const int lumps = 1 + rng_.below(2);
        for (int i = 0; i < lumps; ++i) {
            const float a = rng_.range(0.f, 360.f) * kDeg2Rad, lr = r * rng_.range(0.35f, 0.55f);
            add(solid(Solid::Mesh::Sphere, center + Vec3{std::cos(a) * r * 0.8f, -r * 0.45f, std::sin(a) * r * 0.8f}, turn,
                      {lr * 1.1f, lr * 0.8f, lr}, shade(stone, 0.92f)));
        }
        if (mossy) add(solid(Solid::Mesh::Sphere, center + Vec3{0, r * 0.22f, 0}, turn, {r * 0.95f, r * 0.62f, r * 0.85f}, kMoss));
    }

    void broadleaf(Vec3 foot, float h, float trunk = 0.f) {
        // Without a given trunk, its width follows the height within limits: 5 m gives 0.3, and
        // above 10 m it stays at 0.6. An obstacle passes a width that fits its collider instead.
        if (trunk <= 0.f) trunk = std::clamp(h * 0.06f, 0.22f, 0.6f);
        add(solid(Solid::Mesh::Cylinder, foot + Vec3{0, h * 0.3f, 0}, Quat{}, {trunk, h * 0.6f, trunk}, vary(kBark, rng_, 0.08f)));
        const Color leaves = vary(rng_.pick(kLeaves), rng_, 0.08f);
        const float crown = h * 0.3f;
        add(solid(Solid::Mesh::Sphere, foot + Vec3{0, h * 0.68f, 0}, Quat{}, {crown, crown * 0.9f, crown}, leaves));
        const int puffs = 2 + rng_.below(2);
        // Two or three more balls around the crown, at differing heights and shades, break up its
        // round outline.
        for (int i = 0; i < puffs; ++i) {
            const float a = rng_.range(0.f, 360.f) * kDeg2Rad, pr = crown * rng_.range(0.55f, 0.75f);
            add(solid(Solid::Mesh::Sphere, foot + Vec3{std::cos(a) * crown * 0.6f, h * rng_.range(0.55f, 0.75f), std::sin(a) * crown * 0.6f},
                      Quat{}, {pr, pr * 0.9f, pr}, shade(leaves, rng_.range(0.9f, 1.1f))));
        }
    }

    void coniferTree(Vec3 foot, float h, float trunk = 0.f) {
        if (trunk <= 0.f) trunk = std::clamp(h * 0.045f, 0.2f, 0.5f);
        add(solid(Solid::Mesh::Cylinder, foot + Vec3{0, h * 0.25f, 0}, Quat{}, {trunk, h * 0.5f, trunk}, vary(kBark, rng_, 0.08f)));
        const Color needles = vary(rng_.pick(kNeedles), rng_, 0.08f);
        constexpr int kTiers = 3;
        // Each cone starts below the tip of the one under it, so no trunk shows between. For a
        // height of 10 they span 1.8 to 6.4, 4.2 to 8.1 and 6.6 to 9.8, each narrower and a little
        // lighter than the last.
        for (int i = 0; i < kTiers; ++i) {
            const float base = h * (0.18f + 0.24f * float(i)), tall = h * (0.46f - 0.07f * float(i));
            const float width = h * (0.46f - 0.11f * float(i));
            add(solid(Solid::Mesh::Cone, foot + Vec3{0, base + tall * 0.5f, 0}, yawQ(rng_.range(0.f, 360.f)), {width, tall, width},
                      shade(needles, 1.f + 0.06f * float(i))));
        }
    }

    void bush(Vec3 foot, float r) {
        const Color c = vary(rng_.pick(kLeaves), rng_, 0.12f);
        add(solid(Solid::Mesh::Sphere, foot + Vec3{0, r * 0.45f, 0}, Quat{}, {r, r * 0.7f, r}, c));
        // About three bushes in five get a second, lower ball at one side.
        if (rng_.chance(0.6f)) {
            const float a = rng_.range(0.f, 360.f) * kDeg2Rad;
            add(solid(Solid::Mesh::Sphere, foot + Vec3{std::cos(a) * r * 0.6f, r * 0.35f, std::sin(a) * r * 0.6f}, Quat{},
                      {r * 0.7f, r * 0.55f, r * 0.7f}, shade(c, 0.9f)));
        }
    }

    // ---- scattered dressing ----

    void townDressing() {
        // Planters with small trees in the open squares, away from the streets.
        for (const PlaceFeature* g : grounds_) {
            const GroundRect r = footprintOf(*g);
            // The same limit as in streets(), so planters go only on grounds big enough to have
            // streets.
            if (r.halfX < 25.f || r.halfZ < 25.f) continue;
            const float top = g->center.y + g->size.y * 0.5f;
            // Random places are tried until ten hold. The limit of 60 tries ends the loop on a
            // crowded ground, which then simply gets fewer.
            for (int tries = 0, placed = 0; tries < 60 && placed < 10; ++tries) {
                const Vec3 at{rng_.range(r.center.x - r.halfX, r.center.x + r.halfX), top, rng_.range(r.center.z - r.halfZ, r.center.z + r.halfZ)};
                if (!clear(at, 1.6f)) continue;
                add(solid(Solid::Mesh::Box, at + Vec3{0, 0.3f, 0}, Quat{}, {1.6f, 0.6f, 1.6f}, rgb(0.62f, 0.60f, 0.56f)));
                // The tree starts at 0.5 m, just below the top of a planter 0.6 m high, so its
                // foot is hidden.
                broadleaf(at + Vec3{0, 0.5f, 0}, rng_.range(4.f, 6.f));
                put(Dressed::Kind::Tree, at, 1.6f);
                ++placed;
            }
        }
    }

    // Fields go first since they need the most room, then the hedgerow, then single trees. Each
    // step records what it places, and the next keeps clear of it.
    void farmDressing() {
        for (const PlaceFeature* g : grounds_) {
            const GroundRect r = footprintOf(*g);
            const float top = g->center.y + g->size.y * 0.5f;
            // Fields of crop rows, fenced round with a gap for a gate.
            for (int tries = 0, fields = 0; tries < 80 && fields < 4; ++tries) {
                // The sizes are half sides, so a field is 14 to 24 m by 10 to 18 m, turned by up
                // to 12 degrees either way.
                GroundRect field{{rng_.range(r.center.x - r.halfX, r.center.x + r.halfX), top,
                                  rng_.range(r.center.z - r.halfZ, r.center.z + r.halfZ)},
                                 rng_.range(7.f, 12.f), rng_.range(5.f, 9.f), rng_.range(-12.f, 12.f)};
                // The fence runs a metre outside the field, so 2.5 m leaves 0.5 m between the
                // fences of two neighbours.
                if (!clear(field, 2.5f)) continue;
                cropField(field, top);
                place_.dressed.push_back({Dressed::Kind::Field, field});
                ++fields;
            }
            // A hedgerow of bushes and trees inside the edges, broken here and there.
            hedgerow(r, top, 3.f);
            for (int tries = 0, trees = 0; tries < 80 && trees < 10; ++tries) {
                const Vec3 at{rng_.range(r.center.x - r.halfX, r.center.x + r.halfX), top, rng_.range(r.center.z - r.halfZ, r.center.z + r.halfZ)};
                if (!clear(at, 2.2f)) continue;
                broadleaf(at, rng_.range(6.f, 9.f));
                put(Dressed::Kind::Tree, at, 2.2f);
                ++trees;
            }
        }
    }

    void hedgerow(const GroundRect& r, float top, float inset) {
        const Vec3 ax = yawQ(r.yaw) * Vec3::right(), az = yawQ(r.yaw) * Vec3::forward();
        const float hx = r.halfX - inset, hz = r.halfZ - inset;
        // The whole way round the inset rectangle; d below is the distance walked along it.
        const float perimeter = 4.f * (hx + hz);
        for (float d = rng_.range(0.f, 3.f); d < perimeter; d += rng_.range(2.5f, 4.5f)) {
            // Round the edge: along +x on the south, up the east, back along the north, down the west.
            float lx, lz;
            // With half sides of 20 and 10 the way is 120 long. At d = 50 the first side of 40 is
            // done, so the place is on the second, at lx = 20 and lz = -10 + 10 = 0, its middle.
            if (d < 2.f * hx) lx = -hx + d, lz = -hz;
            else if (d < 2.f * hx + 2.f * hz) lx = hx, lz = -hz + (d - 2.f * hx);
            else if (d < 4.f * hx + 2.f * hz) lx = hx - (d - 2.f * hx - 2.f * hz), lz = hz;
            else lx = -hx, lz = hz - (d - 4.f * hx - 2.f * hz);
            // Besides these chosen gaps, the hedge also breaks wherever clear() refuses, for
            // example where a track meets the edge.
            if (rng_.chance(0.2f)) continue;  // a gap
            const Vec3 at = r.center + ax * lx + az * lz;
            const Vec3 foot{at.x, top, at.z};
            if (rng_.chance(0.3f)) {
                if (!clear(foot, 2.f)) continue;
                broadleaf(foot, rng_.range(6.f, 10.f));
                put(Dressed::Kind::Tree, foot, 2.f);
            } else {
                const float br = rng_.range(0.8f, 1.4f);
                if (!clear(foot, br)) continue;
                bush(foot, br);
                put(Dressed::Kind::Bush, foot, br);
            }
        }
    }

    // Takes a field already tested by clear() and only draws it; farmDressing() records the
    // footprint.
    void cropField(const GroundRect& field, float top) {
        const Quat turn = yawQ(field.yaw);
        const Frame fr{{field.center.x, top, field.center.z}, turn};
        add(flat(fr.at({0, 0.03f, 0}), turn, {field.halfX * 2.f, 0.06f, field.halfZ * 2.f}, vary(kSoil, rng_, 0.05f)));
        const Color crop = rng_.pick(kCrops);
        const float h = rng_.range(0.25f, 0.6f);
        // Rows 0.55 m wide every 1.1 m, so crop and bare soil are equally wide. Each row is 0.8 m
        // shorter than the field, which leaves a strip of soil at its ends.
        for (float x = -field.halfX + 0.6f; x <= field.halfX - 0.5f; x += 1.1f)
            add(solid(Solid::Mesh::Box, fr.at({x, h * 0.5f, 0}), turn, {0.55f, h, field.halfZ * 2.f - 0.8f}, vary(crop, rng_, 0.05f)));
        // The fence a metre outside, with a gate gap in the middle of one side.
        const float fx = field.halfX + 1.f, fz = field.halfZ + 1.f;
        const int gate = rng_.below(4);
        // Listed in order round the field, so each corner and the next, with the last joining the
        // first, make one side.
        const Vec3 corners[4] = {fr.at({-fx, 0, -fz}), fr.at({fx, 0, -fz}), fr.at({fx, 0, fz}), fr.at({-fx, 0, fz})};
        for (int side = 0; side < 4; ++side) {
            const Vec3 a = corners[side], b = corners[(side + 1) % 4];
            if (side == gate) {
                // The gate takes the middle fifth of its side: 20 m of fence leave a gap of 4 m.
                const Vec3 m1 = a + (b - a) * 0.4f, m2 = a + (b - a) * 0.6f;
                fenceRun(a, m1, top);
                fenceRun(m2, b, top);
            } else {
                fenceRun(a, b, top);
            }
        }
    }

    void forestDressing() {
        for (const PlaceFeature* g : grounds_) {
            const GroundRect r = footprintOf(*g);
            const float top = g->center.y + g->size.y * 0.5f;
            // A jittered grid: thick wood within 16 m of the edges, open woodland inside.
            constexpr float kCell = 4.2f;
            const Vec3 ax = yawQ(r.yaw) * Vec3::right(), az = yawQ(r.yaw) * Vec3::forward();
            for (float lz = -r.halfZ + kCell * 0.5f; lz < r.halfZ; lz += kCell)
                for (float lx = -r.halfX + kCell * 0.5f; lx < r.halfX; lx += kCell) {
                    // Each point moves at most 0.4 of a cell, 1.68 m, along each axis. It stays
                    // inside its own cell, so the wood looks irregular without two points meeting.
                    const float jx = lx + rng_.range(-0.4f, 0.4f) * kCell, jz = lz + rng_.range(-0.4f, 0.4f) * kCell;
                    const float edge = std::min(r.halfX - std::fabs(jx), r.halfZ - std::fabs(jz));
                    const Vec3 at = r.center + ax * jx + az * jz;
                    const Vec3 foot{at.x, top, at.z};
                    // One roll chooses between tree, bush, rock and nothing by rising limits. A
                    // roll of 0.3 is a tree near the edge but a bush further in, and 0.5 is a tree
                    // near the edge and nothing further in.
                    const float roll = rng_.uniform();
                    const bool thick = edge < 16.f;
                    if (roll < (thick ? 0.72f : 0.14f)) {
                        const float h = rng_.range(thick ? 9.f : 7.f, thick ? 15.f : 12.f);
                        const float radius = 1.1f;
                        // A refused place stays empty and is not tried again elsewhere, so routes,
                        // spots and buildings leave clearings in the grid.
                        if (!clear(foot, radius)) continue;
                        if (rng_.chance(0.6f)) coniferTree(foot, h);
                        else broadleaf(foot, h);
                        put(Dressed::Kind::Tree, foot, radius);
                    } else if (roll < (thick ? 0.86f : 0.36f)) {
                        const float br = rng_.range(0.5f, 1.1f);
                        if (!clear(foot, br)) continue;
                        bush(foot, br);
                        put(Dressed::Kind::Bush, foot, br);
                    } else if (roll < (thick ? 0.9f : 0.42f)) {
                        const float rr = rng_.range(0.3f, 0.8f);
                        if (!clear(foot, rr)) continue;
                        // The rock's centre lies only 0.3 of its radius above the ground, so its
                        // lower part is sunk.
                        rock(foot + Vec3{0, rr * 0.3f, 0}, rr, true);
                        put(Dressed::Kind::Rock, foot, rr);
                    }
                }
        }
    }

    // The smallest box along the world's axes that holds the turned rectangle. A square with half
    // sides of 5 turned by 45 degrees reaches 7.07 each way. Heights are not part of it, so y is
    // 0.
    static void bounds(const GroundRect& r, Vec3& lo, Vec3& hi) {
        const Vec3 ax = yawQ(r.yaw) * Vec3::right(), az = yawQ(r.yaw) * Vec3::forward();
        const float ex = std::fabs(ax.x) * r.halfX + std::fabs(az.x) * r.halfZ, ez = std::fabs(ax.z) * r.halfX + std::fabs(az.z) * r.halfZ;
        lo = {r.center.x - ex, 0, r.center.z - ez};
        hi = {r.center.x + ex, 0, r.center.z + ez};
    }

    // Not a copy: in_ and the pointers in grounds_ both refer to the caller's input.
    const PlaceInput& in_;
    Rng rng_;
    Place place_;
    std::vector<const PlaceFeature*> grounds_;
    std::vector<GroundRect> blocked_;  // every collider's footprint but the grounds'
};

}  // namespace

// The names must match exactly, capitals included. Any other name, an empty one too, gives a town.
PlaceStyle styleOf(std::string_view placeName) {
    if (placeName == "Landscape") return PlaceStyle::Farm;
    if (placeName == "Forest") return PlaceStyle::Forest;
    return PlaceStyle::Town;
}

// Turns the point into the rectangle's own axes and measures how far it lies past each side;
// inside the result is 0. With half sides 4 and 2, a local point at (7, 6) is 3 and 4 past, so 5
// away. The height plays no part.
float GroundRect::distanceTo(Vec3 p) const {
    const Vec3 local = yawQ(yaw).inverse() * (p - center);
    const float dx = std::max(std::fabs(local.x) - halfX, 0.f), dz = std::max(std::fabs(local.z) - halfZ, 0.f);
    return std::sqrt(dx * dx + dz * dz);
}

// The area a feature covers seen from above. An upright box keeps its yaw and so its tight fit, a
// sphere uses half its width on both axes, and a tilted shape gets the wider bounds along the
// world's axes.
GroundRect footprintOf(const PlaceFeature& f) {
    GroundRect r;
    r.center = f.center;
    if (f.shape == PlaceFeature::Shape::Sphere) {
        r.halfX = r.halfZ = f.size.x * 0.5f;
        return r;
    }
    const Vec3 half = f.size * 0.5f;
    if (upright(f.rotation)) {
        r.yaw = yawOf(f.rotation * Vec3::right());
        r.halfX = half.x, r.halfZ = half.z;
        return r;
    }
    // Tilted: the bounds of the turned box seen from above.
    const Vec3 ax = f.rotation * Vec3{half.x, 0, 0}, ay = f.rotation * Vec3{0, half.y, 0}, az = f.rotation * Vec3{0, 0, half.z};
    // Adds what each half edge contributes along this axis. A box 1 by 6 by 1 tipped over onto x
    // gets 3 from its former height and about 0 from the others.
    r.halfX = std::fabs(ax.x) + std::fabs(ay.x) + std::fabs(az.x);
    r.halfZ = std::fabs(ax.z) + std::fabs(ay.z) + std::fabs(az.z);
    if (f.shape == PlaceFeature::Shape::Capsule) {
        // A capsule's caps round off its bounds but reach no further than its radius across.
        r.halfX = std::max(r.halfX, half.x), r.halfZ = std::max(r.halfZ, half.x);
    }
    return r;
}

// The same two names always give the same seed, so a place is dressed alike at every visit. The
// names are case sensitive.
uint64_t placeSeed(std::string_view scene, std::string_view place) {
    // FNV-1a over "scene/place".
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](std::string_view s) {
        // Reading the bytes as unsigned keeps the result the same whether or not the platform's
        // char is signed.
        for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    };
    mix(scene);
    // The separator keeps pairs such as "ab" with "c" and "a" with "bc" from giving the same
    // bytes.
    mix("/");
    mix(place);
    return h;
}

// The builder lives only for this call, so holding the input by reference is enough; the finished
// place is moved out of it.
Place buildPlace(const PlaceInput& input, uint64_t seed) { return Builder(input, seed).build(); }

}  // namespace vm::viewer
