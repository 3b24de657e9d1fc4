/*
 * Saves a picture under the first free name in the shot folder, as GIF or TGA. shot_save reduces
 * the picture first, since the colour count decides the format and the writers need the matching
 * map and palette. It then opens, writes and commits the file.
 */
#include <cstring>

#include "media/gif_writer.h"
#include "machine/output_file.h"
#include "media/screenshot.h"

// Takes over the file: it is closed even when the index buffer cannot be allocated.
bool shot_write_gif(std::FILE* file, const uint16_t* picture, int colours) {
    if (!file) return false;
    std::unique_ptr<uint8_t[]> indices = shot_to_indices(picture, false);
    if (!indices) {
        std::fclose(file);
        return false;
    }
    uint8_t palette[768] = {};
    if (colours > 256) colours = 256;
    if (colours > 0) std::memcpy(palette, g_shotPalette, size_t(colours) * 3);
    // GIF wants red first, while g_shotPalette holds blue first; the swap works on a copy because
    // the TGA writer needs the stored order.
    for (int i = 0; i < 256; ++i) {
        const uint8_t b = palette[3 * i];
        palette[3 * i] = palette[3 * i + 2];
        palette[3 * i + 2] = b;
    }
    return gif_write(file, SHOT_WIDTH, SHOT_HEIGHT, indices.get(), palette) == 1;
}

bool shot_save(char* nameOut, bool preferGif, const uint16_t* picture, std::string* why) {
    const auto refused = [why](const char* reason) {
        if (why) *why = reason ? reason : "the write failed";
        return false;
    };
    // The capture may have been replaced without a reduction (a snapshot's
    // picture at start-up): the file always shows the picture itself.
    shot_reduce(picture);
    const char* extension = (preferGif && g_shotColours <= 256) ? "gif" : "tga";
    // The working folder's own "shot".
    const bool found =
        output_first_free_name(g_shotPath, sizeof g_shotPath, "shot/Orvex_%03d.%s", extension, OUTPUT_OWN_PLACE);
    // The name is handed out even when the save then fails; nameOut must have room for
    // SHOT_PATH_ROOM bytes.
    if (nameOut) std::snprintf(nameOut, SHOT_PATH_ROOM, "%s", g_shotPath);
    if (!found) return refused("no free name is left in the shot folder");

    OutputFile out;
    const char* reason = nullptr;
    if (!output_file_open(out, g_shotPath, OUTPUT_OWN_PLACE, &reason)) return refused(reason);
    bool ok;
    // Tested before preferGif to agree with the extension: 257 colours make a TGA either way.
    if (g_shotColours > 256) {
        ok = tga_write_rgb16(out.file, g_shotRgb12);
    } else if (preferGif) {
        ok = shot_write_gif(out.file, g_shotRgb12, g_shotColours);
        out.file = nullptr;  // the GIF writer closes its file
    } else {
        ok = tga_write_indexed(out.file, g_shotRgb12, g_shotColours);
    }
    return output_file_commit(out, ok, &reason) || refused(reason);
}
