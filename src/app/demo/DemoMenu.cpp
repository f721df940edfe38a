/*
 * Menu, counter, walker and spawner behaviours that mostly log what they are asked to do, so a
 * run's log shows which bindings and references arrived. Each describe registers the field and
 * method names that content refers to, so those strings have to change together with the content.
 * Menu choices go to the preference store, and Play and BackToMenu switch scenes through the
 * engine. The spawner makes copies of a template, on a timer or a button press, and reports each
 * one to an optional counter.
 */
#include "app/demo/DemoMenu.h"

#include <fmt/format.h>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/prefs/PrefStore.h"

namespace vm::demo {

VM_REGISTER(DemoCounter)
void DemoCounter::describe(TypeBuilder<DemoCounter>& t) {
    t.field("label", &DemoCounter::label).field("count", &DemoCounter::count).method("Add", &DemoCounter::Add);
}

// Adds n to the running total and logs the new total, not the amount added: with count 2, Add(3)
// logs 5.
void DemoCounter::Add(int n) {
    count += n;
    logInfo(fmt::format("{}: {}", label, count));
}

VM_REGISTER(DemoMenu)
void DemoMenu::describe(TypeBuilder<DemoMenu>& t) {
    t.field("title", &DemoMenu::title)
        .field("playScene", &DemoMenu::playScene)
        .field("music", &DemoMenu::music)
        .field("logo", &DemoMenu::logo)
        .field("tint", &DemoMenu::tint)
        .field("settingsPanel", &DemoMenu::settingsPanel)
        .method("Play", &DemoMenu::Play)
        .method("SelectEnvironment", &DemoMenu::SelectEnvironment)
        .method("SetSound", &DemoMenu::SetSound)
        .method("SetVolume", &DemoMenu::SetVolume)
        .method("SetConsent", &DemoMenu::SetConsent)
        .method("Say", &DemoMenu::Say);
}

// Logs the assets the menu was given; a missing clip or logo is written as "none" instead of being
// dereferenced.
void DemoMenu::onFirstFrame() {
    logInfo(fmt::format("menu: {} (music {}, {:.1f} s; logo {})", title, music ? music->name : "none",
                        music ? music->length : 0.0, logo ? logo->name : "none"));
}

void DemoMenu::Play() {
    logInfo("menu: play " + playScene);
    engine().loadScene(playScene);
}

void DemoMenu::SelectEnvironment(int environment) {
    logInfo(fmt::format("menu: environment {}", environment));
    // The engine may have no preference store; the choice is then only logged.
    if (PrefStore* p = engine().prefs()) p->setInt("demoEnvironment", environment);
}

void DemoMenu::SetSound(bool on) {
    logInfo(fmt::format("menu: sound {}", on ? "on" : "off"));
    // The switch is stored as an integer, 1 for on and 0 for off.
    if (PrefStore* p = engine().prefs()) p->setInt("demoSound", on ? 1 : 0);
}

void DemoMenu::SetVolume(float volume) {
    logInfo(fmt::format("menu: volume {}", volume));
    if (PrefStore* p = engine().prefs()) p->setFloat("demoVolume", volume);
}

void DemoMenu::SetConsent(int agreed) {
    logInfo(fmt::format("menu: consent {}", agreed));
    if (PrefStore* p = engine().prefs()) p->setInt("demoConsent", agreed);
}

void DemoMenu::Say(std::string text) { logInfo("menu says: " + text); }

VM_REGISTER(DemoWalker)
void DemoWalker::describe(TypeBuilder<DemoWalker>& t) {
    t.field("speed", &DemoWalker::speed)
        .field("head", &DemoWalker::head)
        .field("leader", &DemoWalker::leader)
        .field("stepSound", &DemoWalker::stepSound);
}

void DemoWalker::onFirstFrame() {
    Vec3 p = node().position();
    // Tells whether head points into this walker's own hierarchy. A copy whose inner reference
    // still led to the template's head would log "no".
    bool ownHead = head && head->node().isChildOf(node());
    logInfo(fmt::format("walker '{}' at ({:.2f}, {:.2f}, {:.2f}), own head {}, step {}", name(), p.x, p.y, p.z,
                        ownHead ? "yes" : "no", stepSound ? stepSound->name : "none"));
}

void DemoWalker::onFrame() {
    // Speed is scaled by the frame's time: at speed 1 and a frame of 0.02 s the walker advances
    // 0.02 along its forward.
    Vec3 step = node().forward() * (speed * engine().deltaTime());
    // Axis input is added along world x and z, whatever way the walker faces, and speed does not
    // scale it.
    if (Input* in = engine().service<Input>()) step += Vec3{in->axis("Horizontal"), 0, in->axis("Vertical")} * engine().deltaTime();
    if (DemoWalker* l = leader.get()) step += (l->node().position() - node().position()).normalized() * 0.1f;
    node().translate(step);
}

VM_REGISTER(DemoSpawner)
void DemoSpawner::describe(TypeBuilder<DemoSpawner>& t) {
    t.field("characterTemplate", &DemoSpawner::characterTemplate)
        .field("spawnPoints", &DemoSpawner::spawnPoints)
        .field("markers", &DemoSpawner::markers)
        .field("counter", &DemoSpawner::counter)
        .field("maxCount", &DemoSpawner::maxCount).atLeast(0)
        .field("interval", &DemoSpawner::interval).positive()
        .field("spread", &DemoSpawner::spread)
        .field("facing", &DemoSpawner::facing)
        .field("fireButton", &DemoSpawner::fireButton)
        .field("menuScene", &DemoSpawner::menuScene)
        .method("Spawn", &DemoSpawner::Spawn)
        .method("SelectWeapon", &DemoSpawner::SelectWeapon)
        .method("SetTemplate", &DemoSpawner::SetTemplate)
        .method("BackToMenu", &DemoSpawner::BackToMenu);
}

void DemoSpawner::onFirstFrame() {
    // The repeat finds its method by name, so the string must match the one registered in
    // describe. With an interval of zero or less, copies come only from the button or a binding.
    if (interval > 0) callRepeating("Spawn", interval, interval);
}

void DemoSpawner::onFrame() {
    if (Input* in = engine().service<Input>(); in && in->buttonDown(fireButton)) Spawn();
}

// Makes one copy of the template, shared by the timer, the fire button and bindings. spawned_
// counts every copy made and never goes down, so removing a copy frees no place: with maxCount 6,
// the seventh call returns at once.
void DemoSpawner::Spawn() {
    SceneObject* t = characterTemplate.get();
    if (!t || spawned_ >= maxCount) return;
    Vec3 at{};
    // Fixed points win over markers. The index is valid only because range leaves out its upper
    // bound: three points give 0, 1 or 2. Without points or markers, or when the chosen marker is
    // gone, the base position stays at the origin.
    if (!spawnPoints.empty()) at = spawnPoints[size_t(engine().random().range(0, int(spawnPoints.size())))];
    else if (!markers.empty())
        if (SceneObject* m = markers[size_t(engine().random().range(0, int(markers.size())))].get()) at = m->node().position();
    // Shifts the base sideways only: spread.x acts on world x, spread.y on world z, and the height
    // is kept. Braces fix the order of the two random draws, which keeps seeded runs repeatable.
    at += Vec3{engine().random().range(-spread.x, spread.x), 0, engine().random().range(-spread.y, spread.y)};
    SceneObject& copy = engine().instantiate(*t, at, facing, &node());
    // Counted before naming, so the first copy's name ends in 1.
    ++spawned_;
    copy.setName(fmt::format("{} {}", t->name(), spawned_));
    logInfo(fmt::format("spawned '{}' at ({:.2f}, {:.2f}, {:.2f})", copy.name(), at.x, at.y, at.z));
    if (DemoCounter* c = counter.get()) c->Add(1);
}

void DemoSpawner::SelectWeapon(int weapon) { logInfo(fmt::format("weapon {}", weapon)); }

// Passing null is allowed and stops spawning, since Spawn returns when there is no template.
void DemoSpawner::SetTemplate(SceneObject* templ) {
    characterTemplate = templ;
    logInfo(fmt::format("template {}", templ ? templ->name() : "none"));
}

void DemoSpawner::BackToMenu() {
    logInfo("back to " + menuScene);
    engine().loadScene(menuScene);
}

}  // namespace vm::demo
