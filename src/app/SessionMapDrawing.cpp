// The session map's picture: everything SessionMap recorded, drawn from above with cairo (the
// drawing module's colours, text and marks), into a PNG.
#include <DetourNavMesh.h>
#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/Drawing.h"
#include "app/SessionMap.h"
#include "platform/kit/KitJournal.h"

namespace vm::app {

using draw::cross;
using draw::diamond;
using draw::factionName;
using draw::kFont;
using draw::kInk;
using draw::setColor;
using draw::text;

namespace {

constexpr float kShotMetres = 4.f;  // shots are drawn as this much of their line at most
// Used both for the sight marks on the map and for their legend row, so a change here keeps the
// two in step.
constexpr MapColor kYellow{0.93, 0.78, 0.05};
constexpr MapColor kNavEdge{0.70, 0.79, 0.68};

// Overload for colours that carry their own alpha. The two alphas multiply, so a colour with alpha
// 0.5 drawn at 0.5 ends up at 0.25.
void setColor(cairo_t* cr, const Color& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha * c.a);
}

/// A nice round length for the scale bar near `metres`.
float niceLength(float metres) {
    // The steps must stay in ascending order, because the loop keeps the last one that is not
    // longer than `metres`: 24 gives 20, and 60 gives 50. Anything below 1 still gives 1, and
    // anything above 1000 gives 1000.
    const float steps[] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000};
    float best = steps[0];
    for (float s : steps)
        if (s <= metres) best = s;
    return best;
}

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
    // The dash pattern stays in the cairo context after a stroke, so it is switched off here.
    // Otherwise the next outline or path would come out dashed.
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
    // For points on foot, on foot, driving, driving, on foot, the runs are 0-1, 2-3 and 4, traced
    // as 0-1, 1-2-3 and 3-4. The path has no gaps, and the segment between two runs takes the
    // style of the later one. Every point is compared with the first point of its run, not with
    // its neighbour.
    size_t i = 0;
    while (i < points.size()) {
        size_t j = i;
        while (j + 1 < points.size() && together(points[i], points[j + 1])) ++j;
        // Only the first run has no point before it. If that run holds a single point, the path is
        // a lone move and its stroke draws nothing.
        const size_t from = i > 0 ? i - 1 : i;
        for (size_t k = from; k <= j; ++k) {
            auto [x, y] = px(points[k].x, points[k].z);
            if (k == from)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        // `stroke` has to consume the current path, as cairo_stroke does. If it left the path in
        // place, the next run would be added to it and this run would be drawn again in the wrong
        // style.
        stroke(points[i]);
        i = j + 1;
    }
}

}  // namespace

// Layers are painted from the bottom up, and later ones cover earlier ones: ground, navigation
// mesh, grid, colliders, sight ranges, paths, shots, marks, last overlays. Moving a block changes
// what stays visible. The map is drawn inside a clip; the title, scale bar and legend follow once
// the clip is gone.
bool SessionMap::writePng(const std::filesystem::path& file, const Title& title, std::string* error) const {
    const Layout L = layout();
    const std::string key = shownKey();
    // Fixes the key once, so that every layer filters by the same scene and environment. Tracks
    // know their part of the run directly; journal entries hold only a scene handle and a time,
    // which partOf turns into a part first.
    auto shows = [&](int part) { return this->shows(part, key); };
    auto showsEntry = [&](const auto& entry) { return this->shows(partOf(entry.scene, entry.time), key); };
    auto it = geometry_.find(key);
    // Without recorded geometry for the key, a default one is used. It has no ground, shapes or
    // polygons, so those layers draw nothing and the rest of the picture is still made.
    const Geometry g = it != geometry_.end() ? it->second : Geometry{};
    // World to pixel. z is flipped because pixel y grows downwards while north (+z) is up. With
    // left 20, top 70, minX -50, maxZ 40 and 8 px per metre, the point x -45, z 30 lands on pixel
    // 60, 150.
    auto px = [&](float x, float z) {
        return std::pair<double, double>{L.left + (x - L.minX) * L.scale, L.top + (L.maxZ - z) * L.scale};
    };
    const double mapW = (L.maxX - L.minX) * L.scale, mapH = (L.maxZ - L.minZ) * L.scale;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, L.width, L.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // A new image surface starts out black, so the whole page is painted white before anything
    // else.
    setColor(cr, MapColor{1, 1, 1});
    cairo_paint(cr);

    // ---- the map area ----
    cairo_save(cr);
    cairo_rectangle(cr, L.left, L.top, mapW, mapH);
    // From here to cairo_restore nothing can be drawn outside the map rectangle. Paths, shots or
    // range circles that reach past the edge are cut off and do not run into the legend or title.
    cairo_clip(cr);
    setColor(cr, kMapBackground);
    cairo_paint(cr);
    if (g.hasGround) {
        // The corner at minX, maxZ is the top left one in pixels because z is flipped, so the
        // width and height below come out positive.
        auto [x0, y0] = px(g.minX, g.maxZ);
        auto [x1, y1] = px(g.maxX, g.minZ);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        setColor(cr, kMapGround);
        cairo_fill(cr);
    }
    // Navigation mesh: light fill, thin edges.
    for (const auto& poly : g.navPolygons) {
        // All polygons are gathered into one path, which is then filled once and stroked once.
        // With no polygons the path is empty and both calls draw nothing.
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
    // Starts at the first multiple of 10 inside the rectangle, so the lines sit on round world
    // coordinates: a minX of -23 gives a first line at -20.
    for (float x = std::ceil(L.minX / 10.f) * 10.f; x <= L.maxX; x += 10.f) {
        auto [sx, sy] = px(x, L.maxZ);
        // The half pixel puts a 1 px line on the centre of a pixel column. On a whole number it
        // would be smeared over two columns.
        cairo_move_to(cr, std::round(sx) + 0.5, sy);
        cairo_line_to(cr, std::round(sx) + 0.5, sy + mapH);
    }
    for (float z = std::ceil(L.minZ / 10.f) * 10.f; z <= L.maxZ; z += 10.f) {
        auto [sx, sy] = px(L.minX, z);
        cairo_move_to(cr, sx, std::round(sy) + 0.5);
        cairo_line_to(cr, sx + mapW, std::round(sy) + 0.5);
    }
    // One stroke for the whole grid keeps the crossings as faint as the lines. Separate strokes
    // would add up their alpha there.
    cairo_stroke(cr);
    // Static colliders: obstacles light, buildings dark.
    for (const Shape& s : g.shapes) {
        // Shapes are painted in the order they are stored, and a later one covers an earlier one.
        // Nothing is sorted here, so that order has to be right already.
        if (s.kind == Shape::Circle) {
            auto [x, y] = px(s.center.x, s.center.y);
            cairo_new_sub_path(cr);
            // The radius is at least 1 px, so thin obstacles do not vanish: 0.05 m at 8 px per
            // metre would be only 0.4 px.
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
        // The check for empty points also protects the read of the first corner below. A shape
        // without corners gets no name.
        if (!s.building || s.name.empty() || s.points.empty()) continue;
        // Finds the bounding box of the corners, used to test whether the name fits, and their
        // mean, where the name is centred.
        float x0 = s.points[0].x, x1 = x0, z0 = s.points[0].y, z1 = z0, cx = 0, cz = 0;
        for (Vec2 p : s.points) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.y), z1 = std::max(z1, p.y);
            cx += p.x / float(s.points.size()), cz += p.y / float(s.points.size());
        }
        cairo_text_extents_t ext;
        cairo_text_extents(cr, s.name.c_str(), &ext);
        // A name that does not fit is left out, not shrunk. A box of 12 by 5 m at 8 px per metre
        // is 96 by 40 px, which leaves room for text up to about 80 px wide and 32 px high.
        if (ext.width + 6 > (x1 - x0) * L.scale * 0.9 || ext.height + 4 > (z1 - z0) * L.scale * 0.9) continue;
        auto [x, y] = px(cx, cz);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
        // cairo places text by its origin on the baseline, not by its corner. Subtracting the
        // bearings centres the visible ink on the point.
        cairo_move_to(cr, x - ext.width / 2 - ext.x_bearing, y - ext.height / 2 - ext.y_bearing);
        cairo_show_text(cr, s.name.c_str());
        // cairo_show_text leaves a current point behind the text. Clearing it keeps the next path
        // from starting with a stray line.
        cairo_new_path(cr);
    }

    // Sight: the attack range of marked NPCs, and their earlier sight lines, faint.
    for (const Track& t : tracks_) {
        if (!t.overlay || !shows(t.part) || t.points.empty()) continue;
        // The range circle is centred on the last sampled position, so it shows the reach at the
        // end of the track and not along the whole path.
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
        // Back to solid before the earlier sight lines, which would otherwise be dashed like the
        // circle.
        cairo_set_dash(cr, nullptr, 0, 0);
        for (const auto& line : t.sightHistory) {
            auto [ax, ay] = px(line.from.x, line.from.z);
            auto [bx, by] = px(line.to.x, line.to.z);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
        }
        // All earlier sight lines of one NPC go into a single stroke, so overlapping lines stay at
        // this alpha however many there are.
        setColor(cr, kYellow, 0.18);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    // Where the grab laser carried an NPC: a wide band under its path.
    for (const Track& t : tracks_) {
        if (t.player || !shows(t.part) || t.points.size() < 2) continue;
        for (size_t k = 1; k < t.points.size(); ++k) {
            // A segment counts as carried when either end is. If only sample 3 was taken while
            // carried, the segments 2-3 and 3-4 are both drawn, so a short carry still shows.
            if (!t.points[k].carried && !t.points[k - 1].carried) continue;
            auto [ax, ay] = px(t.points[k - 1].x, t.points[k - 1].z);
            auto [bx, by] = px(t.points[k].x, t.points[k].z);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
        }
        // The carried segments are stroked together, so the see-through band does not darken where
        // they meet. If none were carried, the path is empty and nothing appears.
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
        // Both passes run over the whole track in turn: first all halos, then all lines. Doing
        // both passes run by run would let the halo of one run cover the end of the line before
        // it.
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
        // The length is measured on the ground, ignoring height, since the picture is seen from
        // above. A 20 m shot is scaled by 4 / 20 to its first 4 m. Shorter shots are drawn whole,
        // which also keeps a zero length out of the division.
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
        // The end dot takes the faction of the last sample and the start ring that of the first,
        // so an NPC that changed sides shows both colours.
        const MapColor c = factionColor(t.points.back().faction);
        auto [sx, sy] = px(t.points.front().x, t.points.front().z);
        cairo_new_sub_path(cr);
        cairo_arc(cr, sx, sy, 2.5, 0, 2 * std::numbers::pi);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        setColor(cr, factionColor(t.points.front().faction));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        // A track that is no longer alive gets no end dot. The crosses for deaths come from the
        // journal further down.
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
        // The boss is marked at its last sample and an ally at its first. A track flagged as both
        // is treated as the boss.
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
        // Spawns are drawn before deaths, so a cross stays visible on top of a diamond at the same
        // place.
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
        // Unlike the other track layers, this one does not need sampled points, because the
        // overlay brings its own world coordinates.
        if (!t.overlay || !shows(t.part)) continue;
        // The first line (the sight line) goes wide underneath, so that a line to the target
        // over the same ground still shows it along both edges.
        for (size_t i = 0; i < t.lastOverlay.lines.size(); ++i) {
            const auto& line = t.lastOverlay.lines[i];
            auto [ax, ay] = px(line.from.x, line.from.z);
            auto [bx, by] = px(line.to.x, line.to.z);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
            // Each line is stroked on its own, since a cairo stroke has one colour and one width.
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
    // Drops the clip along with the colours, widths and caps set inside it. The frame, title,
    // scale bar and legend need this, as they lie on or outside the edge of the map.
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
    // Adds up every load with the shown scene and environment, so two visits of 30 s and 12 s read
    // as 42 s. The text compared must be built just like the key, with the slash between the
    // names.
    double shownSeconds = 0.0;
    for (const Load& l : loads_)
        if (l.scene + "/" + l.environment == key) shownSeconds += l.seconds;
    std::string sub = fmt::format("{:.1f} s run, {:.1f} s of game time here", title.seconds, shownSeconds);
    // Tests whether a seed was given, not its value, so seed 0 is printed too.
    if (title.seed) sub += fmt::format(" \xc2\xb7 seed {}", *title.seed);
    sub += fmt::format(" \xc2\xb7 {} NPCs \xc2\xb7 {} shots \xc2\xb7 {} deaths \xc2\xb7 {} spawns",
                       counts.npcs, counts.shots, counts.deaths, counts.spawns);
    setColor(cr, kInk, 0.75);
    text(cr, L.left, 50, sub, 13);

    // ---- scale bar and north ----
    {
        // mapW / scale is the width of the map in metres, and the bar aims at a fifth of it: 120 m
        // gives 24, which is rounded down to a 20 m bar.
        const float metres = niceLength(float(mapW / L.scale / 5.0));
        const double len = metres * L.scale;
        const double x = L.left, y = L.top + mapH + 26;
        setColor(cr, kInk);
        // Only the left half is filled while the outline spans the full length, so the bar also
        // shows half its distance.
        cairo_rectangle(cr, x, y - 4, len / 2, 6);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 0.5, y - 3.5, len - 1, 5);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        text(cr, x, y + 18, "0", 11);
        text(cr, x + len - 20, y + 18, fmt::format("{:g} m", metres), 11);
        const double nx = L.left + mapW - 14, ny = L.top + mapH + 12;
        // The arrow tip has the smallest y and so points up the page, which matches the flipped z
        // in px.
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
        // x and y are a cursor shared by the helpers below. A sample is drawn at the current y
        // first, then row writes its label and moves down 22 px, so row must come last for each
        // entry.
        double x = L.left + mapW + 22, y = L.top + 10;
        setColor(cr, kInk);
        text(cr, x, y + 4, "Legend", 15, true);
        y += 26;
        auto row = [&](const std::string& label) {
            // row leaves the ink colour set, so a sample that needs another colour has to set it
            // again.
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
        // Uses the same stroke helpers as the map, so a change to the style of the player's path
        // shows up here as well.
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
        // The dot is filled with the ink colour still set for the ring before it.
        cairo_fill(cr);
        row("start / alive at the end");
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 24, y);
        setColor(cr, kInk, 0.75);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        // The length comes from the constant that cuts the shots, so the label stays true when it
        // changes.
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
        // The smaller ring for allies keeps the boss colour set above; only its size and line
        // width differ, as on the map.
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
    // The surface must live until the file is written. The result is kept in a variable so that
    // the surface is released whether writing worked or not.
    const bool written = draw::writePng(surface, file, error);
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace vm::app
