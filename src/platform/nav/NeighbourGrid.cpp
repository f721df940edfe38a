#include "platform/nav/NeighbourGrid.h"

namespace vm::nav {

namespace {
// Cells at most this many times the agents (plus a few): a crowd spread over kilometres gets
// bigger cells rather than a huge, empty grid.
constexpr double kCellsPerItem = 4.0;
constexpr double kSpareCells = 1024.0;
}  // namespace

void NeighbourGrid::build(const std::vector<Item>& items, float cellSize) {
    float minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    bool any = false;
    for (const Item& it : items) {
        if (!std::isfinite(it.x) || !std::isfinite(it.z)) continue;
        if (!any) {
            minX = maxX = it.x;
            minZ = maxZ = it.z;
            any = true;
            continue;
        }
        minX = std::min(minX, it.x);
        maxX = std::max(maxX, it.x);
        minZ = std::min(minZ, it.z);
        maxZ = std::max(maxZ, it.z);
    }
    float cell = cellSize > 1e-3f && std::isfinite(cellSize) ? cellSize : 1.f;
    const double limit = kCellsPerItem * double(items.size()) + kSpareCells;
    auto cellsAlong = [&](float extent) { return double(std::floor(extent / cell)) + 1.0; };
    while (cellsAlong(maxX - minX) * cellsAlong(maxZ - minZ) > limit) cell *= 2.f;
    minX_ = minX;
    minZ_ = minZ;
    cell_ = cell;
    inv_ = 1.f / cell;
    nx_ = int(cellsAlong(maxX - minX));
    nz_ = int(cellsAlong(maxZ - minZ));

    // Counting sort by cell, keeping the given order within each cell.
    const size_t cells = size_t(nx_) * size_t(nz_);
    start_.assign(cells + 1, 0);
    cellOf_.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const int c = cellZ(items[i].z) * nx_ + cellX(items[i].x);
        cellOf_[i] = c;
        ++start_[size_t(c) + 1];
    }
    for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    items_.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) items_[size_t(start_[size_t(cellOf_[i])]++)] = items[i];
    // The fill moved every start one cell on: move them back.
    for (size_t c = cells; c > 0; --c) start_[c] = start_[c - 1];
    start_[0] = 0;
}

}  // namespace vm::nav
