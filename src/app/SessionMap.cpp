/*
 * Samples a running game into data for a map seen from above: the paths of player and NPCs, the
 * standing shapes and the navigation mesh. afterFrame calls sample when one is due; sample books
 * time to the current part in loads_, captures geometry once per scene and environment, and adds
 * points to that part's tracks. The shown and layout methods work from the scene and environment
 * with the longest total time, found anew at each call, so their answers can change while sampling
 * goes on. finish takes a last sample and belongs before reading results.
 */
#include "app/SessionMap.h"

#include "platform/data/PictureName.h"

#include <DetourNavMesh.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "game/GameController.h"
#include "npc/AI.h"
#include "platform/core/SceneObject.h"
#include "platform/data/OutputFiles.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Collider.h"
#include "tools/BossFightController.h"
#include "tools/ObjectPickAble.h"

namespace vm::app {

namespace {

// The picture's frame: the layout belongs to what was recorded (pixelOf), the drawing follows it.
constexpr int kMarginLeft = 28, kMarginRight = 18, kLegendWidth = 230;
constexpr int kTitleHeight = 62, kBottomHeight = 56;
constexpr int kMaxMapHeight = 1100;
constexpr size_t kSightHistory = 2000;  // earlier sight lines kept per marked NPC
constexpr float kMinMove = 0.05f;       // a path gets a new point after this many metres

/// Convex hull of points (monotone chain), counter-clockwise.
std::vector<Vec2> hull(std::vector<Vec2> p) {
    // The chain needs points sorted by x, then y, without duplicates; fewer than three come back
    // as they are.
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return p;
    // Positive for a left turn. Dropping points at 0 or less also removes those in the middle of a
    // straight edge.
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Vec2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Walks back for the upper chain; t protects the lower one from being popped. For a unit
    // square the lower chain is (0,0), (1,0), (1,1), and this adds (0,1) and (0,0).
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The walk ends on its first point again, so the last entry goes: 5 become 4 for the square.
    h.resize(k - 1);
    return h;
}

// The tag may sit on the object or on any ancestor, so an untagged wall inside a tagged house
// counts too.
bool taggedBuilding(const SceneObject& o) {
    for (const Placement* p = &o.node(); p; p = p->parent())
        if (p->object().compareTag("building")) return true;
    return false;
}

}  // namespace

bool validMapName(std::string_view name) { return data::validPictureName(name); }

SessionMap::SessionMap(Engine& engine) : SessionMap(engine, Options{}) {}

SessionMap::SessionMap(Engine& engine, Options options)
    : engine_(engine), options_(options), journal_(&KitJournal::install(engine)) {}

void SessionMap::afterFrame() {
    // The first call samples at once. The 1e-9 lets through a frame that misses the due time only
    // by rounding.
    if (sampled_ && engine_.gameTime() + 1e-9 < nextSample_) return;
    sample();
}

// Ignores the schedule, so time and movement since the last regular sample still count.
void SessionMap::finish() {
    sample();
}

// Finds the single active environment. None active gives an empty name but counts as settled, so
// scenes without environments are mapped too; two or more clear `settled`, and sample then records
// no geometry or paths.
std::string SessionMap::activeEnvironment(SceneObject** root, bool* settled) const {
    *root = nullptr;
    *settled = true;
    GameController* gc = GameController::instance.get();
    // `instance` is static, so it may belong to another engine than the one being mapped.
    if (!gc || &gc->engine() != &engine_ || !gc->object().activeInHierarchy()) return "";
    SceneObject* found = nullptr;
    int active = 0;
    for (const Ref<SceneObject>& r : gc->envirnoments)
        if (r && r->activeInHierarchy()) {
            ++active;
            found = r.get();
        }
    if (active != 1) {
        *settled = active == 0;  // all at once: the controller has not chosen yet
        return "";
    }
    *root = found;
    return found->name();
}

// A result other than null also promises that fpsPlayer is set, which sample relies on when it
// dereferences it.
const SceneObject* SessionMap::drivenCar() const {
    const GameController* gc = GameController::instance.get();
    if (!gc || &gc->engine() != &engine_ || gc->isPlayerActive || !gc->fpsPlayer) return nullptr;
    const SceneObject* car = gc->carTarget.get();
    return car && car->activeInHierarchy() ? car : nullptr;
}

// One track per object life and part, so an object starts a new track when the scene or
// environment changes. The reference holds only until the next new track, as tracks_ may move its
// elements.
SessionMap::Track& SessionMap::trackFor(Object& who, bool player, int part) {
    auto [it, fresh] = trackIndex_.try_emplace(std::pair{who.life(), part}, tracks_.size());
    if (fresh) {
        Track t;
        t.who = &who;
        t.player = player;
        t.part = part;
        tracks_.push_back(std::move(t));
    }
    return tracks_[it->second];
}

void SessionMap::sample() {
    const double now = engine_.gameTime();
    const int handle = engine_.activeScene().handle();
    double since = lastSampleTime_;
    // With the last sample at 10.0, a load at 10.3 and now 10.5, the old load gets 0.3 s and the
    // new one 0.2 s.
    if (loads_.empty() || loads_.back().handle != handle) {
        // The time up to the load goes to the load before. Tracks of that load stay as they were.
        const double loadedAt = std::clamp(engine_.time().sceneLoadTime, lastSampleTime_, now);
        if (sampled_ && !loads_.empty()) loads_.back().seconds += loadedAt - lastSampleTime_;
        since = loadedAt;
        loads_.push_back({handle, engine_.activeScene().name(), "", 0.0, loadedAt});
    }
    if (sampled_) loads_.back().seconds += now - since;
    lastSampleTime_ = now;
    // Counts on from the due time, so small delays don't add up: at 0.5 s steps, a sample due at
    // 1.0 but taken at 1.02 is followed by one at 1.5. After a longer stall the schedule restarts
    // from now instead of catching up.
    nextSample_ = (sampled_ ? nextSample_ : now) + options_.sampleEvery;
    if (nextSample_ <= now) nextSample_ = now + options_.sampleEvery;
    sampled_ = true;

    SceneObject* root = nullptr;
    bool settled = true;
    std::string env = activeEnvironment(&root, &settled);
    if (!env.empty()) {
        // The first environment seen names the part already open, so the time before it was chosen
        // counts towards it.
        if (loads_.back().environment.empty())
            loads_.back().environment = env;
        else if (loads_.back().environment != env)  // changed within the scene: a new part begins
            loads_.push_back({handle, loads_.back().scene, env, 0.0, now});
    }
    // Bound only now, since the push_back calls above can move the entries of loads_.
    const Load& load = loads_.back();
    const int part = int(loads_.size()) - 1;
    if (settled) {
        Geometry& g = geometry_[load.scene + "/" + load.environment];
        // capture must come first, because captureNav selects polygons by its bounds.
        if (!g.captured) capture(g, root);
        if (!g.navCaptured) captureNav(g);
    }

    // Paths; not while the controller has yet to choose (NPCs of every environment are about).
    if (!settled) return;
    // Marks the tracks met in this sample, for the check at the end.
    std::vector<char> seen(tracks_.size(), 0);
    // Adds a point only after a move of kMinMove on the ground plane or a change of faction,
    // driving or carried, so an NPC that stands still costs one point. Height doesn't count as
    // movement.
    auto note = [&](Object& who, bool player, Vec3 p, int faction, bool driving = false, bool carried = false) -> Track& {
        Track& t = trackFor(who, player, part);
        const size_t index = size_t(&t - tracks_.data());
        // Tracks created during this sample lie beyond the size `seen` began with.
        if (index >= seen.size()) seen.resize(index + 1, 0);
        seen[index] = 1;
        const bool moved = t.points.empty() ||
                           std::hypot(p.x - t.points.back().x, p.z - t.points.back().z) >= kMinMove ||
                           t.points.back().faction != faction || t.points.back().driving != driving ||
                           t.points.back().carried != carried;
        if (moved) t.points.push_back({p.x, p.z, faction, driving, carried});
        return t;
    };
    const std::vector<BossFightController*> fights = engine_.findAll<BossFightController>(true);
    for (NpcAgent* npc : engine_.findAll<NpcAgent>()) {
        if (!npc->enabled()) continue;
        const ObjectPickAble* pickable = npc->object().get<ObjectPickAble>();
        Track& t = note(*npc, false, npc->node().position(), npc->faction(), false, pickable && pickable->isHeld());
        markBossFight(t, *npc, fights);
        const AI* ai = dynamic_cast<const AI*>(npc);
        if (ai && ai->drawDebugGizmos) {
            t.overlay = true;
            t.lastOverlay = ai->debugOverlay();
            // Only an overlay's first line goes into the history, and once that is full, later
            // ones are left out.
            if (!t.lastOverlay.lines.empty() && t.sightHistory.size() < kSightHistory)
                t.sightHistory.push_back(t.lastOverlay.lines.front());
            t.range = ai->attackRangeAmt;
            t.facing = ai->node().forward();
        }
    }
    if (const SceneObject* car = drivenCar()) {
        // The player's rig is put away while driving: the player is where the car is.
        note(*GameController::instance->fpsPlayer, true, car->node().position(), KitJournal::kPlayer, true);
    } else if (PlayerController* pc = engine_.findFirst<PlayerController>()) {
        Track& t = note(*pc, true, pc->node().position(), KitJournal::kPlayer);
        // `alive` limits this to once per track; otherwise a dead player would add a death at each
        // sample.
        if (pc->dead && t.alive) {
            t.alive = false;
            journal_->addDeath(engine_, pc->node().position(), KitJournal::kPlayer);
        }
    }
    // An NPC of this part that was not met is marked as no longer alive. Tracks of earlier parts
    // keep their last state.
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].part == part && (i >= seen.size() || !seen[i]) && !tracks_[i].player)
            tracks_[i].alive = false;
}

void SessionMap::markBossFight(Track& t, const NpcAgent& npc, const std::vector<BossFightController*>& fights) {
    // A mark stays once set, even if the object later leaves the fight's lists.
    if (t.boss || t.ally) return;
    for (const BossFightController* fight : fights) {
        // An NPC anywhere below the boss object counts as boss; an ally must be the summoned
        // object itself.
        for (const Ref<SceneObject>& b : fight->boss)
            if (b && (&npc.object() == b.get() || npc.node().isChildOf(b->node()))) t.boss = true;
        for (const Ref<SceneObject>& a : fight->summonedAllies())
            if (a.get() == &npc.object()) t.ally = true;
    }
}

// Without a root, the colliders of the whole engine are taken.
void SessionMap::capture(Geometry& g, SceneObject* root) const {
    g.captured = true;
    std::vector<Collider*> colliders = root ? root->getInChildren<Collider>() : engine_.findAll<Collider>();
    bool any = false;
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    auto grow = [](bool& any, float& a, float& b, float& c, float& d, Vec3 lo, Vec3 hi) {
        if (!any) {
            a = lo.x, b = lo.z, c = hi.x, d = hi.z;
            any = true;
            return;
        }
        a = std::min(a, lo.x), b = std::min(b, lo.z), c = std::max(c, hi.x), d = std::max(d, hi.z);
    };
    // Bounds of everything but the ground, used only when nothing is tagged Ground; otherwise a
    // far shape doesn't widen the map.
    bool anyShape = false;
    float sMinX = 0, sMinZ = 0, sMaxX = 0, sMaxZ = 0;
    for (Collider* c : colliders) {
        const SceneObject& o = c->object();
        // Triggers are no obstacles, and a collider on a body can move, which a geometry captured
        // once could not follow.
        if (!c->enabled() || c->isTrigger || c->attachedBody()) continue;
        if (o.compareTag("Flesh") || o.compareTag("Player") || o.getInParent<NpcAgent>(true) ||
            o.getInParent<NavAgent>(true) || o.getInParent<PlayerController>(true))
            continue;
        Vec3 lo, hi;
        c->worldBounds(lo, hi);
        if (o.compareTag("Ground")) {
            grow(any, minX, minZ, maxX, maxZ, lo, hi);
            continue;
        }
        grow(anyShape, sMinX, sMinZ, sMaxX, sMaxZ, lo, hi);
        Shape s;
        s.building = taggedBuilding(o);
        if (s.building) s.name = o.name();
        s.top = hi.y;
        const Placement& n = o.node();
        const Vec3 scale = n.lossyScale();
        if (auto* box = dynamic_cast<const BoxCollider*>(c)) {
            std::vector<Vec2> corners;
            // Each bit of i picks a side on one axis: i = 5 is +x, -y, +z. A tilted box can have
            // any of the eight corners on its outline, so all are projected and hull drops the
            // inner ones.
            for (int i = 0; i < 8; ++i) {
                const Vec3 local = c->center + Vec3{(i & 1 ? 0.5f : -0.5f) * box->size.x,
                                                    (i & 2 ? 0.5f : -0.5f) * box->size.y,
                                                    (i & 4 ? 0.5f : -0.5f) * box->size.z};
                const Vec3 w = n.transformPoint(local);
                corners.push_back({w.x, w.z});
            }
            s.points = hull(std::move(corners));
        } else {
            // A sphere takes its largest axis scale, a capsule the larger of x and z: radius 0.5
            // at scale (1, 3, 2) gives 1.5 and 1.0. Other collider kinds keep the default radius.
            s.kind = Shape::Circle;
            const Vec3 wc = c->worldCenter();
            s.center = {wc.x, wc.z};
            if (auto* sphere = dynamic_cast<const SphereCollider*>(c))
                s.radius =
                    sphere->radius * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
            else if (auto* capsule = dynamic_cast<const CapsuleCollider*>(c))
                s.radius = capsule->radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
        }
        g.shapes.push_back(std::move(s));
    }
    // Buildings come last and lower tops before higher ones, so going through the list in order
    // puts the higher shape on top within each group.
    std::stable_sort(g.shapes.begin(), g.shapes.end(), [](const Shape& a, const Shape& b) {
        if (a.building != b.building) return !a.building;
        return a.top < b.top;
    });
    g.hasGround = any;
    if (any) {
        g.minX = minX, g.minZ = minZ, g.maxX = maxX, g.maxZ = maxZ;
    } else if (anyShape) {
        g.minX = sMinX, g.minZ = sMinZ, g.maxX = sMaxX, g.maxZ = sMaxZ;
    }
    // A side under 4 m grows by 2 m at both ends, so 3 m becomes 7 and no side stays at zero.
    if (g.maxX - g.minX < 4.f) g.minX -= 2.f, g.maxX += 2.f;
    if (g.maxZ - g.minZ < 4.f) g.minZ -= 2.f, g.maxZ += 2.f;
}

void SessionMap::captureNav(Geometry& g) const {
    const Navigation* nav = engine_.service<Navigation>();
    const dtNavMesh* mesh = nav ? nav->mesh() : nullptr;
    // navCaptured stays false here, so sample tries again until a mesh exists.
    if (!mesh) return;
    g.navCaptured = true;
    const float slack = 2.f;
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (!tile || !tile->header) continue;
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            // Off-mesh connections are links between two points, not areas.
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
            std::vector<Vec2> pts;
            bool inside = false;
            for (int v = 0; v < poly.vertCount; ++v) {
                // Vertices are x, y, z triples, so vertex 4 starts at float 12; y is dropped for
                // the map.
                const float* xyz = &tile->verts[poly.verts[v] * 3];
                pts.push_back({xyz[0], xyz[2]});
                inside = inside || (xyz[0] >= g.minX - slack && xyz[0] <= g.maxX + slack &&
                                    xyz[2] >= g.minZ - slack && xyz[2] <= g.maxZ + slack);
            }
            // One corner within the slack of the bounds keeps the whole polygon, unclipped.
            if (inside) g.navPolygons.push_back(std::move(pts));
        }
    }
}

// Returning to a scene adds to its total: 10 s in A, 15 s in B and 8 s more in A make A the one
// shown, with 18 s.
std::string SessionMap::shownKey() const {
    // Total time by scene and environment, in the order first seen.
    std::vector<std::pair<std::string, double>> totals;
    for (const Load& l : loads_) {
        const std::string key = l.scene + "/" + l.environment;
        auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == key; });
        if (it == totals.end())
            totals.emplace_back(key, l.seconds);
        else
            it->second += l.seconds;
    }
    const std::pair<std::string, double>* best = nullptr;
    // A later total must be clearly larger to win, so a tie goes to the one seen first.
    for (const auto& t : totals)
        if (!best || t.second > best->second + 1e-9) best = &t;
    return best ? best->first : std::string();
}

bool SessionMap::shows(int part, const std::string& key) const {
    if (part < 0 || size_t(part) >= loads_.size()) return false;
    const Load& l = loads_[size_t(part)];
    return l.scene + "/" + l.environment == key;
}

// The latest part of that scene begun by `time`. If parts start at 0 and 30, time 12 gives the
// first and 45 the second. A time before them all falls back to the scene's first part; an unknown
// handle gives -1, which shows rejects.
int SessionMap::partOf(int sceneHandle, double time) const {
    int found = -1;
    for (size_t i = 0; i < loads_.size(); ++i)
        if (loads_[i].handle == sceneHandle && (found < 0 || loads_[i].from <= time + 1e-9)) found = int(i);
    return found;
}

std::string SessionMap::shownScene() const {
    const std::string key = shownKey();
    return key.substr(0, key.find('/'));
}

std::string SessionMap::shownEnvironment() const {
    const std::string key = shownKey();
    const size_t slash = key.find('/');
    // The key ends in a slash when there was no environment, which gives an empty name here.
    return slash == std::string::npos ? std::string() : key.substr(slash + 1);
}

void SessionMap::shownBounds(float& minX, float& minZ, float& maxX, float& maxZ) const {
    auto it = geometry_.find(shownKey());
    const Geometry g = it != geometry_.end() ? it->second : Geometry{};
    minX = g.minX, minZ = g.minZ, maxX = g.maxX, maxZ = g.maxZ;
}

SessionMap::Layout SessionMap::layout() const {
    Layout l{};
    float minX, minZ, maxX, maxZ;
    shownBounds(minX, minZ, maxX, maxZ);
    // A margin of 3 % of the longer side, but at least 2 m, which also keeps the divisions for the
    // scale away from zero.
    const float pad = std::max(2.f, 0.03f * std::max(maxX - minX, maxZ - minZ));
    l.minX = minX - pad, l.minZ = minZ - pad, l.maxX = maxX + pad, l.maxZ = maxZ + pad;
    const int mapWidth = std::max(200, options_.width - kMarginLeft - kLegendWidth - kMarginRight);
    // One scale for both axes keeps the shapes true; the tighter limit decides. Bounds of 100 by
    // 50 m become 106 by 56 with margins, and a width option of 1000 leaves 724 pixels, so the
    // scale is about 6.83 from the width, not 19.6 from the height.
    l.scale = std::min(double(mapWidth) / (l.maxX - l.minX), double(kMaxMapHeight) / (l.maxZ - l.minZ));
    l.left = kMarginLeft;
    l.top = kTitleHeight;
    // Grows past the option when the 200-pixel minimum for the map needs more room.
    l.width = std::max(options_.width, kMarginLeft + int(std::ceil((l.maxX - l.minX) * l.scale)) +
                                           kLegendWidth + kMarginRight);
    // In that example 62 + 383 + 56 gives 501, so the minimum of 560 applies.
    l.height = std::max(kTitleHeight + int(std::ceil((l.maxZ - l.minZ) * l.scale)) + kBottomHeight, 560);
    return l;
}

Vec2 SessionMap::pixelOf(Vec3 p) const {
    const Layout l = layout();
    // Pixel rows run downwards while z grows upwards on the map, so z is measured from maxZ.
    return {float(l.left + (p.x - l.minX) * l.scale), float(l.top + (l.maxZ - p.z) * l.scale)};
}

int SessionMap::width() const {
    return layout().width;
}
int SessionMap::height() const {
    return layout().height;
}

SessionMap::Counts SessionMap::shownCounts() const {
    const std::string key = shownKey();
    auto shows = [&](int part) { return this->shows(part, key); };
    // Journal entries carry a scene handle and a time instead of a part, so partOf has to find
    // theirs.
    auto showsEntry = [&](const auto& entry) { return this->shows(partOf(entry.scene, entry.time), key); };
    Counts c;
    for (const Track& t : tracks_)
        if (!t.player && shows(t.part)) {
            ++c.npcs;
            // The flags add as 0 or 1, and one NPC can count in several of these. An NPC has a
            // track in each part it was met in, so it counts once per shown part.
            c.overlays += t.overlay;
            c.bosses += t.boss;
            c.allies += t.ally;
            c.carried += std::any_of(t.points.begin(), t.points.end(), [](const Point& p) { return p.carried; });
        }
    for (const auto& s : journal_->shots()) c.shots += showsEntry(s);
    for (const auto& d : journal_->deaths()) c.deaths += showsEntry(d);
    for (const auto& s : journal_->spawns()) c.spawns += showsEntry(s);
    return c;
}

}  // namespace vm::app
