#pragma once
// Every placement string the game passes to the ad facade. Callers use these constants; a control
// of a scene that passes its own placement (AdOnDialogue) takes one of the strings listed here.
#include <array>
#include <string_view>

#include "ads/AdsType.h"

namespace vm::Placements {

// Rewarded videos.
inline constexpr const char* ChangePortal = "rv_on_teleportal";
inline constexpr const char* StaminaFill = "stamina_fill_video";
inline constexpr const char* GunPick = "on_gun_pick";
inline constexpr const char* HourglassFreeze = "hourglass_freeze";
inline constexpr const char* BuyGun = "buy_gun_on_rv";
/// Both the character unlock and the gift-box character.
inline constexpr const char* CharacterUnlock = "on_character_unlock";
inline constexpr const char* AirDropGift = "air_drop_gift";
inline constexpr const char* MoreGrenades = "get_more_grenades";
inline constexpr const char* EnvironmentUnlock = "on_env_unlock";
/// The ad test screen's rewarded button.
inline constexpr const char* TestRewarded = "Click Show Rewarded";

// Interstitials.
/// Closing the premium gun panel or the air-drop gift popup with its ad button.
inline constexpr const char* InGameAd = "in_game_ad";
inline constexpr const char* EnvironmentSelection = "env_selection";
/// The ad test screen's interstitial button.
inline constexpr const char* TestInterstitial = "Click Show Interstitial";

struct Entry {
    std::string_view name;
    AdsType kind;  // VIDEO_REWARD or INTERSTITIAL
};

/// The whole table, for content checks.
inline constexpr std::array<Entry, 13> All{{
    {ChangePortal, AdsType::VIDEO_REWARD},
    {StaminaFill, AdsType::VIDEO_REWARD},
    {GunPick, AdsType::VIDEO_REWARD},
    {HourglassFreeze, AdsType::VIDEO_REWARD},
    {BuyGun, AdsType::VIDEO_REWARD},
    {CharacterUnlock, AdsType::VIDEO_REWARD},
    {AirDropGift, AdsType::VIDEO_REWARD},
    {MoreGrenades, AdsType::VIDEO_REWARD},
    {EnvironmentUnlock, AdsType::VIDEO_REWARD},
    {TestRewarded, AdsType::VIDEO_REWARD},
    {InGameAd, AdsType::INTERSTITIAL},
    {EnvironmentSelection, AdsType::INTERSTITIAL},
    {TestInterstitial, AdsType::INTERSTITIAL},
}};

/// True when `name` is a placement of the table with the given kind.
constexpr bool isKnown(std::string_view name, AdsType kind) {
    for (const Entry& e : All)
        if (e.name == name && e.kind == kind) return true;
    return false;
}

}  // namespace vm::Placements
