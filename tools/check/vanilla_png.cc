// The heat map of a scan: each place viewed from painted by the most
// visplanes any of its views needs, places where a view passes a fatal limit
// in a colour of their own, the map's lines over them, and a legend below.
// Written with libpng, or where the build has none (the Windows cross-build)
// with stb's header-only PNG writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/file_names.h"
#include "vanilla_scan.h"

#if defined(KELNOR_HAVE_PNG)
#include <png.h>
#elif defined(KELNOR_HAVE_STB)
// The writer alone, to memory: the file is opened here, by its UTF-8 name.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#endif

#if defined(KELNOR_HAVE_PNG) || defined(KELNOR_HAVE_STB)

namespace {

constexpr int kLongestSide = 800;  // pixels for the map's longer extent
constexpr int kMargin = 8;
constexpr int kLegendHeight = 44;

struct Colour {
  uint8_t r, g, b;
};
constexpr Colour kBackground = {24, 24, 28};
constexpr Colour kOneSided = {235, 235, 235};
constexpr Colour kTwoSided = {120, 120, 130};
constexpr Colour kOverLimit = {255, 0, 255};
constexpr Colour kText = {235, 235, 235};

// Dark blue through green and yellow to red as the count rises to the limit.
Colour Ramp(int count) {
  static const Colour kStops[] = {{20, 30, 110}, {30, 120, 190}, {40, 170, 90}, {230, 220, 40}, {240, 60, 30}};
  double t = std::clamp(count / static_cast<double>(kMaxVisplanes), 0.0, 1.0) * 4;
  int i = std::min(3, static_cast<int>(t));
  double f = t - i;
  auto mix = [f](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * f + 0.5); };
  return {mix(kStops[i].r, kStops[i + 1].r), mix(kStops[i].g, kStops[i + 1].g), mix(kStops[i].b, kStops[i + 1].b)};
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  ///< RGB rows, top row first
  void Set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  void Fill(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y) {
      for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x) Set(x, y, c);
    }
  }
  void Line(int x0, int y0, int x1, int y1, Colour c) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
      Set(x0, y0, c);
      if (x0 == x1 && y0 == y1) return;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  // Text in a 5 x 7 pixel font of the few characters the legend needs.
  void Text(int x, int y, const char* text, Colour c) {
    struct Glyph {
      char ch;
      uint8_t rows[7];
    };
    static const Glyph kFont[] = {
        {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},   {'2', {14, 17, 1, 2, 4, 8, 31}},
        {'3', {30, 1, 1, 14, 1, 1, 30}},     {'4', {2, 6, 10, 18, 31, 2, 2}},  {'5', {31, 16, 30, 1, 1, 17, 14}},
        {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},    {'8', {14, 17, 17, 14, 17, 17, 14}},
        {'9', {14, 17, 17, 15, 1, 2, 12}},   {'A', {14, 17, 17, 31, 17, 17, 17}}, {'E', {31, 16, 16, 30, 16, 16, 31}},
        {'F', {31, 16, 16, 30, 16, 16, 16}}, {'I', {14, 4, 4, 4, 4, 4, 14}},   {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
        {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
        {'T', {31, 4, 4, 4, 4, 4, 4}},       {'V', {17, 17, 17, 17, 17, 10, 4}}, {'>', {8, 4, 2, 1, 2, 4, 8}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {':', {0, 4, 0, 0, 0, 4, 0}},
    };
    for (; *text; ++text, x += 6) {
      for (const Glyph& glyph : kFont) {
        if (glyph.ch != *text) continue;
        for (int row = 0; row < 7; ++row) {
          for (int col = 0; col < 5; ++col) {
            if (glyph.rows[row] & (16 >> col)) Set(x + col, y + row, c);
          }
        }
      }
    }
  }
};

void DrawLegend(Picture& picture, int top) {
  int left = kMargin, bar_width = std::min(256, picture.width - 2 * kMargin - 80);
  picture.Text(left, top, "VISPLANES", kText);
  for (int i = 0; i < bar_width; ++i) {
    picture.Fill(left + i, top + 10, left + i, top + 22, Ramp(i * kMaxVisplanes / std::max(1, bar_width - 1)));
  }
  for (int mark : {0, 32, 64, 96, 128}) {
    int x = left + mark * (bar_width - 1) / kMaxVisplanes;
    picture.Fill(x, top + 23, x, top + 25, kText);
    std::string label = std::to_string(mark);
    picture.Text(x - 3 * static_cast<int>(label.size()) + 1, top + 27, label.c_str(), kText);
  }
  int over = left + bar_width + 16;
  picture.Fill(over, top + 10, over + 12, top + 22, kOverLimit);
  picture.Text(over + 18, top + 13, "FATAL", kText);
}

#if defined(KELNOR_HAVE_PNG)

bool Encode(std::FILE* file, const Picture& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  else if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
      png_write_row(png, const_cast<png_bytep>(&picture.pixels[static_cast<size_t>(y) * picture.width * 3]));
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return ok;
}

#else

struct StbSink {
  std::FILE* file;
  bool ok = true;
};

void WriteToFile(void* context, void* data, int size) {
  StbSink& sink = *static_cast<StbSink*>(context);
  if (std::fwrite(data, 1, static_cast<size_t>(size), sink.file) != static_cast<size_t>(size)) sink.ok = false;
}

bool Encode(std::FILE* file, const Picture& picture) {
  StbSink sink{file};
  const int written = stbi_write_png_to_func(WriteToFile, &sink, picture.width, picture.height, 3,
                                             picture.pixels.data(), picture.width * 3);
  return written != 0 && sink.ok;
}

#endif

bool Save(const std::string& path, const Picture& picture, std::string& error) {
  std::FILE* file = OpenFile(path, "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  bool ok = Encode(file, picture);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace

bool WriteHeatMap(const std::string& path, const MapData& map, const MapScan& scan, std::string& error) {
  int min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  if (!map.vertices.empty()) {
    min_x = max_x = map.vertices[0].x;
    min_y = max_y = map.vertices[0].y;
    for (const Vertex& v : map.vertices) {
      min_x = std::min<int>(min_x, v.x), max_x = std::max<int>(max_x, v.x);
      min_y = std::min<int>(min_y, v.y), max_y = std::max<int>(max_y, v.y);
    }
  }
  double extent = std::max({1, max_x - min_x, max_y - min_y});
  double scale = kLongestSide / extent;
  Picture picture;
  picture.width = static_cast<int>((max_x - min_x) * scale) + 2 * kMargin + 1;
  picture.height = static_cast<int>((max_y - min_y) * scale) + 2 * kMargin + 1 + kLegendHeight;
  picture.width = std::max(picture.width, 360);
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
  picture.Fill(0, 0, picture.width - 1, picture.height - 1, kBackground);
  auto px = [&](double x) { return static_cast<int>(std::lround(kMargin + (x - min_x) * scale)); };
  auto py = [&](double y) { return static_cast<int>(std::lround(kMargin + (max_y - y) * scale)); };
  // Coarse places first, then the closer look's smaller squares over them.
  for (const HeatSpot& spot : scan.spots) {
    double half = spot.size / 2.0;
    picture.Fill(px(spot.x - half), py(spot.y + half), std::max(px(spot.x - half), px(spot.x + half) - 1),
                 std::max(py(spot.y + half), py(spot.y - half) - 1), spot.fatal ? kOverLimit : Ramp(spot.visplanes));
  }
  // Two-sided lines first, so that walls stay whole where they meet.
  for (bool walls : {false, true}) {
    for (size_t i = 0; i < map.linedefs.size(); ++i) {
      if (!map.linedef_ok[i]) continue;
      const Linedef& line = map.linedefs[i];
      if ((SideIndex(line.left_side) < 0) != walls) continue;
      const Vertex& a = map.vertices[Index(line.start_vertex)];
      const Vertex& b = map.vertices[Index(line.end_vertex)];
      picture.Line(px(a.x), py(a.y), px(b.x), py(b.y), walls ? kOneSided : kTwoSided);
    }
  }
  DrawLegend(picture, picture.height - kLegendHeight + 4);
  return Save(path, picture, error);
}

#else

bool WriteHeatMap(const std::string& path, const MapData&, const MapScan&, std::string& error) {
  error = "cannot write " + path + ": this build of kelnor-check has no PNG support";
  return false;
}

#endif
