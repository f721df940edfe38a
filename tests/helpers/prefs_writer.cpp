// Writes frames to a preference store until it is killed (or runs out of frames).
//
//   prefs_writer FILE [KEYS_PER_TYPE] [MAX_FRAMES]
//
// Frame n sets KEYS_PER_TYPE int keys "i<j>" to n, as many float keys "f<j>" to n and string keys "s<j>"
// to "<n>:" followed by padding, commits, then prints n on its own line and flushes. A line on stdout
// therefore means that frame is durable. Errors go to stderr; the exit code is 2 if anything was logged.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Log.h"
#include "platform/prefs/PrefStore.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [KEYS_PER_TYPE] [MAX_FRAMES]\n", argv[0]);
        return 1;
    }
    const int keys = argc > 2 ? std::atoi(argv[2]) : 8;
    const int maxFrames = argc > 3 ? std::atoi(argv[3]) : 200000;

    vm::Log log;
    bool logged = false;
    log.setKeepLines(false);
    log.addSink([&](const vm::LogLine& line) {
        std::fprintf(stderr, "%s\n", vm::Log::format(line).c_str());
        logged = true;
    });

    auto store = vm::PrefStore::open(argv[1], &log);
    const std::string padding(120, 'x');
    for (int frame = 1; frame <= maxFrames; ++frame) {
        const std::string text = std::to_string(frame) + ":" + padding;
        for (int j = 0; j < keys; ++j) {
            const std::string n = std::to_string(j);
            store->setInt("i" + n, frame);
            store->setFloat("f" + n, static_cast<float>(frame));
            store->setString("s" + n, text);
        }
        store->commit();
        std::printf("%d\n", frame);
        std::fflush(stdout);
    }
    return logged ? 2 : 0;
}
