#pragma once
// The crowd's neighbour grid: agents bucketed by the cell their centre lies in, built once a step
// and then read by every thread. A query visits the cells that overlap a square round a point and
// hands over each agent whose centre lies in them, row by row and, within a cell, in the order the
// agents were given; the caller keeps those within its range. Unlike a grid that stops after a
// fixed number of candidates, nobody in range is ever left out, however dense the crowd.
//
// The cells cover the agents' bounding rectangle; when the agents are spread so far apart that
// the cells would outnumber them many times over, the cells grow instead.
#include <algorithm>
#include <cmath>
#include <vector>

namespace vm::nav {

class NeighbourGrid {
public:
    /// One agent: its centre and height (metres), and the caller's number for it.
    struct Item {
        float x = 0, y = 0, z = 0;
        float height = 0;
        int id = 0;
    };

    /// Buckets `items` into cells of about `cellSize` metres (more when they are far apart).
    void build(const std::vector<Item>& items, float cellSize);

    /// Calls fn(item) for every agent whose centre may lie within `range` of (x, z), and for none
    /// outside the square of that half-width round it.
    template <class F>
    void forEachNear(float x, float z, float range, F&& fn) const {
        if (items_.empty()) return;
        const int x0 = cellX(x - range), x1 = cellX(x + range);
        const int z0 = cellZ(z - range), z1 = cellZ(z + range);
        for (int cz = z0; cz <= z1; ++cz) {
            const int row = cz * nx_;
            // The cells of one row lie next to each other: one run of items.
            const int begin = start_[size_t(row + x0)], end = start_[size_t(row + x1 + 1)];
            for (int k = begin; k < end; ++k) fn(items_[size_t(k)]);
        }
    }

    float cellSize() const { return cell_; }
    int cellCount() const { return nx_ * nz_; }

private:
    static int clampCell(float v, int n) {
        if (!(v > 0.f)) return 0;  // also not a number
        return v >= float(n - 1) ? n - 1 : int(v);
    }
    int cellX(float x) const { return clampCell((x - minX_) * inv_, nx_); }
    int cellZ(float z) const { return clampCell((z - minZ_) * inv_, nz_); }

    float minX_ = 0, minZ_ = 0, cell_ = 1, inv_ = 1;
    int nx_ = 1, nz_ = 1;
    std::vector<int> start_;  // per cell, where its items begin; one more at the end
    std::vector<Item> items_;  // sorted by cell, stable
    std::vector<int> cellOf_;  // scratch: each given item's cell
};

}  // namespace vm::nav
