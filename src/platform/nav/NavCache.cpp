/*
 * Stores navigation meshes on disk and reads them back, refusing bytes that fail a check. An entry
 * is a fixed header followed by the tiles, each a 4-byte size and its Detour data.
 * writeCacheEntry() gathers the tiles, fills in the header, has sealCacheBytes() add the length
 * and digests, moves the finished file into place and prunes the scene's older entries.
 * readCacheEntry() loads a file and readCacheBytes() checks it from the outside in: header, key,
 * payload, limits, then each tile. The caller's mesh is assigned only when everything has passed.
 */
#include "platform/nav/NavCache.h"

#include <DetourAlloc.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vm::nav {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'V', 'M', 'N', 'A', 'V', 'M', 'S', 'H'};
constexpr uint32_t kFormatVersion = 1;
// Layout by byte: magic 0, version 8, header size 12, key 16, origin 24, tile width 36 and height
// 40, tile limit 44, polygon limit 48, tile count 52, polygon count 56, a zero 60, payload length
// 64, payload digest 72, header digest 80. Writer and reader spell these offsets out separately,
// so they must change together, along with the version.
constexpr size_t kHeaderBytes = 88;
constexpr size_t kHeaderDigestAt = 80;
constexpr uint32_t kMaxTileBytes = 256u << 20;
constexpr int32_t kMaxTiles = 1 << 16;  // room for tiles a mesh read from the cache may set aside
constexpr size_t kEntriesKeptPerScene = 4;

// Copies in the machine's own byte order, and by memcpy because a tile's size can land on an
// unaligned offset. Neither put() nor get() checks bounds: the caller must have made sure the
// bytes are there.
template <class T>
void put(std::vector<unsigned char>& out, size_t at, T v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}
template <class T>
T get(const std::vector<unsigned char>& in, size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof v);
    return v;
}

// Each byte outside letters, digits, '-' and '_' becomes '_', and the name is cut at 64 bytes.
// Different scenes can therefore share a name: "a b" and "a/b" both give "a_b". The key in the
// file name still tells their entries apart, but pruneScene() counts them together.
std::string safeSceneName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                    ch == '_';
        out.push_back(keep ? ch : '_');
        if (out.size() == 64) break;
    }
    return out.empty() ? "scene" : out;
}

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes, bool& missing) {
    missing = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // errno must be read before any other call can change it. Only an absent file counts as
        // missing; a file that cannot be opened for another reason is reported as unreadable.
        missing = errno == ENOENT;
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(size));
        // An empty file passes here with no bytes and is turned away by the size check in
        // readCacheBytes().
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

// Keeps the newest few entries of a scene; a scene whose geometry changes would otherwise pile up files.
void pruneScene(const fs::path& folder, const std::string& prefix, const fs::path& keep) {
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> entries;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // "<scene>-<16 hex>.navmesh": the scene part must match exactly, not just as a prefix.
        if (name.size() != prefix.size() + 1 + 16 + 8 || name.compare(0, prefix.size() + 1, prefix + "-") != 0 ||
            e.path().extension() != ".navmesh" || e.path() == keep)
            continue;
        auto t = e.last_write_time(ec);
        if (!ec) entries.emplace_back(t, e.path());
    }
    // The entry just written is not in the list but takes one of the four places, so three others
    // may stay. With five others, sorted newest first, those at positions 3 and 4 are removed.
    if (entries.size() < kEntriesKeptPerScene) return;
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (size_t i = kEntriesKeptPerScene - 1; i < entries.size(); ++i) fs::remove(entries[i].second, ec);
}

// Rounds up to a multiple of four, the padding Detour gives each section of a tile: 5 becomes 8,
// and 8 stays 8.
int align4(size_t n) { return int((n + 3) & ~size_t(3)); }

}  // namespace

// The checksums prove the bytes are the ones written; this proves a tile is consistent with itself
// before Detour, which trusts its counts, reads it.
bool tileDataIsSound(const unsigned char* data, int size) {
    if (!data || size < int(sizeof(dtMeshHeader))) return false;
    dtMeshHeader h;
    // The tile may start at any offset within the file's bytes, so records are copied out rather
    // than read through a cast pointer.
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return false;
    const int counts[] = {h.vertCount, h.polyCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                          h.detailTriCount, h.bvNodeCount, h.offMeshConCount};
    // The cap also keeps each section's size within the int that align4() returns: 2^24 polygon
    // records of 32 bytes are 2^29 bytes.
    for (int c : counts)
        if (c < 0 || c > (1 << 24)) return false;
    // The loop below reads details[i] for polygon i, so there must be exactly one detail mesh for
    // each polygon.
    if (h.detailMeshCount != h.polyCount || h.offMeshConCount != 0 || h.offMeshBase != h.polyCount) return false;
    const size_t expected = size_t(align4(sizeof(dtMeshHeader))) + align4(sizeof(float) * 3 * size_t(h.vertCount)) +
                            align4(sizeof(dtPoly) * size_t(h.polyCount)) +
                            align4(sizeof(dtLink) * size_t(h.maxLinkCount)) +
                            align4(sizeof(dtPolyDetail) * size_t(h.detailMeshCount)) +
                            align4(sizeof(float) * 3 * size_t(h.detailVertCount)) +
                            align4(4 * size_t(h.detailTriCount)) + align4(sizeof(dtBVNode) * size_t(h.bvNodeCount));
    // An exact match here keeps every pointer step and copy below inside the data, so this check
    // must stay ahead of them.
    if (expected != size_t(size)) return false;
    const unsigned char* at = data + align4(sizeof(dtMeshHeader)) + align4(sizeof(float) * 3 * size_t(h.vertCount));
    std::vector<dtPoly> polys(size_t(h.polyCount));
    if (!polys.empty()) std::memcpy(polys.data(), at, sizeof(dtPoly) * polys.size());
    at += align4(sizeof(dtPoly) * size_t(h.polyCount)) + align4(sizeof(dtLink) * size_t(h.maxLinkCount));
    std::vector<dtPolyDetail> details(size_t(h.detailMeshCount));
    if (!details.empty()) std::memcpy(details.data(), at, sizeof(dtPolyDetail) * details.size());
    at += align4(sizeof(dtPolyDetail) * size_t(h.detailMeshCount)) + align4(sizeof(float) * 3 * size_t(h.detailVertCount));
    const unsigned char* detailTris = at;
    at += align4(4 * size_t(h.detailTriCount));
    for (size_t i = 0; i < polys.size(); ++i) {
        const dtPoly& p = polys[i];
        if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON) return false;
        for (int j = 0; j < p.vertCount; ++j) {
            if (p.verts[j] >= h.vertCount) return false;
            // Inner neighbours are 1-based polygon indices; border edges carry the external-link flag.
            if (p.neis[j] && !(p.neis[j] & DT_EXT_LINK) && p.neis[j] > h.polyCount) return false;
        }
        const dtPolyDetail& d = details[i];
        // Widening to size_t keeps a large base plus its count from wrapping round to a small
        // number.
        if (size_t(d.vertBase) + d.vertCount > size_t(h.detailVertCount) ||
            size_t(d.triBase) + d.triCount > size_t(h.detailTriCount))
            return false;
        for (int t = 0; t < d.triCount; ++t)
            for (int k = 0; k < 3; ++k)
                if (detailTris[(size_t(d.triBase) + size_t(t)) * 4 + size_t(k)] >= p.vertCount + d.vertCount) return false;
    }
    std::vector<dtBVNode> nodes(size_t(h.bvNodeCount));
    if (!nodes.empty()) std::memcpy(nodes.data(), at, sizeof(dtBVNode) * nodes.size());
    for (const dtBVNode& n : nodes) {
        // In a leaf, i is a polygon index; a negative i tells how many nodes to skip when the box
        // is missed. The negation is done in 64 bits because the lowest int has no positive
        // counterpart.
        if (n.i >= 0 ? n.i >= h.polyCount : -int64_t(n.i) > int64_t(h.bvNodeCount)) return false;
    }
    return true;
}

std::string cacheEntryPath(const std::string& folder, const std::string& sceneName, uint64_t key) {
    // The key is padded to 16 hex digits, so 255 gives "yard-00000000000000ff.navmesh";
    // pruneScene() relies on that fixed width.
    return (fs::path(folder) / fmt::format("{}-{:016x}.navmesh", safeSceneName(sceneName), key)).string();
}

CacheResult readCacheEntry(const std::string& path, uint64_t key, MeshPtr& mesh, std::string& reason) {
    std::vector<unsigned char> bytes;
    bool missing = false;
    if (!readWhole(path, bytes, missing)) {
        if (missing) return CacheResult::Missing;
        reason = "unreadable";
        return CacheResult::Rejected;
    }
    return readCacheBytes(bytes, key, mesh, reason);
}

void sealCacheBytes(std::vector<unsigned char>& bytes) {
    if (bytes.size() < kHeaderBytes) return;
    // The length and the payload digest lie within the 80 bytes that the header digest covers, so
    // that digest has to come last. Any later change to the bytes needs another sealing.
    put(bytes, 64, uint64_t(bytes.size() - kHeaderBytes));
    put(bytes, 72, digest(bytes.data() + kHeaderBytes, bytes.size() - kHeaderBytes));
    put(bytes, kHeaderDigestAt, digest(bytes.data(), kHeaderDigestAt));
}

CacheResult readCacheBytes(const std::vector<unsigned char>& bytes, uint64_t key, MeshPtr& mesh, std::string& reason) {
    // The size test must come first: the reads at fixed header offsets below depend on it.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        reason = "not a navigation mesh cache file";
        return CacheResult::Rejected;
    }
    if (get<uint64_t>(bytes, kHeaderDigestAt) != digest(bytes.data(), kHeaderDigestAt)) {
        reason = "header checksum mismatch";
        return CacheResult::Rejected;
    }
    // A file of another format version gets this reason only if its digest also sits at byte 80
    // and covers the bytes before it; otherwise the check above refuses it first.
    if (get<uint32_t>(bytes, 8) != kFormatVersion || get<uint32_t>(bytes, 12) != kHeaderBytes) {
        reason = "format version " + std::to_string(get<uint32_t>(bytes, 8));
        return CacheResult::Rejected;
    }
    // The name already carries the key, but a renamed or copied file would still hold the key it
    // was made with.
    if (get<uint64_t>(bytes, 16) != key) {
        reason = "made for other geometry or settings";
        return CacheResult::Rejected;
    }
    const uint64_t payloadBytes = get<uint64_t>(bytes, 64);
    if (payloadBytes != bytes.size() - kHeaderBytes) {
        reason = "truncated or padded";
        return CacheResult::Rejected;
    }
    if (get<uint64_t>(bytes, 72) != digest(bytes.data() + kHeaderBytes, size_t(payloadBytes))) {
        reason = "payload checksum mismatch";
        return CacheResult::Rejected;
    }

    dtNavMeshParams params{};
    for (int k = 0; k < 3; ++k) params.orig[k] = get<float>(bytes, 24 + 4 * size_t(k));
    params.tileWidth = get<float>(bytes, 36);
    params.tileHeight = get<float>(bytes, 40);
    params.maxTiles = get<int32_t>(bytes, 44);
    params.maxPolys = get<int32_t>(bytes, 48);
    const uint32_t tileCount = get<uint32_t>(bytes, 52);
    const uint32_t polygons = get<uint32_t>(bytes, 56);
    // maxTiles must be known to be positive before the cast, since a negative limit would turn
    // into a huge unsigned one.
    if (tileCount == 0 || params.maxTiles <= 0 || tileCount > uint32_t(params.maxTiles)) {
        reason = "bad tile count";
        return CacheResult::Rejected;
    }
    // What a bake writes: powers of two whose bits share one 22-bit polygon reference, and no more
    // tiles than a mesh that size needs (the mesh sets aside room for every one of them).
    const auto powerOfTwo = [](int32_t v) { return v > 0 && (v & (v - 1)) == 0; };
    // For example 128 tiles of 32768 polygons pass, as 2^7 * 2^15 = 2^22, while 128 of 16384 do
    // not. At the cap of 65536 tiles, 64 polygons are left for each.
    if (!powerOfTwo(params.maxTiles) || !powerOfTwo(params.maxPolys) ||
        int64_t(params.maxTiles) * int64_t(params.maxPolys) != (int64_t(1) << 22) || params.maxTiles > kMaxTiles) {
        reason = "bad tile limits";
        return CacheResult::Rejected;
    }
    std::vector<TileData> tiles;
    size_t at = kHeaderBytes;
    for (uint32_t i = 0; i < tileCount; ++i) {
        // at never passes the end, so the subtraction cannot wrap; adding to at and comparing
        // would not have that guarantee for every size.
        if (bytes.size() - at < 4) {
            reason = "bad tile table";
            return CacheResult::Rejected;
        }
        const uint32_t size = get<uint32_t>(bytes, at);
        at += 4;
        if (size < sizeof(dtMeshHeader) || size > kMaxTileBytes || bytes.size() - at < size) {
            reason = "bad tile table";
            return CacheResult::Rejected;
        }
        if (!tileDataIsSound(bytes.data() + at, int(size))) {
            reason = "inconsistent tile data";
            return CacheResult::Rejected;
        }
        TileData t;
        // Detour frees the tile data it owns with dtFree, so the memory has to come from dtAlloc.
        t.data.reset(static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM)));
        if (!t.data) {
            reason = "out of memory";
            return CacheResult::Rejected;
        }
        std::memcpy(t.data.get(), bytes.data() + at, size);
        t.size = int(size);
        at += size;
        tiles.push_back(std::move(t));
    }
    // The tiles must use up the payload exactly; bytes left over mean the tile count and the table
    // disagree.
    if (at != bytes.size()) {
        reason = "bad tile table";
        return CacheResult::Rejected;
    }
    std::string error;
    MeshPtr m = makeMesh(params, tiles, error);
    if (!m) {
        reason = error;
        return CacheResult::Rejected;
    }
    // Compares the mesh as built with the count its writer stored, after the tiles have been
    // checked one by one.
    if (polygonCount(*m) != int(polygons)) {
        reason = "polygon count mismatch";
        return CacheResult::Rejected;
    }
    mesh = std::move(m);
    return CacheResult::Loaded;
}

bool writeCacheEntry(const std::string& path, uint64_t key, const dtNavMesh& mesh, std::string& error) {
    std::vector<unsigned char> bytes(kHeaderBytes, 0);
    uint32_t tileCount = 0;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh.getTile(i);
        // Empty slots are skipped, so the stored count is of tiles written, not of the mesh's
        // slots.
        if (!tile || !tile->header || !tile->data || tile->dataSize <= 0) continue;
        const uint32_t size = uint32_t(tile->dataSize);
        const size_t at = bytes.size();
        bytes.resize(at + 4 + size);
        put(bytes, at, size);
        std::memcpy(bytes.data() + at + 4, tile->data, size);
        ++tileCount;
    }
    const dtNavMeshParams* params = mesh.getParams();
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    put(bytes, 8, kFormatVersion);
    put(bytes, 12, uint32_t(kHeaderBytes));
    put(bytes, 16, key);
    for (int k = 0; k < 3; ++k) put(bytes, 24 + 4 * size_t(k), params->orig[k]);
    put(bytes, 36, params->tileWidth);
    put(bytes, 40, params->tileHeight);
    put(bytes, 44, int32_t(params->maxTiles));
    put(bytes, 48, int32_t(params->maxPolys));
    put(bytes, 52, tileCount);
    put(bytes, 56, uint32_t(polygonCount(mesh)));
    put(bytes, 60, uint32_t(0));
    sealCacheBytes(bytes);

    const fs::path target(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot create folder '" + target.parent_path().string() + "': " + ec.message();
        return false;
    }
    // The temporary file sits beside the target so that the rename stays on one file system and
    // readers see the old entry or the complete new one. The process id keeps two processes from
    // writing to the same temporary file.
    const std::string temp = path + fmt::format(".tmp-{}", ::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = "cannot write '" + temp + "'";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may only reach the file at the close, so its result counts too. The close
    // stands first in the expression so that it runs even after a failed write.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
        error = "cannot write '" + path + "'";
        return false;
    }
    const std::string file = target.filename().string();
    // Cuts the 25 characters of "-<16 hex>.navmesh" off the name to get the scene part back, so
    // path must have the form cacheEntryPath() gives.
    pruneScene(target.parent_path(), file.substr(0, file.size() - (1 + 16 + 8)), target);
    return true;
}

}  // namespace vm::nav
