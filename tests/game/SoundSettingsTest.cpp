// Sound settings: the sound manager's start (the "Sound" key and the master volume), the settings
// panel's switch ("soundsPref"), and the player's stored choice applied again at the next launch
// and when the gun shop opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "frontend/FrontEndWorld.h"
#include "frontend/WeaponSpecs.h"
#include "frontend/_GunSelection.h"
#include "game/GameController.h"
#include "game/GameSetting.h"

namespace vm {
namespace {

using testing::FrontEndWorld;

/// The settings panel: the switch on its own object, its two buttons.
struct SettingsPanel {
    GameSetting* setting = nullptr;
    SceneObject* on = nullptr;
    SceneObject* off = nullptr;
    // Wires both buttons before the caller's first tick, so the switch has them when it starts.
    // They are separate objects, so hiding one leaves the switch and the other button alone.
    explicit SettingsPanel(Engine& e) {
        setting = e.create("Settings").add<GameSetting>();
        on = &e.create("SoundOn");
        off = &e.create("SoundOff");
        setting->soundOnButton = on;
        setting->soundsOffButton = off;
    }
};

TEST(SoundSettings, FirstLaunchWritesBothKeysOneAndPlaysAtFullVolume) {
    FrontEndWorld w;
    w.addSoundManager();
    SettingsPanel panel(w.engine);
    w.engine.tick();
    // The fallback of -1 tells a key that was never written from a stored 0 or 1.
    EXPECT_EQ(w.prefs().getInt("Sound", -1), 1);
    EXPECT_EQ(w.prefs().getInt("soundsPref", -1), 1);
    EXPECT_EQ(AudioListener::volume(), 1.f);
    EXPECT_TRUE(panel.on->activeSelf());
    EXPECT_FALSE(panel.off->activeSelf());
}

TEST(SoundSettings, SwitchingOffSilencesAtOnceAndShowsTheOffButton) {
    FrontEndWorld w;
    w.addSoundManager();
    SettingsPanel panel(w.engine);
    w.engine.tick();

    // 0 is off and 1 is on, the same values that are stored under "soundsPref".
    panel.setting->SoundsToggle(0);
    EXPECT_EQ(AudioListener::volume(), 0.f);  // no frame needed
    EXPECT_EQ(w.prefs().getInt("soundsPref", -1), 0);
    EXPECT_EQ(w.prefs().getInt("Sound", -1), 1);  // a separate key, never written but with its default
    EXPECT_FALSE(panel.on->activeSelf());
    EXPECT_TRUE(panel.off->activeSelf());
    // One matching line in the log: the switch reports the value it stored.
    EXPECT_EQ(w.linesWith("soundsPref 0"), 1);

    panel.setting->SoundsToggle(1);
    EXPECT_EQ(AudioListener::volume(), 1.f);
    EXPECT_TRUE(panel.on->activeSelf());
    EXPECT_FALSE(panel.off->activeSelf());
}

TEST(SoundSettings, SoundSwitchedOffStaysOffAtTheNextLaunch) {
    // The process id keeps test runs going on at the same time from sharing one database.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("vm-sound-" + std::to_string(::getpid()) + ".sqlite")).string();
    // A file left by an earlier run with the same id would bring its stored choice into the first
    // launch.
    std::filesystem::remove(file);
    {
        // The inner scope ends the first launch, closing its world before the second one opens the
        // same file.
        FrontEndWorld first(file);
        first.addSoundManager();
        SettingsPanel panel(first.engine);
        first.engine.tick();
        panel.setting->SoundsToggle(0);
        first.engine.tick();  // the frame's changes are committed
    }
    FrontEndWorld second(file);  // a new launch: the master volume starts at 1
    // The first launch left the volume at 0. Without this check, the 0 expected below could be a
    // leftover rather than the stored choice being applied.
    ASSERT_EQ(AudioListener::volume(), 1.f);
    second.addSoundManager();
    SettingsPanel panel(second.engine);
    second.engine.tick();
    EXPECT_EQ(AudioListener::volume(), 0.f);
    EXPECT_EQ(second.prefs().getInt("Sound", -1), 1);
    EXPECT_TRUE(panel.off->activeSelf());
    EXPECT_EQ(second.linesWith("master volume 0 (\"soundsPref\" holds 0)"), 1);
    std::filesystem::remove(file);
    // SQLite's write-ahead log and shared-memory files sit beside the database under these
    // suffixes.
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
}

TEST(SoundSettings, OpeningTheShopAppliesThePlayersChoiceNotTheSoundKey) {
    FrontEndWorld w;
    // The two keys disagree on purpose: a shop that followed "Sound" would leave the volume at 1.
    w.prefs().setInt("Sound", 1);
    w.prefs().setInt("soundsPref", 0);
    AudioListener::setVolume(1.f);  // as if something had turned it up
    SceneObject& gun = w.engine.create("gun0");
    gun.add<WeaponSpecs>()->gunName = "gun0";
    // No sound manager is added in this world, so the drop to 0 has to come from the shop.
    _GunSelection* shop = w.engine.create("Shop").add<_GunSelection>();
    shop->gunsArray = {Ref<SceneObject>(&gun)};
    w.engine.tick();
    // Called directly, since opening the shop is what applies the choice.
    shop->StartSelf();
    EXPECT_EQ(AudioListener::volume(), 0.f);
}

TEST(SoundSettings, WithoutAChoiceTheSoundKeyDecides) {
    FrontEndWorld w;
    // "soundsPref" is left unset and no settings panel is made, so this key alone can silence the
    // game.
    w.prefs().setInt("Sound", 0);  // written by an older build
    w.addSoundManager();
    w.engine.tick();
    EXPECT_EQ(AudioListener::volume(), 0.f);
}

TEST(SoundManager, PlaysClicksAndOneShotsSetsTheMusicVolumeAndOutlivesSceneLoads) {
    FrontEndWorld w;
    w.engine.addScene("Next", [](Engine& e) { e.create("Other"); });
    SoundManager& sound = w.addSoundManager();
    w.engine.tick();
    // Compared by address here and again after the scene load, to show that it is the same manager
    // and not a new one.
    ASSERT_EQ(SoundManager::instance.get(), &sound);

    sound.playButtonSound();
    const AudioClip* shot = w.engine.addClip("Coin", 0.3);
    sound.PlayOneShotSound(shot);
    // The list is in playing order: the button click first, then the coin.
    const auto& played = sound.audioSourceOnrShot->played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].clip, sound.buttonSound);
    EXPECT_EQ(played[1].clip, shot);
    EXPECT_TRUE(played[1].oneShot);

    // Changes the music source's own volume, not the master volume that the settings switch
    // controls.
    sound.AdjustVolume(0.3f);
    EXPECT_FLOAT_EQ(sound.audioSourceBg->volume, 0.3f);

    // Unlike loadSceneNow, this only asks for the load, so frames have to run before the new scene
    // is active.
    w.engine.loadScene("Next");
    w.engine.tick();
    w.engine.tick();
    EXPECT_EQ(w.engine.activeScene().name(), "Next");
    EXPECT_EQ(SoundManager::instance.get(), &sound);
}

TEST(SoundManager, TheGameplaySceneStopsTheMenuMusic) {
    FrontEndWorld w;
    SoundManager& sound = w.addSoundManager();
    sound.audioSourceBg->clip = w.engine.addClip("MenuMusic", 90);
    // Looping keeps the music from ending by itself, so a stop can be put down to the gameplay
    // scene.
    sound.audioSourceBg->loop = true;
    w.engine.tick();
    sound.audioSourceBg->play();
    // Without this, music that never started would pass the final check.
    ASSERT_TRUE(sound.audioSourceBg->isClipPlaying());
    // The controller stands for the whole gameplay scene: adding it and running one frame is
    // enough to stop the music.
    w.engine.create("GameController").add<GameController>();
    w.engine.tick();
    EXPECT_FALSE(sound.audioSourceBg->isClipPlaying());
}

}  // namespace
}  // namespace vm
