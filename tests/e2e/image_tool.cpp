// Writes the same small landscape picture as PNG, JPEG and WebP into a directory, for the
// attachment end-to-end test:   kivo-e2e-images DIR   (picture.png, photo.jpg, sticker.webp)
#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <webp/encode.h>

namespace {

// Every buffer and encoder call below uses these dimensions, so the surface and the packed RGB
// rows must have exactly this size.
constexpr int kWidth = 480, kHeight = 300;

// A sunset over hills: a sky gradient, a sun and two ranges of hills.
cairo_surface_t* draw_landscape() {
  // RGB24 stores each pixel in a 32-bit word with the top byte unused, which rgb_rows relies on.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  // The vertical gradient has three colour stops: at the top, at 65% of the height and at the
  // bottom.
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.20, 0.45);
  cairo_pattern_add_color_stop_rgb(sky, 0.65, 0.96, 0.55, 0.35);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.99, 0.80, 0.45);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  cairo_set_source_rgb(cr, 1.0, 0.88, 0.45);
  // The sun has a radius of 46 pixels, centred at 68% of the width and 55% of the height.
  cairo_arc(cr, kWidth * 0.68, kHeight * 0.55, 46, 0, 2 * M_PI);
  cairo_fill(cr);
  const double shades[2][3] = {{0.33, 0.22, 0.38}, {0.13, 0.26, 0.24}};
  // Range 1 is filled after range 0, so it sits in front and lower, with its base line at 74%
  // instead of 62% of the height; each outline is a sine sampled every 8 pixels, and range 1 gets
  // a shorter wavelength (42 against 60) and a phase shift of 1.
  for (int range = 0; range < 2; ++range) {
    cairo_move_to(cr, 0, kHeight);
    for (int x = 0; x <= kWidth; x += 8)
      cairo_line_to(cr, x, kHeight * (0.62 + 0.12 * range) + 24 * std::sin(x / (60.0 - 18 * range) + range));
    cairo_line_to(cr, kWidth, kHeight);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, shades[range][0], shades[range][1], shades[range][2]);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // The surface is flushed because its pixel data is read directly afterwards.
  cairo_surface_flush(s);
  return s;
}

std::vector<uint8_t> rgb_rows(cairo_surface_t* s) {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Each native-endian word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
      // rows are addressed by stride because it may exceed width times 4.
      uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      uint8_t* out = &rgb[(size_t(y) * kWidth + x) * 3];
      out[0] = uint8_t(px >> 16), out[1] = uint8_t(px >> 8), out[2] = uint8_t(px);
    }
  return rgb;
}

bool write_jpeg(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Quality 88, limited to baseline-compatible quantisation tables.
  jpeg_set_quality(&c, 88, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Rows are written one at a time; next_scanline advances with each write and indexes the packed
  // buffer.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

bool write_webp(const std::string& path, const std::vector<uint8_t>& rgb) {
  uint8_t* out = nullptr;
  // Quality 85, with a row stride of kWidth * 3 for the packed buffer; a zero size means the
  // encode failed.
  size_t size = WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 85, &out);
  if (size == 0) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(out, 1, size, f) == size;
  // The file is closed even when the write failed, and the encoded buffer is freed on every path
  // after a successful encode.
  if (f) ok = std::fclose(f) == 0 && ok;
  WebPFree(out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivo-e2e-images DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  cairo_surface_t* s = draw_landscape();
  std::vector<uint8_t> rgb = rgb_rows(s);
  // The PNG comes from the surface itself, so it must be written before the surface is destroyed;
  // the RGB copy made first feeds the other two encoders.
  bool ok = cairo_surface_write_to_png(s, (dir + "/picture.png").c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  // Each writer runs even if an earlier one failed, and ok keeps any failure, so the exit code is
  // 1 unless all three files were written.
  ok = write_jpeg(dir + "/photo.jpg", rgb) && ok;
  ok = write_webp(dir + "/sticker.webp", rgb) && ok;
  if (!ok) std::fprintf(stderr, "kivo-e2e-images: could not write the pictures into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
