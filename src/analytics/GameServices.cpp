/*
 * Turns the answer of one asynchronous dependency check into the firebaseReady flag; without an
 * analytics service no check starts and the flag keeps its initial false.
 */
#include "analytics/GameServices.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/sdk/SdkThreads.h"

namespace vm {

VM_REGISTER(GameServices)
void GameServices::describe(TypeBuilder<GameServices>& t) { t.state("firebaseReady", &GameServices::firebaseReady); }

void GameServices::onFirstFrame() {
    AnalyticsSdk* sdk = engine().service<AnalyticsSdk>();
    if (!sdk) return;
    // The answer can come after this object is destroyed; the Ref is then empty and the callback
    // does nothing.
    Ref<GameServices> self(this);
    sdk->checkAndFixDependenciesAsync(onMainThread<DependencyStatus>(engine(), [self](DependencyStatus status) {
        if (GameServices* g = self.get()) g->OnDependencyCheck(status);
    }));
}

void GameServices::OnDependencyCheck(DependencyStatus status) {
    AnalyticsSdk* sdk = engine().service<AnalyticsSdk>();
    // The service is needed below, so its absence counts as a failure whatever the status says.
    if (status != DependencyStatus::Available || !sdk) {
        firebaseReady = false;
        logError(std::string("Could not resolve all analytics SDK dependencies: ") + dependencyStatusName(status));
        return;
    }
    firebaseApp = sdk->defaultInstance();
    firebaseReady = true;
    sdk->crashReporter().setReportUncaughtExceptionsAsFatal(true);
}

}  // namespace vm
