#include "app/SessionMap.h"

#include <DetourNavMesh.h>
#include <cairo.h>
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

// ---- the look ----
constexpr int kMarginLeft = 28, kMarginRight = 18, kLegendWidth = 230;
constexpr int kTitleHeight = 62, kBottomHeight = 56;
constexpr int kMaxMapHeight = 1100;
constexpr float kShotMetres = 4.f;      // shots are drawn as this much of their line at most
constexpr size_t kSightHistory = 2000;  // earlier sight lines kept per marked NPC
constexpr float kMinMove = 0.05f;       // a path gets a new point after this many metres
const char* const kFont = "DejaVu Sans";

constexpr MapColor kYellow{0.93, 0.78, 0.05};
constexpr MapColor kInk{0.13, 0.13, 0.15};
constexpr MapColor kNavEdge{0.70, 0.79, 0.68};

void setColor(cairo_t* cr, MapColor c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}
void setColor(cairo_t* cr, const Color& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha * c.a);
}

/// Convex hull of points (monotone chain), counter-clockwise.
std::vector<Vec2> hull(std::vector<Vec2> p) {
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return p;
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Vec2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

bool taggedBuilding(const SceneObject& o) {
    for (const Placement* p = &o.node(); p; p = p->parent())
        if (p->object().compareTag("building")) return true;
    return false;
}

/// A nice round length for the scale bar near `metres`.
float niceLength(float metres) {
    const float steps[] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000};
    float best = steps[0];
    for (float s : steps)
        if (s <= metres) best = s;
    return best;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
    cairo_new_path(cr);  // text leaves a current point that the next arc would join
}

void cross(cairo_t* cr, double x, double y, double r, MapColor c) {
    for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, x - r, y - r);
        cairo_line_to(cr, x + r, y + r);
        cairo_move_to(cr, x + r, y - r);
        cairo_line_to(cr, x - r, y + r);
        if (pass == 0) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
            cairo_set_line_width(cr, 5.0);
        } else {
            setColor(cr, c);
            cairo_set_line_width(cr, 2.4);
        }
        cairo_stroke(cr);
    }
}

void diamond(cairo_t* cr, double x, double y, double r, MapColor c) {
    cairo_move_to(cr, x, y - r);
    cairo_line_to(cr, x + r, y);
    cairo_line_to(cr, x, y + r);
    cairo_line_to(cr, x - r, y);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    setColor(cr, c);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
}

std::string factionName(int faction) {
    switch (faction) {
        case 0:
            return "player";
        case 1:
            return "faction 1 (allies)";
        case 2:
            return "faction 2";
        case 3:
            return "faction 3";
        default:
            return "unknown";
    }
}

}  // namespace

MapColor factionColor(int faction) {
    switch (faction) {
        case 0:
            return {0.08, 0.08, 0.10};
        case 1:
            return {0.12, 0.42, 0.85};
        case 2:
            return {0.84, 0.18, 0.15};
        case 3:
            return {0.15, 0.62, 0.22};
        default:
            return {0.55, 0.55, 0.55};
    }
}

namespace {
/// Strokes the current path as the player's path: a white halo (pass 0), then the dashed line.
void strokePlayerPath(cairo_t* cr, int pass) {
    if (pass == 0) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 4.0);
    } else {
        const double dash[] = {7.0, 5.0};
        cairo_set_dash(cr, dash, 2, 0);
        setColor(cr, factionColor(0));
        cairo_set_line_width(cr, 2.0);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

/// Strokes the current path as the player's path while driving: a white halo (pass 0), then a solid
/// orange line, wider than the path on foot.
void strokeDrivingPath(cairo_t* cr, int pass) {
    if (pass == 0) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 6.0);
    } else {
        setColor(cr, kMapDriving);
        cairo_set_line_width(cr, 3.0);
    }
    cairo_stroke(cr);
}

/// Splits a path into runs of points that `together` keeps in one run, traces each run (joined to
/// the point before it) as the current path through `px`, and hands it to `stroke` with its first
/// point.
template <class P, class Px, class Together, class Stroke>
void strokeRuns(cairo_t* cr, const std::vector<P>& points, const Px& px, Together together, Stroke stroke) {
    size_t i = 0;
    while (i < points.size()) {
        size_t j = i;
        while (j + 1 < points.size() && together(points[i], points[j + 1])) ++j;
        const size_t from = i > 0 ? i - 1 : i;
        for (size_t k = from; k <= j; ++k) {
            auto [x, y] = px(points[k].x, points[k].z);
            if (k == from)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        stroke(points[i]);
        i = j + 1;
    }
}
}  // namespace

bool validMapName(std::string_view name) {
    constexpr std::string_view ext = ".png";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
    for (char c : name.substr(0, name.size() - ext.size()))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

SessionMap::SessionMap(Engine& engine) : SessionMap(engine, Options{}) {}

SessionMap::SessionMap(Engine& engine, Options options)
    : engine_(engine), options_(options), journal_(&KitJournal::install(engine)) {}

void SessionMap::afterFrame() {
    if (sampled_ && engine_.gameTime() + 1e-9 < nextSample_) return;
    sample();
}

void SessionMap::finish() {
    sample();
}

std::string SessionMap::activeEnvironment(SceneObject** root, bool* settled) const {
    *root = nullptr;
    *settled = true;
    GameController* gc = GameController::instance.get();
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

const SceneObject* SessionMap::drivenCar() const {
    const GameController* gc = GameController::instance.get();
    if (!gc || &gc->engine() != &engine_ || gc->isPlayerActive || !gc->fpsPlayer) return nullptr;
    const SceneObject* car = gc->carTarget.get();
    return car && car->activeInHierarchy() ? car : nullptr;
}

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
    if (loads_.empty() || loads_.back().handle != handle) {
        // The time up to the load goes to the load before. Tracks of that load stay as they were.
        const double loadedAt = std::clamp(engine_.time().sceneLoadTime, lastSampleTime_, now);
        if (sampled_ && !loads_.empty()) loads_.back().seconds += loadedAt - lastSampleTime_;
        since = loadedAt;
        loads_.push_back({handle, engine_.activeScene().name(), "", 0.0, loadedAt});
    }
    if (sampled_) loads_.back().seconds += now - since;
    lastSampleTime_ = now;
    nextSample_ = (sampled_ ? nextSample_ : now) + options_.sampleEvery;
    if (nextSample_ <= now) nextSample_ = now + options_.sampleEvery;
    sampled_ = true;

    SceneObject* root = nullptr;
    bool settled = true;
    std::string env = activeEnvironment(&root, &settled);
    if (!env.empty()) {
        if (loads_.back().environment.empty())
            loads_.back().environment = env;
        else if (loads_.back().environment != env)  // changed within the scene: a new part begins
            loads_.push_back({handle, loads_.back().scene, env, 0.0, now});
    }
    const Load& load = loads_.back();
    const int part = int(loads_.size()) - 1;
    if (settled) {
        Geometry& g = geometry_[load.scene + "/" + load.environment];
        if (!g.captured) capture(g, root);
        if (!g.navCaptured) captureNav(g);
    }

    // Paths; not while the controller has yet to choose (NPCs of every environment are about).
    if (!settled) return;
    std::vector<char> seen(tracks_.size(), 0);
    auto note = [&](Object& who, bool player, Vec3 p, int faction, bool driving = false, bool carried = false) -> Track& {
        Track& t = trackFor(who, player, part);
        const size_t index = size_t(&t - tracks_.data());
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
        if (pc->dead && t.alive) {
            t.alive = false;
            journal_->addDeath(engine_, pc->node().position(), KitJournal::kPlayer);
        }
    }
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].part == part && (i >= seen.size() || !seen[i]) && !tracks_[i].player)
            tracks_[i].alive = false;
}

void SessionMap::markBossFight(Track& t, const NpcAgent& npc, const std::vector<BossFightController*>& fights) {
    if (t.boss || t.ally) return;
    for (const BossFightController* fight : fights) {
        for (const Ref<SceneObject>& b : fight->boss)
            if (b && (&npc.object() == b.get() || npc.node().isChildOf(b->node()))) t.boss = true;
        for (const Ref<SceneObject>& a : fight->summonedAllies())
            if (a.get() == &npc.object()) t.ally = true;
    }
}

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
    bool anyShape = false;
    float sMinX = 0, sMinZ = 0, sMaxX = 0, sMaxZ = 0;
    for (Collider* c : colliders) {
        const SceneObject& o = c->object();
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
            for (int i = 0; i < 8; ++i) {
                const Vec3 local = c->center + Vec3{(i & 1 ? 0.5f : -0.5f) * box->size.x,
                                                    (i & 2 ? 0.5f : -0.5f) * box->size.y,
                                                    (i & 4 ? 0.5f : -0.5f) * box->size.z};
                const Vec3 w = n.transformPoint(local);
                corners.push_back({w.x, w.z});
            }
            s.points = hull(std::move(corners));
        } else {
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
    if (g.maxX - g.minX < 4.f) g.minX -= 2.f, g.maxX += 2.f;
    if (g.maxZ - g.minZ < 4.f) g.minZ -= 2.f, g.maxZ += 2.f;
}

void SessionMap::captureNav(Geometry& g) const {
    const Navigation* nav = engine_.service<Navigation>();
    const dtNavMesh* mesh = nav ? nav->mesh() : nullptr;
    if (!mesh) return;
    g.navCaptured = true;
    const float slack = 2.f;
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (!tile || !tile->header) continue;
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
            std::vector<Vec2> pts;
            bool inside = false;
            for (int v = 0; v < poly.vertCount; ++v) {
                const float* xyz = &tile->verts[poly.verts[v] * 3];
                pts.push_back({xyz[0], xyz[2]});
                inside = inside || (xyz[0] >= g.minX - slack && xyz[0] <= g.maxX + slack &&
                                    xyz[2] >= g.minZ - slack && xyz[2] <= g.maxZ + slack);
            }
            if (inside) g.navPolygons.push_back(std::move(pts));
        }
    }
}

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
    for (const auto& t : totals)
        if (!best || t.second > best->second + 1e-9) best = &t;
    return best ? best->first : std::string();
}

bool SessionMap::shows(int part, const std::string& key) const {
    if (part < 0 || size_t(part) >= loads_.size()) return false;
    const Load& l = loads_[size_t(part)];
    return l.scene + "/" + l.environment == key;
}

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
    const float pad = std::max(2.f, 0.03f * std::max(maxX - minX, maxZ - minZ));
    l.minX = minX - pad, l.minZ = minZ - pad, l.maxX = maxX + pad, l.maxZ = maxZ + pad;
    const int mapWidth = std::max(200, options_.width - kMarginLeft - kLegendWidth - kMarginRight);
    l.scale = std::min(double(mapWidth) / (l.maxX - l.minX), double(kMaxMapHeight) / (l.maxZ - l.minZ));
    l.left = kMarginLeft;
    l.top = kTitleHeight;
    l.width = std::max(options_.width, kMarginLeft + int(std::ceil((l.maxX - l.minX) * l.scale)) +
                                           kLegendWidth + kMarginRight);
    l.height = std::max(kTitleHeight + int(std::ceil((l.maxZ - l.minZ) * l.scale)) + kBottomHeight, 560);
    return l;
}

Vec2 SessionMap::pixelOf(Vec3 p) const {
    const Layout l = layout();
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
    auto showsEntry = [&](const auto& entry) { return this->shows(partOf(entry.scene, entry.time), key); };
    Counts c;
    for (const Track& t : tracks_)
        if (!t.player && shows(t.part)) {
            ++c.npcs;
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

bool SessionMap::writePng(const std::filesystem::path& file, const Title& title, std::string* error) const {
    const Layout L = layout();
    const std::string key = shownKey();
    auto shows = [&](int part) { return this->shows(part, key); };
    auto showsEntry = [&](const auto& entry) { return this->shows(partOf(entry.scene, entry.time), key); };
    auto it = geometry_.find(key);
    const Geometry g = it != geometry_.end() ? it->second : Geometry{};
    auto px = [&](float x, float z) {
        return std::pair<double, double>{L.left + (x - L.minX) * L.scale, L.top + (L.maxZ - z) * L.scale};
    };
    const double mapW = (L.maxX - L.minX) * L.scale, mapH = (L.maxZ - L.minZ) * L.scale;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, L.width, L.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, MapColor{1, 1, 1});
    cairo_paint(cr);

    // ---- the map area ----
    cairo_save(cr);
    cairo_rectangle(cr, L.left, L.top, mapW, mapH);
    cairo_clip(cr);
    setColor(cr, kMapBackground);
    cairo_paint(cr);
    if (g.hasGround) {
        auto [x0, y0] = px(g.minX, g.maxZ);
        auto [x1, y1] = px(g.maxX, g.minZ);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        setColor(cr, kMapGround);
        cairo_fill(cr);
    }
    // Navigation mesh: light fill, thin edges.
    for (const auto& poly : g.navPolygons) {
        for (size_t i = 0; i < poly.size(); ++i) {
            auto [x, y] = px(poly[i].x, poly[i].y);
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
    }
    setColor(cr, kMapNavMesh);
    cairo_fill_preserve(cr);
    setColor(cr, kNavEdge);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    // A faint 10 m grid.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
    cairo_set_line_width(cr, 1.0);
    for (float x = std::ceil(L.minX / 10.f) * 10.f; x <= L.maxX; x += 10.f) {
        auto [sx, sy] = px(x, L.maxZ);
        cairo_move_to(cr, std::round(sx) + 0.5, sy);
        cairo_line_to(cr, std::round(sx) + 0.5, sy + mapH);
    }
    for (float z = std::ceil(L.minZ / 10.f) * 10.f; z <= L.maxZ; z += 10.f) {
        auto [sx, sy] = px(L.minX, z);
        cairo_move_to(cr, sx, std::round(sy) + 0.5);
        cairo_line_to(cr, sx + mapW, std::round(sy) + 0.5);
    }
    cairo_stroke(cr);
    // Static colliders: obstacles light, buildings dark.
    for (const Shape& s : g.shapes) {
        if (s.kind == Shape::Circle) {
            auto [x, y] = px(s.center.x, s.center.y);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, std::max(1.0, s.radius * L.scale), 0, 2 * std::numbers::pi);
        } else {
            for (size_t i = 0; i < s.points.size(); ++i) {
                auto [x, y] = px(s.points[i].x, s.points[i].y);
                if (i == 0)
                    cairo_move_to(cr, x, y);
                else
                    cairo_line_to(cr, x, y);
            }
            cairo_close_path(cr);
        }
        setColor(cr, s.building ? kMapBuilding : kMapObstacle);
        cairo_fill_preserve(cr);
        setColor(cr, s.building ? MapColor{0.20, 0.21, 0.24} : MapColor{0.50, 0.52, 0.56});
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }
    // Building names, where they fit.
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (const Shape& s : g.shapes) {
        if (!s.building || s.name.empty() || s.points.empty()) continue;
        float x0 = s.points[0].x, x1 = x0, z0 = s.points[0].y, z1 = z0, cx = 0, cz = 0;
        for (Vec2 p : s.points) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.y), z1 = std::max(z1, p.y);
            cx += p.x / float(s.points.size()), cz += p.y / float(s.points.size());
        }
        cairo_text_extents_t ext;
        cairo_text_extents(cr, s.name.c_str(), &ext);
        if (ext.width + 6 > (x1 - x0) * L.scale * 0.9 || ext.height + 4 > (z1 - z0) * L.scale * 0.9) continue;
        auto [x, y] = px(cx, cz);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        cairo_move_to(cr, x - ext.width / 2 - ext.x_bearing, y - ext.height / 2 - ext.y_bearing);
        cairo_show_text(cr, s.name.c_str());
        cairo_new_path(cr);
    }

    // Sight: the attack range of marked NPCs, and their earlier sight lines, faint.
    for (const Track& t : tracks_) {
        if (!t.overlay || !shows(t.part) || t.points.empty()) continue;
        auto [x, y] = px(t.points.back().x, t.points.back().z);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, t.range * L.scale, 0, 2 * std::numbers::pi);
        setColor(cr, kYellow, 0.06);
        cairo_fill_preserve(cr);
        const double dash[] = {6.0, 4.0};
        cairo_set_dash(cr, dash, 2, 0);
        setColor(cr, kYellow, 0.7);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        for (const auto& line : t.sightHistory) {
            auto [ax, ay] = px(line.from.x, line.from.z);
            auto [bx, by] = px(line.to.x, line.to.z);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
        }
        setColor(cr, kYellow, 0.18);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    // Where the grab laser carried an NPC: a wide band under its path.
    for (const Track& t : tracks_) {
        if (t.player || !shows(t.part) || t.points.size() < 2) continue;
        for (size_t k = 1; k < t.points.size(); ++k) {
            if (!t.points[k].carried && !t.points[k - 1].carried) continue;
            auto [ax, ay] = px(t.points[k - 1].x, t.points[k - 1].z);
            auto [bx, by] = px(t.points[k].x, t.points[k].z);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
        }
        setColor(cr, kMapCarried, 0.45);
        cairo_set_line_width(cr, 7.0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
    // NPC paths, by faction (a change of faction changes the colour from there on).
    for (const Track& t : tracks_) {
        if (t.player || !shows(t.part) || t.points.empty()) continue;
        strokeRuns(
            cr, t.points, px, [](const Point& a, const Point& b) { return a.faction == b.faction; },
            [&](const Point& run) {
                setColor(cr, factionColor(run.faction), 0.85);
                cairo_set_line_width(cr, 1.8);
                cairo_stroke(cr);
            });
    }
    // The player's path: dashed, dark over white; solid orange where the player drove.
    for (const Track& t : tracks_) {
        if (!t.player || !shows(t.part) || t.points.size() < 2) continue;
        for (int pass = 0; pass < 2; ++pass)
            strokeRuns(
                cr, t.points, px, [](const Point& a, const Point& b) { return a.driving == b.driving; },
                [&](const Point& run) {
                    if (run.driving)
                        strokeDrivingPath(cr, pass);
                    else
                        strokePlayerPath(cr, pass);
                });
    }
    // Shots: the first metres of each, thin.
    for (const auto& s : journal_->shots()) {
        if (!showsEntry(s)) continue;
        Vec3 d = s.to - s.from;
        d.y = 0.f;
        const float len = std::hypot(d.x, d.z);
        const Vec3 end = len > kShotMetres ? s.from + d * (kShotMetres / len) : s.from + d;
        auto [ax, ay] = px(s.from.x, s.from.z);
        auto [bx, by] = px(end.x, end.z);
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        setColor(cr, factionColor(s.faction), 0.75);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }
    // Where the paths start (small rings) and where they end alive (dots).
    for (const Track& t : tracks_) {
        if (!shows(t.part) || t.points.empty()) continue;
        const MapColor c = factionColor(t.points.back().faction);
        auto [sx, sy] = px(t.points.front().x, t.points.front().z);
        cairo_new_sub_path(cr);
        cairo_arc(cr, sx, sy, 2.5, 0, 2 * std::numbers::pi);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        setColor(cr, factionColor(t.points.front().faction));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        if (!t.alive) continue;
        auto [ex, ey] = px(t.points.back().x, t.points.back().z);
        cairo_new_sub_path(cr);
        cairo_arc(cr, ex, ey, t.player ? 5.0 : 4.0, 0, 2 * std::numbers::pi);
        setColor(cr, c);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }
    // The boss (a ring where it is at the end, named) and its allies (a ring where they were summoned).
    for (const Track& t : tracks_) {
        if ((!t.boss && !t.ally) || !shows(t.part) || t.points.empty()) continue;
        const Point& at = t.boss ? t.points.back() : t.points.front();
        auto [x, y] = px(at.x, at.z);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, t.boss ? 11.0 : 7.0, 0, 2 * std::numbers::pi);
        setColor(cr, kMapBoss, 0.9);
        cairo_set_line_width(cr, t.boss ? 2.6 : 1.6);
        cairo_stroke(cr);
        if (t.boss) {
            setColor(cr, kMapBoss);
            text(cr, x + 14, y + 4, "boss", 12, true);
        }
    }
    for (const auto& s : journal_->spawns()) {
        if (!showsEntry(s)) continue;
        auto [x, y] = px(s.position.x, s.position.z);
        diamond(cr, x, y, 6.0, factionColor(s.faction));
    }
    for (const auto& d : journal_->deaths()) {
        if (!showsEntry(d)) continue;
        auto [x, y] = px(d.position.x, d.position.z);
        cross(cr, x, y, 6.0, factionColor(d.faction));
    }
    // The last sight overlay of each marked NPC, in its own colours.
    for (const Track& t : tracks_) {
        if (!t.overlay || !shows(t.part)) continue;
        // The first line (the sight line) goes wide underneath, so that a line to the target
        // over the same ground still shows it along both edges.
        for (size_t i = 0; i < t.lastOverlay.lines.size(); ++i) {
            const auto& line = t.lastOverlay.lines[i];
            auto [ax, ay] = px(line.from.x, line.from.z);
            auto [bx, by] = px(line.to.x, line.to.z);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
            setColor(cr, line.color);
            cairo_set_line_width(cr, i == 0 ? 4.0 : 1.4);
            cairo_stroke(cr);
        }
        for (const auto& s : t.lastOverlay.spheres) {
            auto [x, y] = px(s.center.x, s.center.z);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, std::max(2.0, s.radius * L.scale), 0, 2 * std::numbers::pi);
            setColor(cr, s.color);
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }
    }
    cairo_restore(cr);
    cairo_rectangle(cr, L.left + 0.5, L.top + 0.5, mapW - 1, mapH - 1);
    setColor(cr, kInk, 0.6);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // ---- title ----
    const Counts counts = shownCounts();
    const std::string scene = shownScene(), env = shownEnvironment();
    std::string head = scene.empty() ? std::string("Session map") : scene;
    if (!env.empty()) head += " \xe2\x80\x94 " + env;
    setColor(cr, kInk);
    text(cr, L.left, 30, head, 20, true);
    double shownSeconds = 0.0;
    for (const Load& l : loads_)
        if (l.scene + "/" + l.environment == key) shownSeconds += l.seconds;
    std::string sub = fmt::format("{:.1f} s run, {:.1f} s of game time here", title.seconds, shownSeconds);
    if (title.seed) sub += fmt::format(" \xc2\xb7 seed {}", *title.seed);
    sub += fmt::format(" \xc2\xb7 {} NPCs \xc2\xb7 {} shots \xc2\xb7 {} deaths \xc2\xb7 {} spawns",
                       counts.npcs, counts.shots, counts.deaths, counts.spawns);
    setColor(cr, kInk, 0.75);
    text(cr, L.left, 50, sub, 13);

    // ---- scale bar and north ----
    {
        const float metres = niceLength(float(mapW / L.scale / 5.0));
        const double len = metres * L.scale;
        const double x = L.left, y = L.top + mapH + 26;
        setColor(cr, kInk);
        cairo_rectangle(cr, x, y - 4, len / 2, 6);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 0.5, y - 3.5, len - 1, 5);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        text(cr, x, y + 18, "0", 11);
        text(cr, x + len - 20, y + 18, fmt::format("{:g} m", metres), 11);
        const double nx = L.left + mapW - 14, ny = L.top + mapH + 12;
        cairo_move_to(cr, nx, ny);
        cairo_line_to(cr, nx + 7, ny + 22);
        cairo_line_to(cr, nx, ny + 17);
        cairo_line_to(cr, nx - 7, ny + 22);
        cairo_close_path(cr);
        cairo_fill(cr);
        text(cr, nx - 26, ny + 20, "N", 14, true);
    }

    // ---- legend ----
    {
        double x = L.left + mapW + 22, y = L.top + 10;
        setColor(cr, kInk);
        text(cr, x, y + 4, "Legend", 15, true);
        y += 26;
        auto row = [&](const std::string& label) {
            setColor(cr, kInk);
            text(cr, x + 34, y + 4, label, 12);
            y += 22;
        };
        auto swatch = [&](MapColor fill, MapColor edge) {
            cairo_rectangle(cr, x, y - 6, 24, 12);
            setColor(cr, fill);
            cairo_fill_preserve(cr);
            setColor(cr, edge);
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        };
        swatch(kMapGround, MapColor{0.7, 0.7, 0.68});
        row("ground");
        swatch(kMapNavMesh, kNavEdge);
        row("navigation mesh");
        swatch(kMapBuilding, MapColor{0.20, 0.21, 0.24});
        row("building");
        swatch(kMapObstacle, MapColor{0.50, 0.52, 0.56});
        row("obstacle");
        y += 6;
        for (int f = 1; f <= 3; ++f) {
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + 24, y);
            setColor(cr, factionColor(f), 0.85);
            cairo_set_line_width(cr, 2.4);
            cairo_stroke(cr);
            row("path, " + factionName(f));
        }
        for (int pass = 0; pass < 2; ++pass) {
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + 24, y);
            strokePlayerPath(cr, pass);
        }
        row("player's path");
        for (int pass = 0; pass < 2; ++pass) {
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + 24, y);
            strokeDrivingPath(cr, pass);
        }
        row("player's path, driving");
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 24, y);
        setColor(cr, kMapCarried, 0.45);
        cairo_set_line_width(cr, 7.0);
        cairo_stroke(cr);
        row("carried by the grab laser");
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 6, y, 2.5, 0, 2 * std::numbers::pi);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        setColor(cr, kInk);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 18, y, 4.0, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        row("start / alive at the end");
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 24, y);
        setColor(cr, kInk, 0.75);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        row(fmt::format("shot (first {:g} m)", kShotMetres));
        cross(cr, x + 12, y, 6.0, kInk);
        row("death");
        diamond(cr, x + 12, y, 6.0, kInk);
        row("spawn point");
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 6, y, 5.5, 0, 2 * std::numbers::pi);
        setColor(cr, kMapBoss, 0.9);
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 19, y, 4.0, 0, 2 * std::numbers::pi);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
        row("boss / its allies summoned");
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 24, y);
        setColor(cr, kYellow);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        row("sight (marked NPCs)");
        y += 6;
        setColor(cr, kInk, 0.75);
        text(cr, x, y + 4, "Colours of marks follow faction;", 11);
        y += 16;
        text(cr, x, y + 4, "black is the player, grey unknown.", 11);
    }

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Written through our own no-follow open: a symbolic link planted at the name is refused.
    std::string why;
    std::FILE* out = OutputFiles::openForWriting(file, why);
    if (!out) {
        cairo_surface_destroy(surface);
        if (error) *error = why;
        return false;
    }
    auto write = [](void* f, const unsigned char* data, unsigned int length) {
        return std::fwrite(data, 1, length, static_cast<std::FILE*>(f)) == length ? CAIRO_STATUS_SUCCESS
                                                                                  : CAIRO_STATUS_WRITE_ERROR;
    };
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, out);
    cairo_surface_destroy(surface);
    if (std::fclose(out) != 0 && status == CAIRO_STATUS_SUCCESS) status = CAIRO_STATUS_WRITE_ERROR;
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace vm::app
