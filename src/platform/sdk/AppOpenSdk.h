#pragma once
// The app-open ad SDK as the game sees it: initialisation, loading an app-open ad for a unit
// identifier, the loaded ad (whether it can be shown, showing it, destroying it, its full-screen,
// impression, click and paid events) and the application-state notifier.
//
// Threads: like the phone SDK, it calls back on its own worker thread (see SdkThreads): the
// initialisation's completion, the load callback, every event of an ad and every application-state
// change. Nothing of it arrives on the engine's main thread; the game hands each call over itself.
// Its operations may be called from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Engine.h"
#include "platform/sdk/SdkEvent.h"

namespace vm {

/// The application came to the front of the screen, or went behind other applications.
enum class AppState { Foreground, Background };
/// "Foreground" or "Background".
const char* appStateName(AppState state);

enum class ScreenOrientation { Portrait, Landscape };
const char* orientationName(ScreenOrientation orientation);

/// A failure the SDK reports: a code and a message.
struct AdError {
    int code = 0;
    std::string message;
};

/// What an impression earned: micro-units (millionths) of the currency, and its ISO 4217 code.
struct AdValue {
    std::int64_t valueMicros = 0;
    std::string currencyCode;
};

/// The targeting of a load; the game sends an empty one.
struct AdRequest {};

/// One loaded app-open ad. It is shown at most once; it expires some hours after its load.
class AppOpenAd {
public:
    virtual ~AppOpenAd() = default;
    /// The ad can still be shown (not shown before, not destroyed, not expired).
    virtual bool canShowAd() const = 0;
    /// Puts the ad on screen; `fullScreenContentOpened` or `fullScreenContentFailed` follows.
    virtual void show() = 0;
    /// Releases the ad; it raises no events afterwards.
    virtual void destroy() = 0;

    SdkEvent<> fullScreenContentClosed;
    SdkEvent<const AdError&> fullScreenContentFailed;
    SdkEvent<> fullScreenContentOpened;
    SdkEvent<> impressionRecorded;
    SdkEvent<> clicked;
    SdkEvent<const AdValue&> paid;
};

/// The load's outcome: the ad, or an error (never both).
using AppOpenLoadCallback = std::function<void(std::shared_ptr<AppOpenAd> ad, std::optional<AdError> error)>;

/// Raised by `load` when the request itself is refused: an identifier not of the form
/// "publisher/unit" (an account part, a slash, a unit number).
struct AppOpenRequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class AppOpenSdk : public Service {
public:
    /// Starts the SDK; `onComplete` follows once (on the SDK's thread). A second call completes too.
    virtual void initialize(std::function<void()> onComplete) = 0;
    /// Loads one app-open ad for the unit identifier. Throws AppOpenRequestError for a request it
    /// refuses outright; otherwise `callback` follows once.
    virtual void load(std::string_view adUnitId, const AdRequest& request, ScreenOrientation orientation,
                      AppOpenLoadCallback callback) = 0;
    /// The screen's current orientation.
    virtual ScreenOrientation screenOrientation() const = 0;

    /// The application-state notifier: every change between foreground and background.
    SdkEvent<AppState> appStateChanged;
};

}  // namespace vm
