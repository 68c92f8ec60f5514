#include "host/common/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace host {

std::string WritePng(const std::string& file, const pc::IndexedImage& image) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return "cannot write " + file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return "cannot encode " + file;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
                 static_cast<png_uint_32>(image.Height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[i] = {image.Palette[i * 3], image.Palette[i * 3 + 1], image.Palette[i * 3 + 2]};
    }
    png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    for (int y = 0; y < image.Height; ++y) {
        png_write_row(png, image.Pixels.data() + static_cast<std::size_t>(y) * image.Width);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0 ? "" : "cannot write " + file;
}

}  // namespace host
