/*
 * Creates the analytics and ad facades from their templates, each only if no instance is alive.
 */
#include "game/FacadeStarter.h"

#include "ads/AdManager.h"
#include "analytics/FireBaseManager.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(FacadeStarter)
void FacadeStarter::describe(TypeBuilder<FacadeStarter>& t) {
    t.field("adManagerTemplate", &FacadeStarter::adManagerTemplate)
        .field("analyticsTemplate", &FacadeStarter::analyticsTemplate);
}

void FacadeStarter::onCreated() {
    if (!FireBaseManager::Instance && analyticsTemplate) engine().instantiate(*analyticsTemplate);
    if (!AdManager::Instance && adManagerTemplate) {
        SceneObject& copy = engine().instantiate(*adManagerTemplate);
        // Init runs only if the new copy has itself become the Instance; a copy that did not take
        // that place is left uninitialised.
        if (AdManager* facade = copy.get<AdManager>(); facade && AdManager::Instance.get() == facade) facade->Init();
    }
}

}  // namespace vm
