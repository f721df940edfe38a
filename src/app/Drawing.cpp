/*
 * Draws marks and text on a cairo context and turns a surface into PNG data. The drawing helpers
 * change the context's font, colour or line width without restoring them, so a caller sets its own
 * again afterwards; text is painted in whatever colour is current. Both PNG outputs use cairo's
 * stream writer and differ in the callback that takes the chunks: one writes to an open file, the
 * other appends to a string.
 */
#include "app/Drawing.h"

#include <cstdio>

#include "platform/data/OutputFiles.h"

namespace vm::app {

MapColor factionColor(int faction) {
    switch (faction) {
        case 0:
            return {0.08, 0.08, 0.10};
        case 1:
            return {0.12, 0.42, 0.85};
        case 2:
            return {0.84, 0.18, 0.15};
        case 3:
            return {0.15, 0.62, 0.22};
        default:
            return {0.55, 0.55, 0.55};
    }
}

namespace draw {

void setColor(cairo_t* cr, MapColor c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
    cairo_new_path(cr);  // text leaves a current point that the next arc would join
}

void cross(cairo_t* cr, double x, double y, double r, MapColor c) {
    for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, x - r, y - r);
        cairo_line_to(cr, x + r, y + r);
        cairo_move_to(cr, x + r, y - r);
        cairo_line_to(cr, x - r, y + r);
        if (pass == 0) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
            cairo_set_line_width(cr, 5.0);
        } else {
            setColor(cr, c);
            cairo_set_line_width(cr, 2.4);
        }
        cairo_stroke(cr);
    }
}

void diamond(cairo_t* cr, double x, double y, double r, MapColor c) {
    cairo_move_to(cr, x, y - r);
    cairo_line_to(cr, x + r, y);
    cairo_line_to(cr, x, y + r);
    cairo_line_to(cr, x - r, y);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Keeps the path, so the outline below is stroked on the same diamond.
    cairo_fill_preserve(cr);
    setColor(cr, c);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
}

std::string factionName(int faction) {
    switch (faction) {
        case 0:
            return "player";
        case 1:
            return "faction 1 (allies)";
        case 2:
            return "faction 2";
        case 3:
            return "faction 3";
        default:
            return "unknown";
    }
}

// Selects the same face, weight and size as text(), so the measure matches what is drawn. The
// advance, unlike the ink width, counts trailing spaces.
double textWidth(cairo_t* cr, const std::string& s, double size, bool bold) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

namespace {
cairo_status_t toFile(void* f, const unsigned char* data, unsigned int length) {
    // A short write becomes an error status, which ends the PNG writing and comes back to
    // writePng.
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(f)) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}
cairo_status_t toString(void* s, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(s)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

bool writePng(cairo_surface_t* surface, const std::filesystem::path& file, std::string* error) {
    cairo_surface_flush(surface);
    // Written through our own no-follow open: a symbolic link planted at the name is refused.
    std::string why;
    std::FILE* out = OutputFiles::openForWriting(file, why);
    if (!out) {
        if (error) *error = why;
        return false;
    }
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, toFile, out);
    // Closing flushes what stdio still buffers, so a full disk may show only here. The file is
    // closed whatever the status, and an earlier error is kept over this one.
    if (std::fclose(out) != 0 && status == CAIRO_STATUS_SUCCESS) status = CAIRO_STATUS_WRITE_ERROR;
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

std::string pngBytes(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    std::string bytes;
    // Drops the chunks that arrived before a failure, so a cut-off PNG is never returned.
    if (cairo_surface_write_to_png_stream(surface, toString, &bytes) != CAIRO_STATUS_SUCCESS) bytes.clear();
    return bytes;
}

}  // namespace draw

}  // namespace vm::app
