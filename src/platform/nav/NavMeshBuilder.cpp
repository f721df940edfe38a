/*
 * Turns convex shapes into a Detour navigation mesh: shapes are collected as triangles, split into
 * tiles, voxelised with Recast and packed as Detour tile data. The add methods of NavGeometry
 * reduce their shape to points and faces and hand them to addConvex, which appends one part with
 * its bounds. bake then sizes the grid, makes one job per tile, runs buildTile on the jobs,
 * possibly from several threads, and gathers the tiles and mesh parameters that makeMesh needs.
 * The geometry must stay unchanged while a bake runs, because the threads read it without a lock.
 * cacheKey digests the same geometry and settings, so that a stored mesh can be matched to its
 * input.
 */
#include "platform/nav/NavMeshBuilder.h"

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace vm::nav {

// Bump when the bake pipeline changes what it produces: old cache entries then stop matching.
constexpr uint32_t kBakeVersion = 1;

// ---- geometry ------------------------------------------------------------------------------------

namespace {

// Convex hull of points seen from above (monotone chain), as Recast's x, y, z corners.
std::vector<float> outlineFromAbove(const std::vector<Vec3>& points) {
    // The second component of each Vec2 holds world z, and height is dropped. The result is empty
    // when fewer than three distinct points remain or when they all lie on one line.
    std::vector<Vec2> p;
    p.reserve(points.size());
    for (const Vec3& v : points) p.push_back({v.x, v.z});
    // The chain walks the points from left to right, so they must be sorted. Sorting also puts
    // duplicates side by side for unique: the eight corners of an upright box shrink to four here.
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return {};
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Vec2> hull(p.size() * 2);
    size_t k = 0;
    // Builds one side of the hull. A point that makes the last turn straight or clockwise is
    // popped, so points in the middle of an edge are dropped too.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p[i]) <= 0.f) --k;
        hull[k++] = p[i];
    }
    // Walks back along the other side, starting at the second last point because the last one is
    // already in the hull. The bound `lower` keeps this pass from popping points of the first
    // side.
    for (size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], p[i]) <= 0.f) --k;
        hull[k++] = p[i];
    }
    // The backward pass ends on the starting point again, so the last entry is a duplicate. Points
    // on one line leave only two entries here and give no outline.
    hull.resize(k - 1);
    if (hull.size() < 3) return {};
    std::vector<float> out;
    for (Vec2 h : hull) out.insert(out.end(), {h.x, 0.f, h.y});
    return out;
}

}  // namespace

// Appends one part, or leaves the geometry as it was when a point is not finite or no usable face
// remains. Faces index into `points`, three per triangle, in either winding, and `inside` must lie
// within the shape because it decides which way is outward.
void NavGeometry::addConvex(const std::vector<Vec3>& points, const std::vector<int>& faces, Vec3 inside,
                            bool ground) {
    // Checked before anything is appended, since one NaN or infinity would spoil the bounds that
    // size the whole grid.
    for (const Vec3& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    Part part;
    part.firstTri = int(tris.size() / 3);
    part.ground = ground;
    const int base = int(verts.size() / 3);
    for (const Vec3& p : points) {
        verts.insert(verts.end(), {p.x, p.y, p.z});
    }
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
        int a = faces[f], b = faces[f + 1], c = faces[f + 2];
        Vec3 n = cross(points[b] - points[a], points[c] - points[a]);
        // The limit applies to the squared length of the cross product, which is twice the
        // triangle's area. A face is therefore dropped below an area of about 5e-7.
        if (n.sqrLength() < 1e-12f) continue;  // a collapsed face (zero size along an axis)
        Vec3 centroid = (points[a] + points[b] + points[c]) / 3.f;
        // In a convex shape an outward normal points away from the inside point. Swapping two
        // corners reverses the winding, which matters because triangleAreas reads the sign of the
        // normal's y to tell floors from undersides.
        if (dot(n, centroid - inside) < 0.f) std::swap(b, c);
        tris.insert(tris.end(), {base + a, base + b, base + c});
    }
    part.triCount = int(tris.size() / 3) - part.firstTri;
    // With every face collapsed, the vertices added above are taken back so that no orphans remain
    // in the grid input or in the cache key.
    if (part.triCount == 0) {
        verts.resize(size_t(base) * 3);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        part.bmin[k] = 1e30f;
        part.bmax[k] = -1e30f;
    }
    for (const Vec3& p : points) {
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            part.bmin[k] = std::min(part.bmin[k], c[k]);
            part.bmax[k] = std::max(part.bmax[k], c[k]);
        }
    }
    // Only obstacles get an outline, because buildTile uses it to clear floors inside them. An
    // empty outline makes that step pass over the part.
    if (!ground) part.outline = outlineFromAbove(points);
    parts.push_back(std::move(part));
}

void NavGeometry::addBox(const NavPose& t, Vec3 center, Vec3 size, bool ground) {
    std::vector<Vec3> p;
    p.reserve(8);
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the side on x, y and z in turn: i = 5 is binary 101 and gives
        // (+0.5, -0.5, +0.5). The face table below depends on this numbering.
        Vec3 corner{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
        p.push_back(t.apply(center + scaled(corner, size)));
    }
    // Two triangles per face; addConvex turns each one outward.
    static const std::vector<int> faces = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
    // addConvex may add nothing, and parts.back() would then be some earlier shape, or not exist
    // at all.
    const size_t before = parts.size();
    addConvex(p, faces, t.apply(center), ground);
    if (parts.size() == before) return;
    // Lined up with the world axes when every local axis maps onto one world axis.
    auto aligned = [](Vec3 a) {
        // A rotated unit axis whose largest component is above 0.99999 is within about a quarter
        // of a degree of a world axis. A quarter turn passes as well, since the sign and the
        // choice of axis do not matter.
        const float m = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
        return m > 0.99999f;
    };
    const Quat r = t.rotation.normalized();
    parts.back().axisAligned = aligned(r * Vec3::right()) && aligned(r * Vec3::up()) && aligned(r * Vec3::forward());
}

namespace {

// A ring-by-ring hull: rings from top to bottom, each `segments` points around the vertical axis
// (a single point for the poles).
struct Ring {
    float y, r;
};
// Appends the points and faces of a hull whose rings are stacked along the local y axis. Winding
// is not kept consistent here, since addConvex turns each face outward.
void ringHull(const std::vector<Ring>& rings, int segments, Vec3 worldCenter, Quat rotation,
              std::vector<Vec3>& points, std::vector<int>& faces) {
    // Index of the first point of each ring, needed because a pole adds one point and any other
    // ring adds `segments` points.
    std::vector<int> start;
    for (const Ring& ring : rings) {
        start.push_back(int(points.size()));
        int n = ring.r <= 0.f ? 1 : segments;
        for (int s = 0; s < n; ++s) {
            float a = 2.f * kPi * float(s) / float(segments);
            Vec3 local{std::cos(a) * ring.r, ring.y, std::sin(a) * ring.r};
            points.push_back(worldCenter + rotation * local);
        }
    }
    for (size_t k = 0; k + 1 < rings.size(); ++k) {
        int a0 = start[k], b0 = start[k + 1];
        bool aPole = rings[k].r <= 0.f, bPole = rings[k + 1].r <= 0.f;
        for (int s = 0; s < segments; ++s) {
            // The last segment joins back to the first point: with 12 segments, s = 11 gives s1 =
            // 0.
            int s1 = (s + 1) % segments;
            int a = aPole ? a0 : a0 + s, a1 = aPole ? a0 : a0 + s1;
            int b = bPole ? b0 : b0 + s, b1 = bPole ? b0 : b0 + s1;
            // Next to a pole both corners on the pole's side are the same point, so one of the two
            // triangles would have no area and is left out.
            if (!aPole) faces.insert(faces.end(), {a, a1, b});
            if (!bPole) faces.insert(faces.end(), {a1, b1, b});
        }
    }
}

// Lists rings from the top pole to the bottom pole. With three latitudes a cap has rings at 60, 30
// and 0 degrees above its equator, so a sphere yields 7 rings and a capsule with a straight part
// yields 8.
std::vector<Ring> capsuleRings(float radius, float halfStraight) {
    constexpr int kLatitudes = 3;  // rings per cap between pole and equator, equator included
    std::vector<Ring> rings;
    rings.push_back({halfStraight + radius, 0.f});
    for (int i = 1; i <= kLatitudes; ++i) {
        float a = 0.5f * kPi * float(kLatitudes - i) / float(kLatitudes);
        rings.push_back({halfStraight + std::sin(a) * radius, std::cos(a) * radius});
    }
    // Without a straight part this ring would coincide with the equator just added and give a band
    // of collapsed faces.
    if (halfStraight > 0.f) rings.push_back({-halfStraight, radius});
    for (int i = kLatitudes - 1; i >= 1; --i) {
        float a = 0.5f * kPi * float(kLatitudes - i) / float(kLatitudes);
        rings.push_back({-halfStraight - std::sin(a) * radius, std::cos(a) * radius});
    }
    rings.push_back({-halfStraight - radius, 0.f});
    return rings;
}

constexpr int kRoundSegments = 12;

}  // namespace

void NavGeometry::addSphere(const NavPose& t, Vec3 center, float radius, bool ground) {
    float s = std::max({std::fabs(t.scale.x), std::fabs(t.scale.y), std::fabs(t.scale.z)});
    float r = std::fabs(radius) * s;
    if (r <= 0.f) return;
    std::vector<Vec3> points;
    std::vector<int> faces;
    Vec3 c = t.apply(center);
    ringHull(capsuleRings(r, 0.f), kRoundSegments, c, t.rotation, points, faces);
    addConvex(points, faces, c, ground);
}

// The capsule stands along its local y axis and `height` includes both caps. Radius 0.5 and height
// 2 leave a half straight part of 0.5, while a height below the diameter gives a plain sphere.
void NavGeometry::addCapsule(const NavPose& t, Vec3 center, float radius, float height, bool ground) {
    float r = std::fabs(radius) * std::max(std::fabs(t.scale.x), std::fabs(t.scale.z));
    float h = std::fabs(height * t.scale.y);
    if (r <= 0.f) return;
    std::vector<Vec3> points;
    std::vector<int> faces;
    Vec3 c = t.apply(center);
    ringHull(capsuleRings(r, std::max(0.f, 0.5f * h - r)), kRoundSegments, c, t.rotation, points, faces);
    addConvex(points, faces, c, ground);
}

bool NavGeometry::hasGround() const {
    return std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.ground; });
}

// ---- Detour ownership -----------------------------------------------------------------------------

void TileData::Free::operator()(unsigned char* p) const { dtFree(p); }
void MeshDeleter::operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }

// Takes the tile data out of `tiles` as the mesh accepts it. On success the vector ends up empty;
// on failure the entries already accepted hold null, so the vector cannot be used for another
// attempt.
MeshPtr makeMesh(const dtNavMeshParams& params, std::vector<TileData>& tiles, std::string& error) {
    MeshPtr mesh(dtAllocNavMesh());
    if (!mesh || dtStatusFailed(mesh->init(&params))) {
        error = "navigation mesh could not be set up";
        return nullptr;
    }
    for (TileData& tile : tiles) {
        // DT_TILE_FREE_DATA makes the mesh free the block when the mesh goes. Ownership may be
        // released only after success, otherwise a refused tile would leak.
        if (dtStatusFailed(mesh->addTile(tile.data.get(), tile.size, DT_TILE_FREE_DATA, 0, nullptr))) {
            error = "a navigation mesh tile was refused";
            return nullptr;  // tiles added so far are freed with the mesh, the rest by their owners
        }
        tile.data.release();  // the mesh frees it now
    }
    tiles.clear();
    return mesh;
}

int polygonCount(const dtNavMesh& mesh) {
    int n = 0;
    // Tile slots that are not in use have no header and are skipped.
    for (int i = 0; i < mesh.getMaxTiles(); ++i)
        if (const dtMeshTile* t = mesh.getTile(i); t && t->header) n += t->header->polyCount;
    return n;
}

// ---- the bake -------------------------------------------------------------------------------------

namespace {

// These deleters let buildTile return early at any stage and still hand each Recast object to its
// matching free function.
struct HeightfieldFree {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactFree {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourFree {
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshFree {
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailFree {
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// One tile's job: its cell grid and the shapes that reach into it.
struct TileJob {
    int tx = 0, ty = 0;
    rcConfig cfg{};
    std::vector<int> parts;
    // Null data together with an empty error means the tile held nothing walkable, which bake
    // treats as success.
    TileData result;
    int polygons = 0;
    std::string error;
};

// Marks ground faces walkable by slope; obstacles are solid and never walkable.
std::vector<unsigned char> triangleAreas(const NavGeometry& g, float maxSlopeDeg) {
    // One entry per triangle of the whole geometry, in the order of `tris`, so that a part's
    // entries begin at its firstTri. It is built once and then only read by the tile jobs.
    std::vector<unsigned char> areas(g.triangleCount(), RC_NULL_AREA);
    // The y of a unit normal is the cosine of the slope, so a limit of 45 degrees asks for more
    // than about 0.707. Undersides have a negative y and fail. At a limit of zero even level
    // ground fails, because the comparison is strict.
    const float walkableY = std::cos(std::clamp(maxSlopeDeg, 0.f, 90.f) * kDeg2Rad);
    for (const NavGeometry::Part& part : g.parts) {
        if (!part.ground) continue;
        for (int t = part.firstTri; t < part.firstTri + part.triCount; ++t) {
            const float* a = &g.verts[size_t(g.tris[size_t(t) * 3]) * 3];
            const float* b = &g.verts[size_t(g.tris[size_t(t) * 3 + 1]) * 3];
            const float* c = &g.verts[size_t(g.tris[size_t(t) * 3 + 2]) * 3];
            Vec3 n = cross(Vec3{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, Vec3{c[0] - a[0], c[1] - a[1], c[2] - a[2]});
            float len = n.length();
            if (len > 0.f && n.y / len > walkableY) areas[size_t(t)] = RC_WALKABLE_AREA;
        }
    }
    return areas;
}

// A box lined up with the axes as one solid span per column it covers: the same cells its faces
// would cover, without the hollow inside, at a fraction of the cost.
bool rasterizeSolidBox(rcContext& ctx, const NavGeometry::Part& p, unsigned char area, int mergeClimb,
                       rcHeightfield& hf) {
    const float ics = 1.f / hf.cs, ich = 1.f / hf.ch;
    const int x0 = std::max(0, int(std::floor((p.bmin[0] - hf.bmin[0]) * ics)));
    const int z0 = std::max(0, int(std::floor((p.bmin[2] - hf.bmin[2]) * ics)));
    // The far edge is exclusive: a box from 0 to 1 on cells of 0.25 covers cells 0 to 3, and cell
    // 4 is only touched. A box outside the grid gives an empty range, so the loops do nothing.
    const int x1 = std::min(hf.width - 1, int(std::ceil((p.bmax[0] - hf.bmin[0]) * ics)) - 1);
    const int z1 = std::min(hf.height - 1, int(std::ceil((p.bmax[2] - hf.bmin[2]) * ics)) - 1);
    const float bottom = p.bmin[1] - hf.bmin[1], top = p.bmax[1] - hf.bmin[1];
    // Lying wholly below or above the grid is not an error; there is simply nothing to add.
    if (top < 0.f || bottom > hf.bmax[1] - hf.bmin[1]) return true;
    // The bottom rounds down and the top rounds up, with at least one voxel between them so that a
    // flat box still leaves a span. From 0 to 0.5 with voxels 0.2 high this gives 0 to 3.
    const int smin = std::clamp(int(std::floor(bottom * ich)), 0, RC_SPAN_MAX_HEIGHT);
    const int smax = std::clamp(int(std::ceil(top * ich)), smin + 1, RC_SPAN_MAX_HEIGHT);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (!rcAddSpan(&ctx, hf, x, z, (unsigned short)smin, (unsigned short)smax, area, mergeClimb)) return false;
    return true;
}

// Runs the whole Recast pipeline for one tile. It writes only to `job` and reads the rest, which
// is what allows several calls at once. Failures are reported through job.error as well as the
// return value.
bool buildTile(const NavGeometry& g, const std::vector<unsigned char>& areas, const BakeConfig& bc, TileJob& job) {
    // False switches off Recast's logging and timers.
    rcContext ctx(false);
    rcConfig& cfg = job.cfg;
    std::unique_ptr<rcHeightfield, HeightfieldFree> hf(rcAllocHeightfield());
    if (!hf || !rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        job.error = "out of memory for the height field";
        return false;
    }
    // Ground first, obstacles after with no walkable merging: an obstacle's top stays unwalkable
    // even when it is only a step above the ground it stands on.
    const int nverts = int(g.verts.size() / 3);
    for (bool groundPass : {true, false}) {
        for (int pi : job.parts) {
            const NavGeometry::Part& p = g.parts[size_t(pi)];
            if (p.ground != groundPass) continue;
            // When spans merge, tops that differ by no more than this many voxels take the higher
            // area id. With zero that happens only for tops at the same height, so nearby ground
            // does not make an obstacle walkable.
            const int mergeClimb = p.ground ? cfg.walkableClimb : 0;
            bool ok = true;
            if (p.axisAligned) {
                // The top of an aligned box is level, so the slope limit matters only when it is
                // zero. This agrees with the strict comparison in triangleAreas.
                const unsigned char area = p.ground && cfg.walkableSlopeAngle > 0.f ? RC_WALKABLE_AREA : RC_NULL_AREA;
                ok = rasterizeSolidBox(ctx, p, area, mergeClimb, *hf);
            } else {
                // Triangle indices refer to the whole vertex array, so all vertices are passed,
                // while triangles and areas start at this part.
                ok = rcRasterizeTriangles(&ctx, g.verts.data(), nverts, &g.tris[size_t(p.firstTri) * 3],
                                          &areas[size_t(p.firstTri)], p.triCount, *hf, mergeClimb);
            }
            if (!ok) {
                job.error = "rasterising the geometry failed";
                return false;
            }
        }
    }
    // No low-obstacle filter: whatever is not ground stays an obstacle, however low.
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    // Removes floors with too little headroom. An agent 2 high with voxels of 0.2 needs 10 free
    // voxels above the floor.
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

    std::unique_ptr<rcCompactHeightfield, CompactFree> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf)) {
        job.error = "building the compact height field failed";
        return false;
    }
    // The compact field holds its own copy of the open spans, so the voxel grid can go now; with
    // several tiles in flight this lowers peak memory.
    hf.reset();
    // Fill obstacle volumes: a floor inside one (the ground under a building) is not walkable. The
    // top is left alone so that a walkable surface laid on an obstacle stays walkable.
    for (int pi : job.parts) {
        const NavGeometry::Part& p = g.parts[size_t(pi)];
        // Aligned boxes were already entered as solid spans and have no hollow inside. Shapes
        // under two voxels high are skipped, as there is no interior worth clearing.
        if (p.ground || p.axisAligned || p.outline.empty() || p.bmax[1] - p.bmin[1] < 2.f * cfg.ch) continue;
        // The range is shifted down by one voxel: an obstacle from 0 to 3 with voxels of 0.2
        // clears floors from -0.2 to 2.8. That catches the ground at its foot and spares its top.
        rcMarkConvexPolyArea(&ctx, p.outline.data(), int(p.outline.size() / 3), p.bmin[1] - cfg.ch,
                             p.bmax[1] - cfg.ch, RC_NULL_AREA, *chf);
    }
    // Erosion must follow the marking above, so that the agent's radius is also kept clear around
    // filled obstacles. The distance field comes next because the region step grows its regions
    // from it.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) {
        job.error = "building walkable regions failed";
        return false;
    }
    std::unique_ptr<rcContourSet, ContourFree> cset(rcAllocContourSet());
    if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) {
        job.error = "building contours failed";
        return false;
    }
    if (cset->nconts == 0) return true;  // nothing walkable in this tile
    std::unique_ptr<rcPolyMesh, PolyMeshFree> pmesh(rcAllocPolyMesh());
    if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) {
        job.error = "building polygons failed";
        return false;
    }
    std::unique_ptr<rcPolyMeshDetail, DetailFree> dmesh(rcAllocPolyMeshDetail());
    if (!dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) {
        job.error = "building the height detail failed";
        return false;
    }
    // Building the height detail was the last step to read the compact field, so it cannot be
    // released any earlier.
    chf.reset();
    cset.reset();
    if (pmesh->npolys == 0) return true;
    // Polygons store vertex indices in 16 bits, and 0xffff is reserved to mean no vertex.
    if (pmesh->nverts >= 0xffff) {
        job.error = "a tile has too many vertices; use smaller tiles or larger cells";
        return false;
    }
    // Detour's default query filter accepts only polygons that carry an included flag, so a
    // polygon left at 0 is not used for paths.
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;
    // Recast lifts its height detail one voxel above the polygons; put it back on the surface so that
    // agents stand on the ground rather than a hand's breadth above it.
    for (int i = 0; i < dmesh->nverts; ++i) dmesh->verts[i * 3 + 1] -= cfg.ch;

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
    // Detour expects these three in world units, unlike the voxel counts in cfg.
    params.walkableHeight = bc.agentHeight;
    params.walkableRadius = bc.agentRadius;
    params.walkableClimb = bc.agentMaxClimb;
    params.tileX = job.tx;
    params.tileY = job.ty;
    params.tileLayer = 0;
    // Bounds come from the polygon mesh rather than cfg, because the contour step has already
    // taken the border off them. Using cfg would make neighbouring tiles overlap.
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        job.error = "packing tile data failed";
        return false;
    }
    // The block comes from Detour's allocator, and the deleter of TileData returns it with dtFree.
    job.result.data.reset(data);
    job.result.size = size;
    job.polygons = pmesh->npolys;
    return true;
}

// Shapes that only touch count as overlapping. Height is not compared, because each tile spans the
// full height of the scene.
bool overlapsXZ(const float* amin, const float* amax, const float* bmin, const float* bmax) {
    return amin[0] <= bmax[0] && amax[0] >= bmin[0] && amin[2] <= bmax[2] && amax[2] >= bmin[2];
}

// Number of bits needed to tell v things apart, which is the logarithm rounded up: 1 gives 0, 5
// gives 3 and 8 gives 3. v must not exceed 2^31, or the shift would go past the word.
int ilog2(unsigned v) {
    int r = 0;
    while ((1u << r) < v) ++r;
    return r;
}

}  // namespace

// Without ground it succeeds with no tiles and default parameters. Input that cannot be baked
// returns false with out.error set, while exceptions from the workers, such as running out of
// memory, reach the caller.
bool bake(const NavGeometry& g, const BakeConfig& config, BakeResult& out) {
    out = BakeResult{};
    BakeConfig c = config;
    // Cell sizes are divisors below, so they are kept above zero. The limits apply to a local
    // copy, whereas cacheKey digests the settings as given.
    c.cellSize = std::max(c.cellSize, 0.01f);
    c.cellHeight = std::max(c.cellHeight, 0.01f);
    c.agentRadius = std::max(c.agentRadius, 0.f);
    c.agentHeight = std::max(c.agentHeight, c.cellHeight);
    c.agentMaxClimb = std::max(c.agentMaxClimb, 0.f);
    if (!g.hasGround()) return true;

    // The grid spans the ground; obstacles elsewhere do not matter. Heights span everything.
    float bmin[3] = {1e30f, 1e30f, 1e30f}, bmax[3] = {-1e30f, -1e30f, -1e30f};
    for (const NavGeometry::Part& p : g.parts) {
        for (int k = 0; k < 3; ++k) {
            if (k != 1 && !p.ground) continue;
            bmin[k] = std::min(bmin[k], p.bmin[k]);
            bmax[k] = std::max(bmax[k], p.bmax[k]);
        }
    }
    bmax[1] += c.agentHeight;  // room above the highest surface
    // Surfaces at whole voxel heights from the floor of the grid must not round up a voxel.
    bmin[1] += c.cellHeight * 1e-3f;

    rcConfig base{};
    base.cs = c.cellSize;
    base.ch = c.cellHeight;
    base.walkableSlopeAngle = std::clamp(c.agentMaxSlope, 0.f, 89.9f);
    // Rounding favours the cautious side: height 1.9 at voxels of 0.2 needs 10, climb 0.5 allows
    // only 2, and radius 0.5 at cells of 0.3 keeps 2 cells clear. Recast requires a height of at
    // least 3.
    base.walkableHeight = std::max(3, int(std::ceil(c.agentHeight / c.cellHeight)));
    base.walkableClimb = int(std::floor(c.agentMaxClimb / c.cellHeight));
    base.walkableRadius = int(std::ceil(c.agentRadius / c.cellSize));
    // Twelve world units expressed in cells: a cell size of 0.25 gives 48.
    base.maxEdgeLen = int(12.f / c.cellSize);
    base.maxSimplificationError = 1.3f;
    // Region limits are areas counted in cells, here 64 and 400, so their size in the world
    // changes with the cell size.
    base.minRegionArea = 8 * 8;
    base.mergeRegionArea = 20 * 20;
    base.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    base.detailSampleDist = c.cellSize * 6.f;
    base.detailSampleMaxError = c.cellHeight;

    std::vector<TileJob> jobs;
    int tilesX = 1, tilesY = 1;
    float tileWorld = 0.f;
    if (c.tileCells <= 0) {
        int w = 0, h = 0;
        rcCalcGridSize(bmin, bmax, c.cellSize, &w, &h);
        if (w > 16384 || h > 16384) {
            out.error = "the scene is too large for a single tile at this cell size";
            return false;
        }
        TileJob job;
        job.cfg = base;
        job.cfg.width = std::max(w, 1);
        job.cfg.height = std::max(h, 1);
        rcVcopy(job.cfg.bmin, bmin);
        rcVcopy(job.cfg.bmax, bmax);
        for (size_t i = 0; i < g.parts.size(); ++i) job.parts.push_back(int(i));
        jobs.push_back(std::move(job));
        // Detour finds a tile by dividing the position by the tile width. For ground from 0 to 10
        // with cells of 0.25 the width is 10.25, so a point at 10 still falls in tile 0.
        tileWorld = std::max(bmax[0] - bmin[0], bmax[2] - bmin[2]) + c.cellSize;
    } else {
        int cells = std::max(c.tileCells, 16);
        // At most 14 bits may go to the tile index, which leaves at least 8 for polygons. A grid
        // of 200 by 200 tiles needs 16 bits; doubling the tile size gives 100 by 100, which fits
        // in 14.
        for (;;) {
            tileWorld = float(cells) * c.cellSize;
            tilesX = std::max(1, int(std::ceil((bmax[0] - bmin[0]) / tileWorld)));
            tilesY = std::max(1, int(std::ceil((bmax[2] - bmin[2]) / tileWorld)));
            if (ilog2(unsigned(tilesX * tilesY)) <= 14) break;
            cells *= 2;  // too many tiles for the poly reference: coarser tiles
        }
        // Each tile also voxelises a strip of its neighbours, so erosion and regions near a seam
        // see the same shapes from both sides. A radius of 2 cells gives a border of 5, and a tile
        // of 64 cells is then built on a grid of 74.
        const int border = base.walkableRadius + 3;
        for (int ty = 0; ty < tilesY; ++ty) {
            for (int tx = 0; tx < tilesX; ++tx) {
                TileJob job;
                job.tx = tx;
                job.ty = ty;
                job.cfg = base;
                job.cfg.tileSize = cells;
                job.cfg.borderSize = border;
                job.cfg.width = job.cfg.height = cells + border * 2;
                job.cfg.bmin[0] = bmin[0] + float(tx) * tileWorld - float(border) * c.cellSize;
                job.cfg.bmin[1] = bmin[1];
                job.cfg.bmin[2] = bmin[2] + float(ty) * tileWorld - float(border) * c.cellSize;
                job.cfg.bmax[0] = bmin[0] + float(tx + 1) * tileWorld + float(border) * c.cellSize;
                job.cfg.bmax[1] = bmax[1];
                job.cfg.bmax[2] = bmin[2] + float(ty + 1) * tileWorld + float(border) * c.cellSize;
                bool ground = false;
                for (size_t i = 0; i < g.parts.size(); ++i) {
                    const NavGeometry::Part& p = g.parts[i];
                    if (!overlapsXZ(p.bmin, p.bmax, job.cfg.bmin, job.cfg.bmax)) continue;
                    job.parts.push_back(int(i));
                    ground = ground || p.ground;
                }
                // Obstacles alone cannot produce anything walkable, so a tile without ground gets
                // no job.
                if (ground) jobs.push_back(std::move(job));
            }
        }
    }

    const std::vector<unsigned char> areas = triangleAreas(g, c.agentMaxSlope);
    // hardware_concurrency may return 0 when the count is unknown, hence the inner max. The
    // default stops at 8 threads; a requested count is limited only by the number of tiles.
    int threads = c.threads > 0 ? c.threads : int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    threads = std::min(threads, int(jobs.size()));
    if (threads <= 1) {
        for (TileJob& job : jobs) buildTile(g, areas, c, job);
    } else {
        // Every thread takes the next tile until none is left, this one too; a thread that fails
        // (no memory) stops the others taking more and its failure is thrown here once all are done.
        std::atomic<size_t> next{0};
        std::mutex failedLock;
        std::exception_ptr failed;
        auto work = [&] {
            try {
                // fetch_add gives each index to exactly one thread, so a job is written by a
                // single thread and needs no lock.
                for (size_t i; (i = next.fetch_add(1)) < jobs.size();) buildTile(g, areas, c, jobs[i]);
            } catch (...) {
                // Moving the counter to the end makes each later fetch fall out of range. Tiles
                // already started still run to their end.
                next = jobs.size();
                std::lock_guard lock(failedLock);
                if (!failed) failed = std::current_exception();
            }
        };
        std::vector<std::thread> pool;
        try {
            for (int t = 1; t < threads; ++t) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those started and this one share the tiles.
        }
        work();
        // The workers refer to locals of this function, so all must be joined before those go
        // away. After that `failed` can be read without the lock.
        for (std::thread& t : pool) t.join();
        if (failed) std::rethrow_exception(failed);
    }

    // Results are gathered in job order rather than finishing order, so the tile order and the
    // reported error do not depend on thread timing. One failed tile discards them all.
    for (TileJob& job : jobs) {
        if (!job.error.empty()) {
            out.tiles.clear();
            out.error = job.error;
            return false;
        }
        if (!job.result.data) continue;
        out.polygons += job.polygons;
        out.tiles.push_back(std::move(job.result));
    }
    // Must be the same origin and tile size that the jobs were laid out with, since Detour derives
    // tile positions from them.
    rcVcopy(out.params.orig, bmin);
    out.params.tileWidth = tileWorld;
    out.params.tileHeight = tileWorld;
    // Tile and polygon indices share 22 bits, which leaves the 10 salt bits Detour demands of a
    // 32-bit reference. 100 tiles take 7 bits, giving 128 tile slots and 32768 polygons per tile.
    const int tileBits = ilog2(unsigned(tilesX * tilesY));
    out.params.maxTiles = 1 << tileBits;
    out.params.maxPolys = 1 << (22 - tileBits);
    for (const TileData& t : out.tiles) {
        auto* header = reinterpret_cast<const dtMeshHeader*>(t.data.get());
        if (header->polyCount > out.params.maxPolys) {
            out.tiles.clear();
            out.error = "a tile has more polygons than its references can address; use smaller tiles";
            return false;
        }
    }
    return true;
}

// ---- digests ----------------------------------------------------------------------------------------

namespace {
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull;
// r must lie between 1 and 63, because a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint64_t round64(uint64_t acc, uint64_t w) { return rotl(acc + w * kP2, 31) * kP1; }
}  // namespace

Digest::Digest(uint64_t seed) : acc_(seed + kP3) {}

// Each call pads its own tail, so the way data is split matters: 12 bytes at once differ from 4
// and then 8. Words are read in the machine's byte order, so digests differ between little and big
// endian machines.
void Digest::add(const void* bytes, size_t size) {
    // Whole words in order; a tail shorter than a word is padded with its length.
    const auto* p = static_cast<const unsigned char*>(bytes);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        acc_ = round64(acc_, w);
    }
    if (i < size) {
        // A tail has at most 7 bytes, so on a little endian machine the count stays intact in the
        // top byte. A 3-byte tail therefore differs from the same tail followed by a zero byte.
        uint64_t w = uint64_t(size - i) << 56;
        std::memcpy(&w, p + i, size - i);
        acc_ = round64(acc_, w);
    }
    length_ += size;
}

// Mixes in the total length and spreads the bits. The state is left untouched, so more data may be
// added afterwards.
uint64_t Digest::value() const {
    uint64_t h = acc_ ^ (length_ * kP1);
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

uint64_t digest(const void* bytes, size_t size) {
    Digest d;
    d.add(bytes, size);
    return d.value();
}

// Covers the geometry and the settings that shape the mesh. The thread count is left out because
// it changes only how the tiles are shared out, not what each one contains.
uint64_t cacheKey(const NavGeometry& g, const BakeConfig& c) {
    Digest d(0x4E41564D455348ull);  // "NAVMESH"
    d.addValue(kBakeVersion);
    d.addValue(int32_t(DT_NAVMESH_VERSION));
    d.addValue(int32_t(DT_VERTS_PER_POLYGON));
    // Detour can be built with 32-bit or 64-bit polygon references, and the two kinds of build
    // must not share entries.
    d.addValue(uint32_t(sizeof(dtPolyRef)));
    const float settings[] = {c.agentRadius, c.agentHeight, c.agentMaxClimb, c.agentMaxSlope, c.cellSize, c.cellHeight};
    d.add(settings, sizeof settings);
    d.addValue(int32_t(c.tileCells));
    // Each count goes in before its array, so values cannot move from one array to the other and
    // still give the same sequence.
    d.addValue(uint64_t(g.verts.size()));
    d.add(g.verts.data(), g.verts.size() * sizeof(float));
    d.addValue(uint64_t(g.tris.size()));
    d.add(g.tris.data(), g.tris.size() * sizeof(int));
    for (const NavGeometry::Part& p : g.parts) {
        // Copied into a plain array of fixed width integers, so that padding and pointers inside
        // Part do not reach the digest.
        const int32_t v[3] = {p.firstTri, p.triCount, p.ground ? 1 : 0};
        d.add(v, sizeof v);
    }
    return d.value();
}

}  // namespace vm::nav
