/*
 * Turns the JSON text of the sounds file into synthesiser descriptions, one per clip, and refuses
 * bad input at the first fault. loadSounds finds the file and hands its text to readSounds, which
 * checks the top level and runs a fresh SoundReader over each entry. The reader works downwards
 * from sound to layers and tracks, and each level checks its key names before reading its values.
 * Optional fields are written in place over the defaults of the synth structs, so an absent key
 * leaves the default standing. Errors leave as DataError, so a caller gets the whole list or none
 * of it.
 */
#include "platform/data/SoundData.h"

#include <cmath>
#include <initializer_list>
#include <sstream>

#include <fmt/format.h>

#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"

namespace vm::data {

using nlohmann::json;

namespace {

/// Reads one sound's fields, throwing DataError at the field's label.
class SoundReader {
public:
    SoundReader(const std::string& file, const std::string& clip) : file_(file), where_(fmt::format("sound '{}'", clip)) {}

    // Being noreturn, this lets callers use an iterator straight after the check that guards it,
    // with no else branch.
    [[noreturn]] void fail(const std::string& field, const std::string& why) const { throw DataError(file_, where_, field, why); }

    // Call this before looking up fields: find() on a JSON value that is not an object just
    // reports the key as absent, so a wrong type would otherwise pass as an object with nothing
    // set.
    void keys(const json& j, const std::string& label, std::initializer_list<std::string_view> allowed) const {
        if (!j.is_object()) fail(label, "expected an object, got " + jsonTypeName(j));
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool ok = false;
            for (auto a : allowed) ok = ok || it.key() == a;
            if (ok) continue;
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            fail(join(label, it.key()), fmt::format("unknown key (expected one of: {})", list));
        }
    }

    // Builds the dotted field path shown in messages: "layers[0]" and "gain" give
    // "layers[0].gain", while the empty label of the sound itself gives plain "gain".
    static std::string join(const std::string& label, std::string_view key) {
        return label.empty() ? std::string(key) : label + "." + std::string(key);
    }

    /// The number at `key` of `j`, within [lo, hi]; `out` stays as it is when the key is absent.
    void number(const json& j, const std::string& label, const char* key, float& out, double lo, double hi) const {
        auto it = j.find(key);
        if (it == j.end()) return;
        // Both bounds are inclusive and compared as double, before the value is narrowed to float.
        // A key present with null is not treated as absent; it fails here.
        if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < lo || it->get<double>() > hi)
            fail(join(label, key), fmt::format("expected a number from {} to {}", lo, hi));
        out = it->get<float>();
    }

    /// A pitch: Hz (20 to 20000) or a note name ("A4", "C#3").
    void pitch(const json& j, const std::string& label, const char* key, float& out) const {
        auto it = j.find(key);
        if (it == j.end()) return;
        // Strings are handled first because number() refuses them. The range in Hz below therefore
        // applies to numeric pitches only.
        if (it->is_string()) {
            if (!synth::noteFrequency(it->get<std::string>(), out))
                fail(join(label, key), fmt::format("'{}' is not a note (a letter A to G, # or b, an octave: \"C#4\")", it->get<std::string>()));
            return;
        }
        number(j, label, key, out, 20, 20000);
    }

    // Shared by plain layers and track voices. A voice (`note` true) must accept "notes", which
    // track() reads itself, and has "length" refused as an unknown key, so the read of "length"
    // below never changes a voice.
    synth::Layer layer(const json& j, const std::string& label, bool note) const {
        if (note)
            keys(j, label, {"wave", "at", "gain", "pitch", "pitchEnd", "sweep", "envelope", "filter", "vibrato", "tremolo", "notes"});
        else
            keys(j, label, {"wave", "at", "length", "gain", "pitch", "pitchEnd", "sweep", "envelope", "filter", "vibrato", "tremolo"});
        synth::Layer l;
        if (auto w = j.find("wave"); w != j.end()) {
            static const std::pair<const char*, synth::Wave> kWaves[] = {{"sine", synth::Wave::Sine},
                                                                         {"square", synth::Wave::Square},
                                                                         {"saw", synth::Wave::Saw},
                                                                         {"triangle", synth::Wave::Triangle},
                                                                         {"noise", synth::Wave::Noise}};
            bool found = false;
            // The is_string() test has to come before get_ref, which throws the JSON library's own
            // error on another type. A value that is not a string matches nothing and gets the
            // same message as an unknown name.
            for (const auto& [name, wave] : kWaves)
                if (w->is_string() && w->get_ref<const std::string&>() == name) l.wave = wave, found = true;
            if (!found) fail(join(label, "wave"), "expected one of: sine, square, saw, triangle, noise");
        }
        number(j, label, "at", l.at, 0, kMaxSoundSeconds);
        number(j, label, "length", l.length, 0, kMaxSoundSeconds);
        number(j, label, "gain", l.gain, 0, 4);
        pitch(j, label, "pitch", l.pitch);
        pitch(j, label, "pitchEnd", l.pitchEnd);
        number(j, label, "sweep", l.sweep, 0.001, kMaxSoundSeconds);
        if (auto e = j.find("envelope"); e != j.end()) {
            const std::string el = join(label, "envelope");
            keys(*e, el, {"attack", "decay", "sustain", "release"});
            number(*e, el, "attack", l.envelope.attack, 0.0001, kMaxSoundSeconds);
            number(*e, el, "decay", l.envelope.decay, 0, kMaxSoundSeconds);
            number(*e, el, "sustain", l.envelope.sustain, 0, 1);
            number(*e, el, "release", l.envelope.release, 0, kMaxSoundSeconds);
        }
        if (auto f = j.find("filter"); f != j.end()) {
            const std::string fl = join(label, "filter");
            keys(*f, fl, {"type", "cutoff", "cutoffEnd", "resonance"});
            // Once a filter is given its type is required: a missing, misspelt or non-string type
            // matches no entry, leaves the kind at None and fails below.
            auto type = f->find("type");
            static const std::pair<const char*, synth::FilterKind> kKinds[] = {
                {"lowpass", synth::FilterKind::Lowpass}, {"highpass", synth::FilterKind::Highpass}, {"bandpass", synth::FilterKind::Bandpass}};
            for (const auto& [name, kind] : kKinds)
                if (type != f->end() && type->is_string() && type->get_ref<const std::string&>() == name) l.filter.kind = kind;
            if (l.filter.kind == synth::FilterKind::None) fail(join(fl, "type"), "expected one of: lowpass, highpass, bandpass");
            number(*f, fl, "cutoff", l.filter.cutoff, 10, 20000);
            number(*f, fl, "cutoffEnd", l.filter.cutoffEnd, 10, 20000);
            number(*f, fl, "resonance", l.filter.resonance, 0.1, 20);
        }
        // The tuples hold pointers into `l`, so the loop's copies still write to the layer. The
        // last element is the largest depth allowed: 12 for vibrato, 1 for tremolo.
        for (auto [key, wobble, depth] : {std::tuple{"vibrato", &l.vibrato, 12.0}, std::tuple{"tremolo", &l.tremolo, 1.0}}) {
            auto w = j.find(key);
            if (w == j.end()) continue;
            const std::string wl = join(label, key);
            keys(*w, wl, {"rate", "depth"});
            number(*w, wl, "rate", wobble->rate, 0, 100);
            number(*w, wl, "depth", wobble->depth, 0, depth);
        }
        return l;
    }

    /// A track's notes: one token a step, "C4" (a note), "x" (a hit at the voice's own pitch),
    /// "-" (the note before goes on), "." (a rest).
    synth::Track track(const json& j, const std::string& label) const {
        synth::Track t;
        t.voice = layer(j, label, true);
        auto notes = j.find("notes");
        if (notes == j.end() || !notes->is_string()) fail(join(label, "notes"), "expected the notes as a string (\"C4 - . E4 x .\")");
        std::istringstream in(notes->get<std::string>());
        std::string token;
        int step = 0;
        // The step count rises in the loop header, so rests and holds count although they
        // `continue`. "C4 - . E4 x ." gives C4 at step 0 lasting 2 steps, E4 at 3, a hit at 4, and
        // 6 steps in all.
        for (; in >> token; ++step) {
            if (token == ".") continue;
            if (token == "-") {
                // A hold is valid only where the last note ends exactly at this step. In "C4 . -"
                // the note ends at step 1 but the hold is at step 2, so it fails; the message
                // counts from 1 and says step 3.
                if (t.notes.empty() || t.notes.back().step + t.notes.back().steps != step)
                    fail(join(label, "notes"), fmt::format("step {}: '-' holds a note, but no note sounds before it", step + 1));
                ++t.notes.back().steps;
                continue;
            }
            synth::Note n;
            n.step = step;
            // Set before parsing, so "x" keeps the voice's pitch and a note name overwrites it.
            n.pitch = t.voice.pitch;
            if (token != "x" && !synth::noteFrequency(token, n.pitch))
                fail(join(label, "notes"), fmt::format("step {}: '{}' is not a note, 'x', '-' or '.'", step + 1, token));
            t.notes.push_back(n);
        }
        // Reached by an empty or all-blank string. A track of rests alone passes; sound() decides
        // whether anything is heard.
        if (step == 0) fail(join(label, "notes"), "a track needs at least one step");
        t.steps = step;
        return t;
    }

    synth::SoundDesc sound(const json& j, const std::string& clip) const {
        keys(j, "", {"length", "loop", "gain", "seed", "layers", "sequence"});
        synth::SoundDesc s;
        s.clip = clip;
        number(j, "", "length", s.length, 0.001, kMaxSoundSeconds);
        number(j, "", "gain", s.gain, 0, 4);
        if (auto l = j.find("loop"); l != j.end()) {
            if (!l->is_boolean()) fail("loop", "expected true or false");
            s.loop = l->get<bool>();
        }
        if (auto seed = j.find("seed"); seed != j.end()) {
            // The range is checked at 64 bits before narrowing, since 4294967296 would otherwise
            // wrap to 0. Negative numbers and fractions fail the unsigned test.
            if (!seed->is_number_unsigned() || seed->get<uint64_t>() > 0xffffffffu) fail("seed", "expected a whole number from 0 to 4294967295");
            s.seed = seed->get<uint32_t>();
        }
        if (auto layers = j.find("layers"); layers != j.end()) {
            if (!layers->is_array()) fail("layers", "expected an array of layers");
            for (size_t i = 0; i < layers->size(); ++i) s.layers.push_back(layer((*layers)[i], fmt::format("layers[{}]", i), false));
        }
        if (auto seq = j.find("sequence"); seq != j.end()) {
            keys(*seq, "sequence", {"tempo", "stepsPerBeat", "tracks"});
            number(*seq, "sequence", "tempo", s.sequence.tempo, 20, 400);
            // Read through a float so that number() can check it, starting from the current value
            // so an absent key keeps the default. 4.0 is taken as 4, while 2.5 is refused below.
            float perBeat = float(s.sequence.stepsPerBeat);
            number(*seq, "sequence", "stepsPerBeat", perBeat, 1, 16);
            if (perBeat != std::floor(perBeat)) fail("sequence.stepsPerBeat", "expected a whole number from 1 to 16");
            s.sequence.stepsPerBeat = int(perBeat);
            auto tracks = seq->find("tracks");
            if (tracks == seq->end() || !tracks->is_array() || tracks->empty()) fail("sequence.tracks", "expected an array of tracks");
            for (size_t i = 0; i < tracks->size(); ++i) s.sequence.tracks.push_back(track((*tracks)[i], fmt::format("sequence.tracks[{}]", i)));
        }
        // Counts what was actually read, so an empty "layers" array or tracks holding only rests
        // do not qualify, but one note in any track does.
        bool sounds = !s.layers.empty();
        for (const auto& t : s.sequence.tracks) sounds = sounds || !t.notes.empty();
        if (!sounds) fail("", "a sound needs at least one layer or one note");
        return s;
    }

private:
    // A reference, not a copy: the file name must outlive the reader. readSounds uses each reader
    // within a single statement.
    const std::string& file_;
    std::string where_;
};

}  // namespace

std::vector<synth::SoundDesc> readSounds(std::string_view text, const std::string& file) {
    const json j = parseJson(text, file);
    if (!j.is_object()) throw DataError(file, "", "", "expected a JSON object at the top, got " + jsonTypeName(j));
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "sounds") throw DataError(file, "", it.key(), "unknown key (expected one of: sounds)");
    std::vector<synth::SoundDesc> out;
    auto sounds = j.find("sounds");
    // A file without "sounds" is valid and describes nothing.
    if (sounds == j.end()) return out;
    if (!sounds->is_object()) throw DataError(file, "", "sounds", "expected an object of sounds by clip name, got " + jsonTypeName(*sounds));
    for (auto it = sounds->begin(); it != sounds->end(); ++it) {
        if (it.key().empty()) throw DataError(file, "", "sounds", "a sound needs a clip's name");
        out.push_back(SoundReader(file, it.key()).sound(it.value(), it.key()));
    }
    return out;
}

std::vector<synth::SoundDesc> loadSounds(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const fs::path path = dir / "sounds.json";
    std::error_code ec;
    // Only a file that is plainly absent yields an empty list. Any other error from the check,
    // such as denied access, goes on to the read instead of passing for a folder without sounds.
    if (!fs::exists(path, ec) && !(ec && ec != std::errc::no_such_file_or_directory)) return {};
    // Normalised with forward slashes, so messages show the same path on every platform.
    const std::string shown = path.lexically_normal().generic_string();
    return readSounds(readTextFile(path, shown), shown);
}

}  // namespace vm::data
