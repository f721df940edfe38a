#pragma once
// The boss challenge. Fifteen seconds of game time after the behaviour is enabled (and after each
// refusal) play pauses and a countdown panel shows `delayCount`, then two less, one second of real
// time each (5, 4, 3); then the boss layout replaces the normal one, the boss and its props appear,
// and 5 s of real time later the gameplay screen's challenge dialogue asks, still paused.
//
// Accepting (no video is asked for) clears the spawned characters, starts the challenge timer
// (BossStayTimer on `bossTimer`) and resumes play. Refusing hides the boss, restores the normal
// layout and the control mode the player was in (in the car, or on foot where he stands), resumes
// play and offers the challenge again later. During the challenge the elixir slider fills by itself, 0.00625 a
// rendered frame up to 10, also while paused, and each ally summoned at the spawn points in turn
// costs 3.
//
// Every countdown starts from the configured `delayCount`.
//
// The challenge is won when every character of the boss shown (the damage receivers under the
// active `boss` objects when the challenge was accepted) has died before the timer ran out: the
// timer stops, the boss and the boss layout go, the normal layout and the control mode the player
// was in come back, the gameplay screen's win dialogue opens with play paused, and the level-complete
// event is reported with the environment's mode. It is lost when the timer runs out (BossStayTimer).
// `isBossActive` is cleared whenever a challenge ends: won, lost, refused, or its scene left.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class DamageReceiver;
class SceneObject;
class Slider;
class Text;

class BossFightController : public Behaviour {
    VM_BEHAVIOUR(BossFightController, Behaviour)

public:
    static constexpr double kWaitSeconds = 15.0;
    static constexpr double kCountdownStepSeconds = 1.0;
    static constexpr int kCountdownSteps = 3;
    static constexpr double kDialogueDelaySeconds = 5.0;
    static constexpr float kElixirMax = 10.f;
    static constexpr float kElixirPerFrame = 0.00625f;
    static constexpr float kAllyCost = 3.f;
    static constexpr float kAllyShootRange = 20.f;
    static constexpr float kAllyHitPoints = 50.f;
    static constexpr float kAllyBodyStayTime = 2.f;
    static constexpr float kAllyExtraScale = 3.f;
    /// The level number the boss challenge reports when won.
    static constexpr int kBossLevel = 1;

    /// Ally energy: fills by itself up to 10; each ally costs 3.
    Ref<Slider> elixerSlider;
    /// The normal gameplay UI, hidden while the boss layout is on.
    std::vector<Ref<SceneObject>> uiToHide;
    /// The boss layout (ally buttons, elixir bar), shown while it is on.
    std::vector<Ref<SceneObject>> bossUiToActive;
    /// Parts of the player rig that the normal layout shows.
    std::vector<Ref<SceneObject>> fpsPlayerComponentToHide;
    /// The boss and its props, inactive until the boss is shown.
    std::vector<Ref<SceneObject>> boss;
    /// Ally spawn points, used in turn.
    std::vector<Ref<SceneObject>> playerSpawningPaositios;
    /// The countdown digits; the text's parent object is the countdown panel.
    Ref<Text> bossLoadingCounter;
    /// The countdown's current value, counted down in place during a countdown.
    int delayCount = 5;
    /// Carries the BossStayTimer; active only during an accepted challenge.
    Ref<SceneObject> bossTimer;

private:
    /// Index of the next spawn point.
    int randomPos = 0;
    /// The configured countdown start, taken when the behaviour is created.
    int countdownStart = 5;
    std::vector<Ref<SceneObject>> summoned;
    /// An accepted challenge is under way (from the accept until it is won or lost).
    bool challengeOn = false;
    /// The boss's characters, taken at the accept: the challenge is won when all of them are dead.
    std::vector<Ref<DamageReceiver>> bossLives;

public:
    void onCreated() override;
    void onEnabled() override;
    void onDisabled() override;
    void onFrame() override;

    /// Bound to the dialogue's accept button: accepts at once, without a video.
    void playVideoForBossChallenge();
    /// Bound to the dialogue's refuse button.
    void NotAcceptBoss();
    /// Bound to the ally buttons, each passing the character template it summons.
    void SpawnAllies(SceneObject* player);
    /// Switches between the normal layout (false) and the boss layout (true).
    void ActiveBossUI(bool val);

    /// Ends an accepted challenge as won (the boss died): see the class comment. Nothing when no
    /// challenge is under way.
    void WinBossChallenge();

    int nextSpawnPoint() const { return randomPos; }
    bool challengeUnderWay() const { return challengeOn; }
    /// The allies summoned so far (the session map marks them).
    const std::vector<Ref<SceneObject>>& summonedAllies() const { return summoned; }

private:
    Routine ShowBoss();
    Routine ShowBossPermissionDialogue();
    void AcceptBossChallenge(int a);
    void showCount();
    bool bossDefeated() const;
    void restoreControls();
    void stopTimer();
    void startShowBoss();
    SceneObject* countdownPanel() const;
    static void setActive(const std::vector<Ref<SceneObject>>& objects, bool on);
};

}  // namespace vm
