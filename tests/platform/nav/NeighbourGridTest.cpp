// The crowd's neighbour grid against a walk over every agent: a query hands over every agent whose
// centre lies in its square (and only agents of the cells round it), in a fixed order, however the
// agents are spread: packed on one spot, in a line, kilometres apart, or with broken positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "helpers/TestRandom.h"
#include "platform/nav/NeighbourGrid.h"

using vm::nav::NeighbourGrid;

namespace {

using vm::testing::Lcg;

std::vector<NeighbourGrid::Item> spread(int n, float lo, float hi, uint32_t seed) {
    Lcg rnd{seed};
    std::vector<NeighbourGrid::Item> items;
    for (int i = 0; i < n; ++i) items.push_back({rnd.range(lo, hi), 0, rnd.range(lo, hi), 1.8f, i});
    return items;
}

TEST(NeighbourGrid, FindsEveryAgentInRangeAsAWalkOverAllDoes) {
    struct Case {
        const char* name;
        std::vector<NeighbourGrid::Item> items;
        float cell;
    };
    std::vector<Case> cases;
    cases.push_back({"a street of 2,000", spread(2000, -100, 100, 1u), 2.4f});
    cases.push_back({"packed on a few metres", spread(500, -2, 2, 2u), 2.4f});
    cases.push_back({"kilometres apart", spread(300, -50000, 50000, 3u), 2.4f});
    cases.push_back({"tiny cells", spread(400, -30, 30, 4u), 0.01f});
    std::vector<NeighbourGrid::Item> line;
    for (int i = 0; i < 300; ++i) line.push_back({float(i) * 0.5f, 0, 7.f, 1.8f, i});
    cases.push_back({"in one line", line, 2.4f});
    std::vector<NeighbourGrid::Item> same(50, {3.f, 0, 3.f, 1.8f, 0});
    for (int i = 0; i < 50; ++i) same[size_t(i)].id = i;
    cases.push_back({"all on one spot", same, 2.4f});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeighbourGrid grid;
        grid.build(c.items, c.cell);
        EXPECT_LE(grid.cellCount(), 4 * int(c.items.size()) + 1024 + 1);
        Lcg rnd{99u};
        for (int q = 0; q < 200; ++q) {
            const NeighbourGrid::Item& at = c.items[size_t(q * 7) % c.items.size()];
            const float x = at.x + rnd.range(-1, 1), z = at.z + rnd.range(-1, 1), r = rnd.range(0.1f, 5.f);
            std::vector<int> got;
            grid.forEachNear(x, z, r, [&](const NeighbourGrid::Item& it) { got.push_back(it.id); });
            // Nobody twice, nobody in the square left out.
            const std::set<int> unique(got.begin(), got.end());
            ASSERT_EQ(unique.size(), got.size());
            for (const NeighbourGrid::Item& it : c.items) {
                if (std::fabs(it.x - x) <= r && std::fabs(it.z - z) <= r) {
                    ASSERT_TRUE(unique.count(it.id)) << "query " << q << " missed " << it.id;
                }
            }
            // And nobody from far away: at most the cells round the square.
            const float reach = r + 2.f * grid.cellSize();
            for (int id : got) {
                const NeighbourGrid::Item& it = c.items[size_t(id)];
                ASSERT_LE(std::fabs(it.x - x), reach);
                ASSERT_LE(std::fabs(it.z - z), reach);
            }
            // Within a cell, in the order given.
            if (std::string(c.name) == "all on one spot") {
                ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
            }
        }
    }
}

TEST(NeighbourGrid, BrokenPositionsAndEmptyCrowdsAreHarmless) {
    NeighbourGrid grid;
    grid.build({}, 2.f);
    int calls = 0;
    grid.forEachNear(0, 0, 5, [&](const NeighbourGrid::Item&) { ++calls; });
    EXPECT_EQ(calls, 0);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<NeighbourGrid::Item> items{{nan, 0, 1, 1.8f, 0}, {inf, 0, -inf, 1.8f, 1}, {1, 0, 1, 1.8f, 2},
                                           {2, 0, 2, 1.8f, 3}};
    grid.build(items, 2.f);
    std::vector<int> got;
    grid.forEachNear(1.5f, 1.5f, 1.f, [&](const NeighbourGrid::Item& it) { got.push_back(it.id); });
    EXPECT_TRUE(std::count(got.begin(), got.end(), 2) == 1 && std::count(got.begin(), got.end(), 3) == 1);
    grid.forEachNear(nan, nan, 1.f, [&](const NeighbourGrid::Item&) {});  // no crash, no out-of-range cell
}

}  // namespace
