/*
 * Draws what the ad simulators show and handles the mouse over it. layout() takes a snapshot of
 * the newest full-screen ad, the banners, the engine's real time and the window size; the box,
 * text, drawing and mouse methods all work from that snapshot, so it has to run before them.
 * press() notes whether the button went down on the close button, and release() closes the ad only
 * when it comes up there too. shortenAdsForPlay() stands apart from the card and changes the ad
 * services' settings.
 */
#include "viewer/AdCard.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "platform/data/ConfigurableService.h"
#include "platform/ui/ScreenRect.h"
#include "viewer/ScreenType.h"

namespace vm::viewer {

namespace {

constexpr ImU32 kBackdrop = IM_COL32(18, 20, 28, 255);
constexpr ImU32 kPicture = IM_COL32(90, 40, 190, 255);  // where the video (or the ad's picture) plays
constexpr ImU32 kWords = IM_COL32(245, 245, 250, 255);
constexpr ImU32 kDim = IM_COL32(190, 192, 205, 255);

// Kinds not named here take their words from adKindWords().
std::string title(const ShownAd& a) {
    if (a.kind == "interstitial") return "Interstitial ad";
    if (a.kind == "rewardedVideo") return "Rewarded video";
    if (a.kind == "appOpen") return "App-open ad";
    if (a.kind == "audioAd") return "Audio ad";
    if (a.kind == "rewardedAudioAd") return "Rewarded audio ad";
    return adKindWords(a.kind);
}

// Rounds up, so the countdown shows 1 until the very end: 4.2 gives 5. The 1e-6 keeps rounding
// noise from adding a second (5.0000001 still gives 5), and a time already past gives 0.
int secondsUp(double s) { return std::max(0, int(std::ceil(s - 1e-6))); }

// Without a loaded typeface this falls back to ImGui's current font, where `px` has no effect and
// the text is not shrunk to the box. Centring there puts an 80-pixel text between 100 and 300 at x
// = 160.
void words(ImDrawList& list, const ScreenType& type, const std::string& text, float l, float t, float r, float b, float px,
           ImU32 colour, TextAlign align) {
    if (type.loaded()) {
        type.drawWords(list, text, l, t, r, b, px, colour, align);
        return;
    }
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const float x = align == TextAlign::Left ? l : align == TextAlign::Right ? r - size.x : (l + r - size.x) * 0.5f;
    list.AddText(ImVec2(x, (t + b - size.y) * 0.5f), colour, text.c_str());
}

}  // namespace

void AdCard::layout(const Engine& engine, int width, int height) {
    width_ = float(width), height_ = float(height);
    now_ = engine.realTime();
    std::vector<ShownAd> shown = adsOnScreen(engine);
    // The newest covers the others.
    if (shown.empty()) ad_.reset();
    else ad_ = shown.back();
    banners_ = bannersOnScreen(engine);
    // An ad that ended between press and release takes the press with it, so the release that
    // follows is not claimed by a card that is no longer there.
    if (!ad_) pressed_ = pressedClose_ = false;
}

std::optional<AdCard::Box> AdCard::closeButton() const {
    if (!ad_ || !ad_->closable) return std::nullopt;
    // The button scales with the window but never drops below 36 pixels: a height of 1080 gives
    // 81, a height of 400 would give 30 and gets 36.
    const float s = std::max(36.f, height_ * 0.075f);
    const float m = height_ * 0.03f;
    return Box{width_ - m - s, m, width_ - m, m + s};
}

// Sizes are in units of the reference height and scale with the window's height alone, so at half
// that height the rectangle is 300 x 250 pixels. A strip ignores the ad's width and spans the
// whole window.
AdCard::Box AdCard::bannerBox(const ShownBanner& b) const {
    const float scale = height_ / ScreenRect::kReferenceHeight;
    if (b.rectangle) {
        // A medium rectangle, 300 x 250 at twice a phone's points.
        const float w = 600.f * scale, h = 500.f * scale;
        const float left = (width_ - w) * 0.5f;
        return b.top ? Box{left, 0, left + w, h} : Box{left, height_ - h, left + w, height_};
    }
    const float h = 50.f * scale;
    return b.top ? Box{0, 0, width_, h} : Box{0, height_ - h, width_, height_};
}

// The order matters to draw(): it sets entry 0 as the heading and dims entry 1, which is the
// placement or, when that is empty, the time left.
std::vector<std::string> AdCard::lines() const {
    std::vector<std::string> out;
    if (!ad_) return out;
    const ShownAd& a = *ad_;
    out.push_back(title(a));
    if (!a.placement.empty()) out.push_back(fmt::format("Placement: {}", a.placement));
    out.push_back(fmt::format("{} s left", secondsUp(a.endsAt - now_)));
    // An unset rewardAt on a rewarded ad is shown as a reward already lost; the warning about
    // closing appears only while there is still a reward to lose.
    if (a.rewarded) {
        if (a.rewardAt) out.push_back(a.kind == "rewardedVideo" ? "The reward comes at the end of the video" : "The reward comes at the end");
        else out.push_back("Closed early: no reward");
        if (a.closable && a.rewardAt) out.push_back("Closing it now gives no reward");
    }
    return out;
}

// The draw list paints in call order: banners first, then the opaque backdrop that hides them
// under a full-screen ad, and the close button last so that nothing covers it.
void AdCard::draw(ImDrawList& list, const ScreenType& type) const {
    for (const ShownBanner& b : banners_) {
        const Box box = bannerBox(b);
        // Light and a little see-through, so the game's controls under it stay in sight.
        list.AddRectFilled(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom), IM_COL32(236, 238, 244, 185));
        list.AddRect(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom), IM_COL32(120, 124, 140, 255), 0.f, 0, 2.f);
        // Half the box's height, capped at 2.5% of the window's, so the tall rectangle does not
        // get huge letters.
        const float px = std::min(box.bottom - box.top, height_ * 0.05f) * 0.5f;
        words(list, type, b.rectangle ? "Ad: medium rectangle" : "Ad: banner", box.left, box.top, box.right, box.bottom, px,
              IM_COL32(60, 64, 80, 255), TextAlign::Center);
    }
    if (!ad_) return;
    const ShownAd& a = *ad_;
    const float w = width_, h = height_;
    list.AddRectFilled(ImVec2(0, 0), ImVec2(w, h), kBackdrop);
    // The ad's picture in the middle, a play mark on a video.
    const float pl = w * 0.2f, pt = h * 0.2f, pr = w * 0.8f, pb = h * 0.68f;
    list.AddRectFilled(ImVec2(pl, pt), ImVec2(pr, pb), kPicture, h * 0.015f);
    const ImVec2 c((pl + pr) * 0.5f, (pt + pb) * 0.5f);
    const float r = (pb - pt) * 0.18f;
    if (a.kind == "audioAd" || a.kind == "rewardedAudioAd") {
        // A loudspeaker: a box and a cone, with two sound arcs.
        list.AddRectFilled(ImVec2(c.x - r * 0.9f, c.y - r * 0.35f), ImVec2(c.x - r * 0.4f, c.y + r * 0.35f), kWords);
        // The cone is a four-sided shape split along one diagonal into two triangles that share
        // that edge.
        list.AddTriangleFilled(ImVec2(c.x - r * 0.4f, c.y - r * 0.35f), ImVec2(c.x + r * 0.2f, c.y - r * 0.9f),
                               ImVec2(c.x + r * 0.2f, c.y + r * 0.9f), kWords);
        list.AddTriangleFilled(ImVec2(c.x - r * 0.4f, c.y + r * 0.35f), ImVec2(c.x - r * 0.4f, c.y - r * 0.35f),
                               ImVec2(c.x + r * 0.2f, c.y + r * 0.9f), kWords);
        // PathArcTo only gathers points and PathStroke draws and clears them, so both must run on
        // each pass or the arcs would join into one line.
        for (float k : {0.55f, 0.85f})
            list.PathArcTo(ImVec2(c.x + r * 0.2f, c.y), r * k, -0.9f, 0.9f, 16), list.PathStroke(kWords, 0, r * 0.08f);
    } else {
        list.AddCircle(c, r, kWords, 40, r * 0.08f);
        // The tip reaches 0.55 r to the right but the base only 0.35 r to the left, which keeps
        // the triangle's centre of mass close to the ring's centre.
        list.AddTriangleFilled(ImVec2(c.x - r * 0.35f, c.y - r * 0.5f), ImVec2(c.x + r * 0.55f, c.y),
                               ImVec2(c.x - r * 0.35f, c.y + r * 0.5f), kWords);
    }
    // What it is, top left; the time left and the reward under the picture.
    const std::vector<std::string> text = lines();
    const float big = h * 0.05f, small = h * 0.034f;
    words(list, type, text[0], w * 0.05f, h * 0.04f, w * 0.75f, h * 0.04f + big * 1.3f, big, kWords, TextAlign::Left);
    float y = pb + h * 0.03f;
    for (size_t i = 1; i < text.size(); ++i) {
        words(list, type, text[i], pl, y, pr, y + small * 1.3f, small, i == 1 ? kDim : kWords, TextAlign::Center);
        y += small * 1.5f;
    }
    // How far it has played.
    const double length = std::max(1e-6, a.endsAt - a.shownAt);
    // Shown at 10, ending at 15, now 12: 0.4 of the bar. The floor on the length avoids a division
    // by zero, and the clamp holds the bar inside its track.
    const float done = float(std::clamp((now_ - a.shownAt) / length, 0.0, 1.0));
    const float bt = h * 0.94f, bb = h * 0.955f;
    list.AddRectFilled(ImVec2(w * 0.05f, bt), ImVec2(w * 0.95f, bb), IM_COL32(70, 72, 88, 255), (bb - bt) * 0.5f);
    list.AddRectFilled(ImVec2(w * 0.05f, bt), ImVec2(w * 0.05f + w * 0.9f * done, bb), IM_COL32(250, 200, 60, 255), (bb - bt) * 0.5f);
    // The close button: a cross in a ring.
    if (auto box = closeButton()) {
        const ImVec2 cc((box->left + box->right) * 0.5f, (box->top + box->bottom) * 0.5f);
        const float cr = (box->right - box->left) * 0.5f;
        // The lighter fill stays until the button comes up, even if the pointer slides off,
        // because only press(), release() and layout() change pressedClose_.
        list.AddCircleFilled(cc, cr, pressedClose_ ? IM_COL32(120, 124, 140, 255) : IM_COL32(60, 64, 80, 255), 32);
        list.AddCircle(cc, cr, kWords, 32, 2.f);
        const float k = cr * 0.42f;
        list.AddLine(ImVec2(cc.x - k, cc.y - k), ImVec2(cc.x + k, cc.y + k), kWords, cr * 0.14f);
        list.AddLine(ImVec2(cc.x - k, cc.y + k), ImVec2(cc.x + k, cc.y - k), kWords, cr * 0.14f);
    }
}

// The hit area is the square box around the ring, so its corners count as well.
bool AdCard::press(float x, float y) {
    if (!ad_) return false;
    pressed_ = true;
    auto box = closeButton();
    pressedClose_ = box && box->contains(x, y);
    return true;
}

// Read before the flags are cleared. While an ad is up, the card also takes a release whose press
// came before the ad appeared.
bool AdCard::release(Engine& engine, float x, float y) {
    const bool took = ad_.has_value() || pressed_;
    auto box = closeButton();
    if (ad_ && pressedClose_ && box && box->contains(x, y)) {
        std::string why;
        // ad_ stays set after this; the next layout() finds out that the ad has gone.
        closeAdOnScreen(engine, ad_->kind, why);  // as the ad's own close button: nothing to report when it has gone
    }
    pressed_ = pressedClose_ = false;
    return took;
}

void shortenAdsForPlay(Engine& engine, double seconds) {
    const std::pair<const char*, nlohmann::json> settings[] = {
        {"mediation", {{"videoSeconds", seconds}, {"interstitialSeconds", seconds}}},
        {"appOpen", {{"adSeconds", seconds}}},
        {"audioAds", {{"adSeconds", seconds}}}};
    for (const auto& [role, values] : settings) {
        std::string why;
        // A role the engine does not have is skipped silently. A service that refuses the values
        // is logged with its reason, and the remaining roles are still set.
        if (ConfigurableService* service = findServiceRole(engine, role); service && !service->configure(values, why))
            engine.log().error(fmt::format("viewer: the {} ads keep their length ({})", role, why));
    }
}

}  // namespace vm::viewer
