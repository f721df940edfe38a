#pragma once
// The drawing module: what the pictures of the command share, drawn with cairo: the session map
// (SessionMapDrawing.cpp) and the batch report's plots (Plots.cpp). Colours (a faction has the same
// colour everywhere), text in the DejaVu font, marks, and PNG output to a file or to bytes.
#include <cairo.h>

#include <filesystem>
#include <string>

namespace vm::app {

/// Colours of the pictures (red, green, blue in 0..1), shared with the legends and the tests.
struct MapColor {
    double r, g, b;
};
/// A faction's colour: 0 the player, 1 to 3 the NPC factions, anything else grey.
MapColor factionColor(int faction);
inline constexpr MapColor kMapBackground{0.90, 0.89, 0.86};
inline constexpr MapColor kMapGround{0.96, 0.95, 0.91};
inline constexpr MapColor kMapNavMesh{0.84, 0.90, 0.82};
inline constexpr MapColor kMapBuilding{0.33, 0.35, 0.39};
inline constexpr MapColor kMapObstacle{0.66, 0.68, 0.71};
/// The player's path while driving.
inline constexpr MapColor kMapDriving{0.93, 0.45, 0.05};
/// Band under an NPC's path where the grab laser carried it.
inline constexpr MapColor kMapCarried{0.62, 0.20, 0.80};
/// Rings round the boss challenge's boss and where its allies were summoned.
inline constexpr MapColor kMapBoss{0.60, 0.05, 0.10};

namespace draw {

inline constexpr const char* kFont = "DejaVu Sans";
/// Text and axes.
inline constexpr MapColor kInk{0.13, 0.13, 0.15};

void setColor(cairo_t* cr, MapColor c, double alpha = 1.0);
/// Text with its baseline starting at (x, y), `size` in pixels; leaves no current point.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false);
/// How far `s` advances at `size`.
double textWidth(cairo_t* cr, const std::string& s, double size, bool bold = false);
/// A cross (a death) and a diamond (a spawn) of half-size `r` pixels, with a white halo.
void cross(cairo_t* cr, double x, double y, double r, MapColor c);
void diamond(cairo_t* cr, double x, double y, double r, MapColor c);
/// "player", "faction 1 (allies)", "faction 2", "faction 3" or "unknown".
std::string factionName(int faction);

/// Writes `surface` as a PNG to `file` (never through a symbolic link at its name); false with
/// `error` set when it cannot.
bool writePng(cairo_surface_t* surface, const std::filesystem::path& file, std::string* error = nullptr);
/// `surface` as the bytes of a PNG file (empty when cairo fails).
std::string pngBytes(cairo_surface_t* surface);

}  // namespace draw

}  // namespace vm::app
