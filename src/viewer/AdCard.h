#pragma once
// The ads the SDKs show, as a phone shows them over the game: while a full-screen ad is on the
// screen (an interstitial, a rewarded video, an app-open ad, an audio ad) a card covers the whole
// window with what it is, its placement, the seconds left, when the reward comes, and a close button
// where the ad has one; a shown banner is a strip (or a rectangle) at its place.
//
// The card only reads what the simulators show. A click on its close button closes the ad through
// closeAdOnScreen, the path of a script's closeAd step; every other click on the card is the ad's
// and reaches nothing under it.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/data/AdsOnScreen.h"

struct ImDrawList;

namespace vm::viewer {

class ScreenType;

class AdCard {
public:
    /// Reads what is shown now, for a window of `width` x `height` pixels.
    void layout(const Engine& engine, int width, int height);
    /// Whether a full-screen ad covers the game.
    bool covering() const { return ad_.has_value(); }
    const std::optional<ShownAd>& ad() const { return ad_; }
    const std::vector<ShownBanner>& banners() const { return banners_; }

    struct Box {
        float left = 0, top = 0, right = 0, bottom = 0;
        bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    };
    /// The close button, where the shown ad has one.
    std::optional<Box> closeButton() const;
    /// Where a banner lies on the screen.
    Box bannerBox(const ShownBanner& banner) const;

    /// The words of the card, top to bottom: what it is, its placement, the time left, the reward.
    std::vector<std::string> lines() const;

    void draw(ImDrawList& list, const ScreenType& type) const;

    // ---- the mouse (window pixels) ----
    /// The button goes down: true when the card took it (it covers everything under it).
    bool press(float x, float y);
    /// The button comes up: a press and release on the close button closes the ad. True when the
    /// card took the click.
    bool release(Engine& engine, float x, float y);

private:
    std::optional<ShownAd> ad_;
    std::vector<ShownBanner> banners_;
    double now_ = 0.0;
    float width_ = 0, height_ = 0;
    bool pressedClose_ = false, pressed_ = false;
};

/// In play by hand, ads that a person can sit through: rewarded videos, interstitials, app-open and
/// audio ads last `seconds` (set through the simulators' own settings, as a script's sdk step does).
void shortenAdsForPlay(Engine& engine, double seconds);

}  // namespace vm::viewer
