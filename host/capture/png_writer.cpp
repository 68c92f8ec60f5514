#include "host/capture/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace host {

namespace {

// libpng's own writer calls png_error on a short write; this one also remembers the errno.
void WriteData(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
    if (!out->Write(data, size)) png_error(png, "write failed");
}

void FlushData(png_structp) {}

}  // namespace

bool WritePng(const std::string& file, const pc::IndexedImage& image, OutputErrors& errors) {
    OutputFile out(file, errors);
    return WritePng(out, image);
}

bool WritePng(OutputFile& out, const pc::IndexedImage& image) {
    if (!out.Good()) return false;
    // Everything with a destructor is made before setjmp, which libpng's errors jump back to.
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[i] = {image.Palette[i * 3], image.Palette[i * 3 + 1], image.Palette[i * 3 + 2]};
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.Fail(out.Good() ? ENOMEM : 0);
        out.Close();
        return false;
    }
    png_set_write_fn(png, &out, WriteData, FlushData);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
                 static_cast<png_uint_32>(image.Height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    for (int y = 0; y < image.Height; ++y) {
        png_write_row(png, image.Pixels.data() + static_cast<std::size_t>(y) * image.Width);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.Close();
}

}  // namespace host
