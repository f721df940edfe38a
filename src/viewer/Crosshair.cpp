#include "viewer/Crosshair.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "platform/core/SceneObject.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/ui/Image.h"
#include "viewer/ScreenView.h"

namespace vm::viewer {

void Crosshair::update(const Engine& engine, const ScreenView& screen) {
    now_ = engine.gameTime();
    if (now_ + 1e-9 < lastHit_) lastHit_ = -1.0;  // a new scene's clock
    if (const KitJournal* j = KitJournal::of(engine)) {
        // A hit of the player: an impact on flesh at the game time of one of the player's shots.
        const auto& shots = j->shots();
        const auto& impacts = j->impacts();
        for (size_t i = impactsSeen_; i < impacts.size(); ++i) {
            if (!impacts[i].flesh) continue;
            for (size_t k = shots.size(); k-- > 0;) {
                if (shots[k].time + 1e-9 < impacts[i].time) break;
                if (shots[k].faction == KitJournal::kPlayer && std::fabs(shots[k].time - impacts[i].time) < 1e-9) {
                    lastHit_ = impacts[i].time;
                    break;
                }
            }
        }
        impactsSeen_ = impacts.size();
        shotsSeen_ = shots.size();
    }
    // The HUD's own reticle: the image the player's controller shows it in, on the screen.
    hudReticle_ = false;
    for (const PlayerController* pc : engine.findAll<PlayerController>())
        if (const Image* image = pc->reticleImage.get(); image && image->enabled() && screen.find(image->object()))
            hudReticle_ = true;
}

float Crosshair::marker() const {
    if (lastHit_ < 0.0) return 0.f;
    const double since = now_ - lastHit_;
    if (since < 0.0 || since > kMarkerSeconds) return 0.f;
    return float(1.0 - since / kMarkerSeconds);
}

void Crosshair::draw(ImDrawList& list, float cx, float cy, float scale) const {
    const float s = std::max(0.6f, scale);
    if (!hudReticle_) {
        // A plain cross with a gap in the middle, white on a dark outline.
        for (int pass = 0; pass < 2; ++pass) {
            const ImU32 col = pass == 0 ? IM_COL32(0, 0, 0, 200) : IM_COL32(255, 255, 255, 255);
            const float t = (pass == 0 ? 4.f : 2.f) * s, in = 6.f * s, out = 18.f * s;
            list.AddLine(ImVec2(cx - out, cy), ImVec2(cx - in, cy), col, t);
            list.AddLine(ImVec2(cx + in, cy), ImVec2(cx + out, cy), col, t);
            list.AddLine(ImVec2(cx, cy - out), ImVec2(cx, cy - in), col, t);
            list.AddLine(ImVec2(cx, cy + in), ImVec2(cx, cy + out), col, t);
        }
    }
    const float m = marker();
    if (m <= 0.f) return;
    // The hit marker: four strokes on the diagonals, red, fading.
    const int alpha = int(255.f * std::min(1.f, m * 1.5f));
    const float in = 14.f * s, out = 30.f * s;
    const float k = 0.70710678f;
    for (int pass = 0; pass < 2; ++pass) {
        const ImU32 col = pass == 0 ? IM_COL32(0, 0, 0, alpha * 3 / 4) : IM_COL32(255, 40, 30, alpha);
        const float t = (pass == 0 ? 6.f : 3.5f) * s;
        for (int dx : {-1, 1})
            for (int dy : {-1, 1})
                list.AddLine(ImVec2(cx + float(dx) * in * k, cy + float(dy) * in * k),
                             ImVec2(cx + float(dx) * out * k, cy + float(dy) * out * k), col, t);
    }
}

}  // namespace vm::viewer
