#pragma once
// The navigation mesh bake, apart from the engine: a triangle soup of static geometry in, Detour tile
// data out. Separate from the runtime on purpose (bake at load or from the cache; queries stay cheap).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <DetourNavMesh.h>

#include "platform/core/Math.h"

namespace vm::nav {

/// Polygon flag every walkable polygon carries; the query filter includes it.
constexpr unsigned short kWalkFlag = 1;

/// What the bake needs to know, in metres and degrees.
struct BakeConfig {
    float agentRadius = 0.5f;
    float agentHeight = 2.f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45.f;
    float cellSize = 0.3f;
    float cellHeight = 0.1f;
    /// Tile edge in cells; 0 bakes the whole scene as one tile.
    int tileCells = 256;
    /// Worker threads for a tiled bake; 0 picks from the machine. The result does not depend on it.
    int threads = 0;
};

/// A world placement: position, rotation and scale, applied scale first.
struct NavPose {
    Vec3 position{};
    Quat rotation{};
    Vec3 scale = Vec3::one();
    Vec3 apply(Vec3 local) const { return position + rotation * scaled(scale, local); }
};

/// Static geometry as triangles in world space, kept per shape so that a tile only looks at the
/// shapes over it. Ground shapes get their walkable faces from the slope limit; obstacle shapes
/// are solid and never walkable.
struct NavGeometry {
    struct Part {
        int firstTri = 0, triCount = 0;
        float bmin[3]{}, bmax[3]{};
        bool ground = false;
        /// A box lined up with the world axes: rasterised as solid columns rather than triangles.
        bool axisAligned = false;
        /// Obstacles: the outline of the shape seen from above (x, y, z per corner, y unused). Recast
        /// rasterises surfaces only; the outline fills the volume so that nothing inside is walkable.
        std::vector<float> outline;
    };
    std::vector<float> verts;  // x, y, z per vertex
    std::vector<int> tris;     // three vertex indices per triangle, outward facing
    std::vector<Part> parts;

    /// A box of `size` around `center`, both in the shape's local space.
    void addBox(const NavPose& t, Vec3 center, Vec3 size, bool ground);
    /// A sphere; `radius` is scaled by the largest axis of the scale.
    void addSphere(const NavPose& t, Vec3 center, float radius, bool ground);
    /// A vertical capsule of total `height` including its caps.
    void addCapsule(const NavPose& t, Vec3 center, float radius, float height, bool ground);

    bool hasGround() const;
    size_t triangleCount() const { return tris.size() / 3; }

private:
    /// Appends a convex hull given as points and triangles, turning every face away from `inside`.
    void addConvex(const std::vector<Vec3>& points, const std::vector<int>& faces, Vec3 inside, bool ground);
};

/// Detour tile data allocated with dtAlloc, as dtNavMesh::addTile takes it.
struct TileData {
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, Free> data;
    int size = 0;
};

struct BakeResult {
    dtNavMeshParams params{};
    std::vector<TileData> tiles;
    int polygons = 0;
    /// Why nothing came out (empty when the bake worked or there was simply no ground).
    std::string error;
};

/// Bakes the geometry. False with `error` set when the bake failed; true with no tiles when there is
/// no walkable ground.
bool bake(const NavGeometry& geometry, const BakeConfig& config, BakeResult& out);

/// A mesh holding `tiles` (their data moves into it); null with `error` set when Detour refuses them.
struct MeshDeleter {
    void operator()(dtNavMesh* m) const;
};
using MeshPtr = std::unique_ptr<dtNavMesh, MeshDeleter>;
MeshPtr makeMesh(const dtNavMeshParams& params, std::vector<TileData>& tiles, std::string& error);
/// Polygons in all tiles of a mesh.
int polygonCount(const dtNavMesh& mesh);

/// A 64-bit digest for cache keys and checksums (not cryptographic; catches damage and changes).
class Digest {
public:
    explicit Digest(uint64_t seed = 0);
    void add(const void* bytes, size_t size);
    template <class T>
    void addValue(const T& v) {
        add(&v, sizeof v);
    }
    uint64_t value() const;

private:
    uint64_t acc_;
    uint64_t length_ = 0;
};
uint64_t digest(const void* bytes, size_t size);

/// The cache key: geometry, bake settings (not the thread count) and the data layout of this build.
uint64_t cacheKey(const NavGeometry& geometry, const BakeConfig& config);

}  // namespace vm::nav
