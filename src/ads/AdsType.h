#pragma once

namespace vm {

/// The kind of advertisement.
enum class AdsType : int {
    NO_AD = 0,
    INTERSTITIAL = 1,
    VIDEO_REWARD = 2,
    BANNER = 3,
};

}  // namespace vm
