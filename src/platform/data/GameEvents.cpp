/*
 * Turns gameplay reports into JSON lines and running totals. Each handler starts a line with
 * open(), appends its fields and hands it to write(), which closes it and passes it to the output
 * files. Characters are resolved through who(), which gives each a lasting number, and onDamage()
 * remembers the last hit on a victim so that onDied() can name the killer. finish() closes the
 * level and counts survivors; the summary's factions section calls it before reading the totals.
 */
#include "platform/data/GameEvents.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/core/SceneObject.h"
#include "platform/data/OutputFiles.h"
#include "platform/data/RunSummary.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/sdk/JsonText.h"

namespace vm {

namespace {
constexpr int kPlayerFaction = 0;
constexpr int kNoFaction = -1;
}  // namespace

// A second call returns the existing record, so the summary sections are not added twice. Both
// section callbacks keep a reference to the record and need it alive when the summary is built.
GameEvents& GameEvents::install(Engine& engine) {
    if (GameEvents* g = of(engine)) return *g;
    GameEvents& g = *engine.addService(std::make_unique<GameEvents>(engine));
    if (OutputFiles* files = engine.service<OutputFiles>()) files->createFile(kFile);
    RunSummary& summary = runSummary(engine);
    summary.addSection("factions", [&g](nlohmann::ordered_json& s) {
        // Survivors are counted only in finish(), so it must run before the loop. It may also
        // write a last levelEnd line, so building the summary can still add to the event file.
        g.finish();
        for (const auto& [faction, f] : g.factions()) {
            nlohmann::ordered_json one = nlohmann::ordered_json::object();
            one["spawned"] = f.spawned;
            one["deaths"] = f.deaths;
            one["survivors"] = f.survivors;
            one["damage"] = f.damage;
            one["damageTaken"] = f.damageTaken;
            s[faction == kPlayerFaction ? std::string("player") : std::to_string(faction)] = std::move(one);
        }
    });
    summary.addSection("weapons", [&g](nlohmann::ordered_json& s) {
        for (const auto& [label, w] : g.weapons())
            s[label] = {{"shots", w.shots}, {"hits", w.hits}, {"kills", w.kills}, {"damage", w.damage}};
    });
    return g;
}

GameEvents::GameEvents(Engine& engine) : engine_(engine) {}

// A gun named "Gun" under the NPC "Raider" becomes "Raider/Gun", which keeps the guns of different
// NPCs apart in the totals. An NpcGun with no NpcAgent above it falls back to its own name.
std::string GameEvents::weaponLabel(const SceneObject& weapon) {
    if (weapon.get<NpcGun>())
        if (const NpcAgent* npc = weapon.getInParent<NpcAgent>(true)) return npc->object().name() + "/" + weapon.name();
    return weapon.name();
}

// An NPC is looked for before the player, so an object below both belongs to the NPC. Without
// either, the object stands for itself with faction -1, which the faction totals leave out.
const SceneObject& GameEvents::characterOf(const SceneObject& object, int* faction) {
    if (const NpcAgent* npc = object.getInParent<NpcAgent>(true)) {
        if (faction) *faction = npc->faction();
        return npc->object();
    }
    if (const PlayerController* pc = object.getInParent<PlayerController>(true)) {
        if (faction) *faction = kPlayerFaction;
        return pc->object();
    }
    if (faction) *faction = kNoFaction;
    return object;
}

GameEvents::Who GameEvents::who(const SceneObject& object) {
    int faction = kNoFaction;
    const SceneObject* character = &characterOf(object, &faction);
    auto it = ids_.find(character->life());
    // Name and faction are fixed at the first mention; a later change to either does not show in
    // the record.
    if (it != ids_.end()) return it->second;
    // Faction 0 takes id 0 without using up a number, so if the player is mentioned between two
    // NPCs, they still get 1 and 2.
    Who w{faction == kPlayerFaction ? 0 : nextId_++, character->name(), faction};
    ids_.emplace(character->life(), w);
    held_.emplace_back(const_cast<SceneObject*>(character));
    return w;
}

// Leaves the object unclosed so that fields can be appended; write() adds the closing brace.
std::string GameEvents::open(std::string_view event) const {
    std::string out = "{\"time\": ";
    json_text::appendSeconds(out, engine_.gameTime());
    out += ", \"real\": ";
    json_text::appendSeconds(out, engine_.realTime());
    out += ", \"event\": ";
    json_text::appendString(out, event);
    return out;
}

void GameEvents::write(std::string& line) {
    line += '}';
    // Counted even when the engine has no output files, so lines() can be above zero with nothing
    // written.
    ++lines_;
    if (OutputFiles* files = engine_.service<OutputFiles>()) files->appendLine(kFile, line);
}

void GameEvents::appendWho(std::string& out, std::string_view key, const Who& w) {
    out += ", \"";
    out += key;
    out += "\": {\"id\": ";
    out += std::to_string(w.id);
    out += ", \"name\": ";
    json_text::appendString(out, w.name);
    out += ", \"faction\": ";
    out += std::to_string(w.faction);
    out += '}';
}

namespace {
// Starts with a comma, so it only fits after open() or another field. The key goes in unescaped
// and must be plain text, while the value is escaped.
void appendField(std::string& out, std::string_view key, std::string_view value) {
    out += ", \"";
    out += key;
    out += "\": ";
    json_text::appendString(out, value);
}
void appendField(std::string& out, std::string_view key, int value) {
    out += ", \"";
    out += key;
    out += "\": ";
    out += std::to_string(value);
}
// Has its own name because a fraction passed to appendField() would convert to int: 12.5 would be
// written as 12.
void appendNumber(std::string& out, std::string_view key, double value) {
    out += ", \"";
    out += key;
    out += "\": ";
    json_text::appendDouble(out, value);
}
}  // namespace

void GameEvents::onSpawned(const SceneObject& copy, std::string_view by) {
    const NpcAgent* npc = copy.get<NpcAgent>();
    // The agent may sit on a child of the copy. The line then names the agent's object as "who",
    // while "template" keeps the name of the copy itself.
    if (!npc) npc = copy.getInChild<NpcAgent>(true);
    const Who w = who(npc ? npc->object() : copy);
    if (w.faction >= 0) ++factions_[w.faction].spawned;
    std::string line = open("spawn");
    appendWho(line, "who", w);
    appendField(line, "template", copy.name());
    appendField(line, "by", by);
    write(line);
}

// Does not add to the spawned count, so the totals need not balance: 5 spawned, 2 deaths and one
// revive can leave 4 survivors.
void GameEvents::onRevived(const SceneObject& copy) {
    const NpcAgent* npc = copy.get<NpcAgent>();
    if (!npc) npc = copy.getInChild<NpcAgent>(true);
    std::string line = open("revive");
    appendWho(line, "who", who(npc ? npc->object() : copy));
    appendField(line, "template", copy.name());
    write(line);
}

void GameEvents::onShot(const SceneObject& weapon) { ++weapons_[weaponLabel(weapon)].shots; }

void GameEvents::onDamage(const SceneObject* attacker, const SceneObject& victim, const SceneObject* weapon, float amount) {
    // The victim is resolved before the attacker, so when both are new the victim gets the lower
    // number, although the attacker comes first in the line.
    const Who v = who(victim);
    LastHit hit;
    if (attacker) {
        hit.attacker = who(*attacker);
        hit.hasAttacker = true;
    }
    if (weapon) hit.weapon = weaponLabel(*weapon);
    if (hit.hasAttacker && hit.attacker.faction >= 0) factions_[hit.attacker.faction].damage += amount;
    if (v.faction >= 0) factions_[v.faction].damageTaken += amount;
    if (!hit.weapon.empty()) {
        Weapon& w = weapons_[hit.weapon];
        // Hits count damage reports, not shots, so a shot that hurts two characters adds 2 here
        // and 1 to the shots.
        ++w.hits;
        w.damage += amount;
    }
    std::string line = open("damage");
    if (hit.hasAttacker) appendWho(line, "attacker", hit.attacker);
    else line += ", \"attacker\": null";
    appendWho(line, "victim", v);
    if (!hit.weapon.empty()) appendField(line, "weapon", hit.weapon);
    else line += ", \"weapon\": null";
    appendNumber(line, "amount", double(amount));
    write(line);
    // Replaces any earlier hit, even when this one has no attacker: a hit from a Mutant followed
    // by one from nobody leaves the killer null. It is moved last because the line above still
    // needs it.
    lastHit_[characterOf(victim).life()] = std::move(hit);
}

void GameEvents::onDied(const SceneObject& victim) {
    const Who v = who(victim);
    const SceneObject* character = &characterOf(victim);
    LastHit hit;
    if (auto it = lastHit_.find(character->life()); it != lastHit_.end()) {
        // Taken out and erased, so this hit cannot be credited again for a later death of the same
        // character. The move must come before the erase, which destroys the entry.
        hit = std::move(it->second);
        lastHit_.erase(it);
    }
    if (v.faction >= 0) ++factions_[v.faction].deaths;
    if (!hit.weapon.empty()) ++weapons_[hit.weapon].kills;
    std::string line = open("death");
    appendWho(line, "victim", v);
    if (hit.hasAttacker) appendWho(line, "killer", hit.attacker);
    else line += ", \"killer\": null";
    if (!hit.weapon.empty()) appendField(line, "weapon", hit.weapon);
    else line += ", \"weapon\": null";
    write(line);

    // Runs after the death line is written, so "won" always follows the death that caused it.
    // Bosses that no longer exist give null and are skipped, and the break keeps nested marked
    // bosses from winning twice for one death.
    for (const Ref<SceneObject>& b : bosses_) {
        const SceneObject* boss = b.get();
        if (boss && (boss == character || character->node().isChildOf(boss->node()))) {
            onBoss("won");
            break;
        }
    }
}

void GameEvents::onScaled(const SceneObject& character, float from, float to) {
    std::string line = open("scale");
    appendWho(line, "who", who(character));
    appendNumber(line, "from", double(from));
    appendNumber(line, "to", double(to));
    write(line);
}

void GameEvents::onPickup(std::string_view item, int weapon) {
    std::string line = open("pickup");
    appendField(line, "item", item);
    appendField(line, "weapon", weapon);
    write(line);
}

void GameEvents::onWeaponChanged(int from, int to, std::string_view name) {
    std::string line = open("weaponChange");
    appendField(line, "from", from);
    appendField(line, "to", to);
    appendField(line, "name", name);
    write(line);
}

void GameEvents::onPurchase(std::string_view what, int before, int after) {
    std::string line = open("purchase");
    appendField(line, "item", what);
    appendField(line, "coinsBefore", before);
    appendField(line, "coinsAfter", after);
    write(line);
}

void GameEvents::onUnlock(std::string_view what, std::string_view how, int before, int after) {
    std::string line = open("unlock");
    appendField(line, "item", what);
    appendField(line, "by", how);
    appendField(line, "coinsBefore", before);
    appendField(line, "coinsAfter", after);
    write(line);
}

void GameEvents::onCoins(int before, int after, std::string_view why) {
    std::string line = open("coins");
    appendField(line, "before", before);
    appendField(line, "after", after);
    // Negative when coins are spent: 500 before and 380 after gives -120.
    appendField(line, "change", after - before);
    appendField(line, "why", why);
    write(line);
}

void GameEvents::onBoss(std::string_view what) {
    std::string line = open("boss");
    appendField(line, "what", what);
    write(line);
}

void GameEvents::onMarkBoss(const SceneObject& boss) {
    // Marking the same object again changes nothing.
    for (const Ref<SceneObject>& b : bosses_)
        if (b.get() == &boss) return;
    bosses_.emplace_back(const_cast<SceneObject*>(&boss));
}

// The portal() helper passes the current level_ as "from". That is -1 before the first level, and
// still the last environment after a level has ended, since onLevelEnd() does not reset it.
void GameEvents::onPortal(int from, int to) {
    std::string line = open("portal");
    appendField(line, "from", from);
    appendField(line, "to", to);
    write(line);
}

void GameEvents::onLevelStart(int environment) {
    // The open level has to be closed before level_ changes, because onLevelEnd() writes the old
    // environment from it.
    if (levelOpen_) onLevelEnd("restarted");
    levelOpen_ = true;
    level_ = environment;
    std::string line = open("levelStart");
    appendField(line, "scene", engine_.activeScene().name());
    appendField(line, "environment", environment);
    write(line);
}

void GameEvents::onLevelEnd(std::string_view how) {
    // Only the first end of a level counts: after "failed", the scene's unloading reports "left"
    // and writes nothing.
    if (!levelOpen_) return;
    levelOpen_ = false;
    std::string line = open("levelEnd");
    appendField(line, "scene", engine_.activeScene().name());
    appendField(line, "environment", level_);
    appendField(line, "how", how);
    write(line);
}

void GameEvents::onAd(std::string_view event, std::string_view format, std::string_view placement) {
    std::string line = open(event);
    appendField(line, "format", format);
    appendField(line, "placement", placement);
    write(line);
}

void GameEvents::onSceneUnloading(const Scene& /*scene*/) { onLevelEnd("left"); }

// Works once; later calls return at once, so survivors stay as first counted even if the game goes
// on.
void GameEvents::finish() {
    if (finished_) return;
    finished_ = true;
    onLevelEnd("runEnded");
    for (auto& [faction, f] : factions_) f.survivors = 0;
    for (const NpcAgent* npc : engine_.findAll<NpcAgent>())
        if (npc->enabled() && npc->faction() >= 1) ++factions_[npc->faction()].survivors;
    for (const PlayerController* pc : engine_.findAll<PlayerController>())
        if (!pc->dead) ++factions_[kPlayerFaction].survivors;
    // Indexing a map creates the missing entry with zero counts and leaves existing ones as they
    // are.
    for (int f = 0; f <= 3; ++f) factions_[f];  // the player and every NPC faction are listed, also when empty
}

}  // namespace vm
