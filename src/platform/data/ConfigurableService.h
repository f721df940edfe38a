#pragma once
// Services that a session script configures by role, e.g. `{"sdk": {"mediation": {"fill": 0.5}}}`.
// An SDK simulator implements ConfigurableService next to its SDK interface and registers itself:
//
//   class MediationSimulator : public MediationSdk, public ConfigurableService { ... };
//   addServiceRole(engine, *simulator);   // right after engine.addService(...)
//
// The script checker asks the same directory, so an unknown role is bad input before anything runs.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Engine.h"

namespace vm {

class ConfigurableService {
public:
    virtual ~ConfigurableService() = default;
    /// The name scripts use for this service ("mediation", "appOpen", "consent", "audioAds",
    /// "analytics", "attribution", ...).
    virtual std::string_view role() const = 0;
    /// Applies `settings` (a JSON object from the script). False with a one-line reason in `why` when
    /// a key is unknown or a value does not fit; nothing is changed then.
    virtual bool configure(const nlohmann::json& settings, std::string& why) = 0;
};

/// The engine's directory of configurable services, by role.
class ServiceRoles : public Service {
public:
    /// Registers `service` under its role; a second service with the same role replaces the first.
    void add(ConfigurableService& service) { roles_[std::string(service.role())] = &service; }
    ConfigurableService* find(std::string_view role) const {
        auto it = roles_.find(role);
        return it == roles_.end() ? nullptr : it->second;
    }
    /// Every role, sorted.
    std::vector<std::string> roles() const {
        std::vector<std::string> out;
        for (auto& [name, s] : roles_) out.push_back(name);
        return out;
    }

private:
    std::map<std::string, ConfigurableService*, std::less<>> roles_;
};

/// Registers `service` in the engine's role directory (adding the directory on first use).
inline void addServiceRole(Engine& engine, ConfigurableService& service) {
    ServiceRoles* roles = engine.service<ServiceRoles>();
    if (!roles) roles = engine.addService(std::make_unique<ServiceRoles>());
    roles->add(service);
}

/// The service registered for `role`, or null.
inline ConfigurableService* findServiceRole(const Engine& engine, std::string_view role) {
    ServiceRoles* roles = engine.service<ServiceRoles>();
    return roles ? roles->find(role) : nullptr;
}

}  // namespace vm
