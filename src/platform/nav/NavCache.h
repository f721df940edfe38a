#pragma once
// The navigation mesh cache: one file per baked mesh, named by the scene and the key of its geometry
// and settings. A file is trusted only when its header, format version, key and both checksums match;
// anything else is reported as rejected and the caller bakes anew.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/nav/NavMeshBuilder.h"

namespace vm::nav {

enum class CacheResult { Loaded, Missing, Rejected };

/// The entry file for a scene and key inside `folder`. The scene name is reduced to letters, digits,
/// '-' and '_' so that no name can point outside the folder.
std::string cacheEntryPath(const std::string& folder, const std::string& sceneName, uint64_t key);

/// Loads the mesh stored at `path` if the entry is whole and made for `key`. On Rejected, `reason`
/// says what was wrong.
CacheResult readCacheEntry(const std::string& path, uint64_t key, MeshPtr& mesh, std::string& reason);

/// The same for an entry's bytes already in memory.
CacheResult readCacheBytes(const std::vector<unsigned char>& bytes, uint64_t key, MeshPtr& mesh, std::string& reason);

/// Sets the payload size and both checksums of an entry's bytes to match what they hold (what writing
/// an entry does last). Tests and the fuzz target use it to reach past the checksums.
void sealCacheBytes(std::vector<unsigned char>& bytes);

/// True when a Detour tile's counts, sizes and indices agree with each other, so that Detour (which
/// trusts them) can read it without going out of bounds.
bool tileDataIsSound(const unsigned char* data, int size);

/// Stores `mesh` under `key` at `path`, through a temporary file and a rename so that a reader never
/// sees half a file. Creates the folder, and keeps only the newest few entries of the scene. False with
/// `error` set when it could not be written.
bool writeCacheEntry(const std::string& path, uint64_t key, const dtNavMesh& mesh, std::string& error);

}  // namespace vm::nav
