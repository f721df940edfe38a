#pragma once
// The launch scene's behaviour: fills the loading bar over `timeLoading` seconds, then loads the
// scene that follows the active one in the build order. On its first frame it also initialises the
// ad facade, so ads start loading while the bar fills.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Image;

class SplashScene : public Behaviour {
    VM_BEHAVIOUR(SplashScene, Behaviour)

public:
    /// The bar whose fill amount grows to 1.
    Ref<Image> imgLoading;
    /// Seconds (game time) the fill takes.
    float timeLoading = 5.f;

    /// Starts the linear fill tween (its end calls loadNextScene), then initialises the ad facade.
    void onFirstFrame() override;
    /// Loads, asynchronously, the scene whose build index follows the active scene's.
    void loadNextScene();
};

}  // namespace vm
