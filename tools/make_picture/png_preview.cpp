#include "tools/make_picture/png_preview.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace make_picture {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes `rows` (each width x channels bytes) as an 8-bit PNG of that colour type.
void WritePng(const std::filesystem::path& path, std::vector<std::vector<png_byte>>& rows,
              int width, int height, int colourType) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "wb"));
    if (!file) throw std::runtime_error(path.string() + ": cannot create");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: out of memory");
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    // libpng reports errors by longjmp; nothing here owns resources that a jump would leak
    // beyond the structures destroyed below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error(path.string() + ": libpng failed to write");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace

std::uint8_t WidenDac(std::uint8_t dac) {
    return static_cast<std::uint8_t>((dac << 2) | (dac >> 4));
}

void WritePreview(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                  std::span<const std::uint8_t> palette, int width, int height, int scale) {
    const int outWidth = width * scale;
    const int outHeight = height * scale;
    std::vector<std::vector<png_byte>> rows(outHeight, std::vector<png_byte>(outWidth * 3));
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            const int index = pixels[(y / scale) * width + x / scale];
            for (int c = 0; c < 3; ++c) rows[y][x * 3 + c] = WidenDac(palette[index * 3 + c]);
        }
    }
    WritePng(path, rows, outWidth, outHeight, PNG_COLOR_TYPE_RGB);
}

void WriteRgbaPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba,
                  int width, int height) {
    std::vector<std::vector<png_byte>> rows(height);
    for (int y = 0; y < height; ++y) {
        const auto start = rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4;
        rows[y].assign(start, start + width * 4);
    }
    WritePng(path, rows, width, height, PNG_COLOR_TYPE_RGB_ALPHA);
}

}  // namespace make_picture
