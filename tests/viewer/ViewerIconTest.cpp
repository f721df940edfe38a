// The screen's icons: every sprite the content names has an SVG under content/icons that librsvg
// reads and draws as a picture (not blank, not one flat box), and an icon keeps its proportions in
// a rectangle of another shape unless its file asks to be stretched (a face, a bar). On the
// screen, an image's icon is drawn where its widget lies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/data/Content.h"
#include "platform/data/SessionScript.h"
#include "viewer/Icons.h"

namespace {

using namespace vm;
using namespace vm::viewertest;

struct Coverage {
    int opaque = 0;               // pixels drawn at all
    std::set<uint32_t> colours;   // distinct colours among them (quantised)
    int left = 1 << 30, right = -1;
};

Coverage coverageOf(const std::basic_string<uint8_t>& rgba, int width, int height) {
    Coverage c;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (p[3] < 128) continue;
            ++c.opaque;
            c.colours.insert(uint32_t(p[0] >> 4) << 8 | uint32_t(p[1] >> 4) << 4 | uint32_t(p[2] >> 4));
            c.left = std::min(c.left, x), c.right = std::max(c.right, x);
        }
    return c;
}

std::vector<std::string> shippedSprites() { return data::loadContent(kContent)->sprites; }

TEST(ViewerIcons, EverySpriteOfTheContentHasAnIconThatDrawsAPicture) {
    const std::vector<std::string> sprites = shippedSprites();
    ASSERT_GT(sprites.size(), 10u);
    for (const std::string& name : sprites) {
        SCOPED_TRACE(name);
        std::string why;
        const auto rgba = viewer::Icons::rasterise(kContent + "/icons/" + name + ".svg", 64, 64, why);
        ASSERT_EQ(rgba.size(), size_t(64 * 64 * 4)) << why;
        const Coverage c = coverageOf(rgba, 64, 64);
        EXPECT_GT(c.opaque, 64 * 64 / 20) << "next to nothing is drawn";
        EXPECT_GE(c.colours.size(), 2u) << "one flat colour: a box, not a picture";
    }
}

TEST(ViewerIcons, AnIconKeepsItsProportionsUnlessItsFileStretchesIt) {
    // In a rectangle three times wider than tall, a round coin stays round (its drawn part is about
    // as wide as the rectangle is tall), while a button face fills the whole width.
    std::string why;
    const auto coin = viewer::Icons::rasterise(kContent + "/icons/Coin.svg", 300, 100, why);
    ASSERT_FALSE(coin.empty()) << why;
    const Coverage c = coverageOf(coin, 300, 100);
    EXPECT_NEAR(c.right - c.left, 85, 15);
    EXPECT_NEAR((c.left + c.right) / 2, 150, 3) << "centred";
    const auto face = viewer::Icons::rasterise(kContent + "/icons/ButtonFrame.svg", 300, 100, why);
    ASSERT_FALSE(face.empty()) << why;
    const Coverage f = coverageOf(face, 300, 100);
    EXPECT_LE(f.left, 2);
    EXPECT_GE(f.right, 297);
}

TEST(ViewerIcons, AFileLibrsvgCannotReadIsAReasonNotAPicture) {
    apptest::Scratch s("viewer-icon-bad");
    const std::string bad = (s.dir / "Broken.svg").string();
    std::ofstream(bad) << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\"";
    std::string why;
    EXPECT_TRUE(viewer::Icons::rasterise(bad, 32, 32, why).empty());
    EXPECT_FALSE(why.empty());
    why.clear();
    EXPECT_TRUE(viewer::Icons::rasterise((s.dir / "Absent.svg").string(), 32, 32, why).empty());
    EXPECT_FALSE(why.empty());
}

}  // namespace
