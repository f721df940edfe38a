#pragma once
// What the ad SDKs show on the phone's screen, for whoever draws the screen (the desktop viewer) and
// for the session script's closeAd step. An SDK simulator that shows ads implements AdDisplay next
// to its SDK interface and registers itself:
//
//   class MediationSimulator : public MediationSdk, public ConfigurableService, public AdDisplay { ... };
//   addAdDisplay(engine, *simulator);
//
// Closing an ad is the player's own act, as the close button of the SDK's ad screen: the viewer's
// click on an ad's close and a script's closeAd step take the same path (closeAdOnScreen), so a
// session gives the same outputs either way. Reading what is shown changes nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Engine.h"

namespace vm {

/// A full-screen ad on the screen. Times are the engine's real (unscaled) seconds.
struct ShownAd {
    /// "interstitial", "rewardedVideo", "appOpen", "audioAd" or "rewardedAudioAd".
    std::string kind;
    std::string placement;  // empty where the SDK has none
    double shownAt = 0.0;
    /// When it goes away by itself (the video's end, or where the player closes it early).
    double endsAt = 0.0;
    /// A rewarded ad: when the reward is earned (none when this showing gives none).
    std::optional<double> rewardAt;
    bool rewarded = false;
    /// Whether the player may close it (its screen has a close button).
    bool closable = false;
};

/// A banner on the screen.
struct ShownBanner {
    bool top = true;         // else at the bottom
    bool rectangle = false;  // a 300 x 250 rectangle, else a full-width strip
};

class AdDisplay {
public:
    virtual ~AdDisplay() = default;
    /// The full-screen ads shown now, oldest first.
    virtual std::vector<ShownAd> shownAds() const = 0;
    /// The banner shown now, if any.
    virtual std::optional<ShownBanner> shownBanner() const { return std::nullopt; }
    /// Closes the shown ad of `kind` as its close button does: true when this display shows one and
    /// closed it; false with `why` when it shows one it cannot close, or none (then `why` stays empty).
    virtual bool closeAd(std::string_view kind, std::string& why) = 0;
};

/// The engine's directory of ad displays.
class AdDisplays : public Service {
public:
    void add(AdDisplay& display) { displays_.push_back(&display); }
    const std::vector<AdDisplay*>& all() const { return displays_; }

private:
    std::vector<AdDisplay*> displays_;
};

inline void addAdDisplay(Engine& engine, AdDisplay& display) {
    AdDisplays* d = engine.service<AdDisplays>();
    if (!d) d = engine.addService(std::make_unique<AdDisplays>());
    d->add(display);
}

/// The kinds of full-screen ad a closeAd step may name.
inline constexpr std::string_view kClosableAdKinds[] = {"interstitial", "rewardedVideo", "appOpen"};

/// Every full-screen ad shown now, across the displays.
std::vector<ShownAd> adsOnScreen(const Engine& engine);
/// The banners shown now.
std::vector<ShownBanner> bannersOnScreen(const Engine& engine);
/// Closes the shown ad of `kind` and logs it ("player closes the rewarded video of 'ShopGun'"); false
/// with `why` ("no rewarded video is on screen") otherwise.
bool closeAdOnScreen(Engine& engine, std::string_view kind, std::string& why);
/// What a player calls an ad of `kind`: "rewarded video", "app-open ad", ...
std::string adKindWords(std::string_view kind);

}  // namespace vm
