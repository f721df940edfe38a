#pragma once
// The start-up check of the analytics SDK: on its first frame it asks the SDK to check (and where it
// can, repair) the native components it needs, and records whether the SDK is ready. On success it
// keeps the SDK's default application object and has the crash reporter report uncaught exceptions
// as fatal; on failure it writes one error line. Nothing waits for it: analytics events are logged
// either way.
//
// A Singleton created from the stored template "GameService" when no scene holds one; a found
// instance is kept across scene loads. The SDK's continuation comes on a worker thread and is handed
// to the main thread before it writes anything.
#include "game/Singleton.h"
#include "platform/sdk/AnalyticsSdk.h"

namespace vm {

class GameServices : public Singleton<GameServices> {
    VM_BEHAVIOUR(GameServices, Singleton<GameServices>)

public:
    static SingletonAttribute singletonAttribute() { return {"GameService", true}; }

    /// The SDK's default application object; set when the dependency check succeeds.
    AnalyticsApp* firebaseApp = nullptr;

    /// The dependency check reported success (false before it has answered and after a failure).
    bool FirebaseReady() const { return firebaseReady; }

    void onFirstFrame() override;

private:
    void OnDependencyCheck(DependencyStatus status);
    bool firebaseReady = false;
};

}  // namespace vm
