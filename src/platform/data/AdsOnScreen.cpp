/*
 * Gathers what the registered ad displays show and passes a player's close request to them. The
 * listing functions and closeAdOnScreen look up the engine's AdDisplays and walk it in
 * registration order; without that directory the lists are empty and a close fails with a reason.
 * adKindWords supplies the wording for the log line and that reason.
 */
#include "platform/data/AdsOnScreen.h"

#include <fmt/format.h>

namespace vm {

std::vector<ShownAd> adsOnScreen(const Engine& engine) {
    std::vector<ShownAd> out;
    if (const AdDisplays* d = engine.service<AdDisplays>())
        for (const AdDisplay* display : d->all()) {
            std::vector<ShownAd> shown = display->shownAds();
            out.insert(out.end(), shown.begin(), shown.end());
        }
    return out;
}

std::vector<ShownBanner> bannersOnScreen(const Engine& engine) {
    std::vector<ShownBanner> out;
    if (const AdDisplays* d = engine.service<AdDisplays>())
        for (const AdDisplay* display : d->all())
            if (auto b = display->shownBanner()) out.push_back(*b);
    return out;
}

bool closeAdOnScreen(Engine& engine, std::string_view kind, std::string& why) {
    why.clear();
    if (AdDisplays* d = engine.service<AdDisplays>())
        for (AdDisplay* display : d->all()) {
            std::string placement;
            // Looked up before closeAd, while the ad is still listed; if a display shows several
            // of this kind, the last one's placement is logged.
            for (const ShownAd& a : display->shownAds())
                if (a.kind == kind) placement = a.placement;
            if (display->closeAd(kind, why)) {
                engine.log().info(placement.empty() ? fmt::format("player closes the {}", adKindWords(kind))
                                                    : fmt::format("player closes the {} of '{}'", adKindWords(kind), placement));
                return true;
            }
            // A reason means this display shows the ad but cannot close it, so the search ends; an
            // empty one lets the next display try.
            if (!why.empty()) return false;
        }
    why = fmt::format("no {} is on screen", adKindWords(kind));
    return false;
}

std::string adKindWords(std::string_view kind) {
    if (kind == "interstitial") return "interstitial";
    if (kind == "rewardedVideo") return "rewarded video";
    if (kind == "appOpen") return "app-open ad";
    if (kind == "audioAd") return "audio ad";
    if (kind == "rewardedAudioAd") return "rewarded audio ad";
    return std::string(kind);
}

}  // namespace vm
