// The heat map of a scan: each place viewed from painted by the most
// visplanes any of its views needs, places where a view passes a fatal limit
// in a colour of their own, the map's lines over them, a grid labelled in map
// units, a mark facing the view's way at each worst view that the map's line
// names, the map's name above and a legend with a scale bar below.
// Written with libpng, or where the build has none (the Windows cross-build)
// with stb's header-only PNG writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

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

constexpr int kMargin = 8;
constexpr int kLeft = 48;  // room for the grid's y labels
constexpr int kTop = 34;   // the map's name and the grid's x labels
constexpr int kLegendHeight = 78;
constexpr int kLeastWidth = 400;
// The grid's step is the smallest of these whose cells are this wide.
constexpr int kGridSteps[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};
constexpr int kLeastCell = 64;

struct Colour {
  uint8_t r, g, b;
};
constexpr Colour kBackground = {24, 24, 28};
constexpr Colour kOneSided = {235, 235, 235};
constexpr Colour kTwoSided = {120, 120, 130};
constexpr Colour kOverLimit = {255, 0, 255};
constexpr Colour kText = {235, 235, 235};
constexpr Colour kGrid = {96, 96, 108};
constexpr Colour kMark = {255, 255, 255};
constexpr Colour kMarkEdge = {0, 0, 0};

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
  void Text(int x, int y, const char* text, Colour c, int zoom = 1) {
    struct Glyph {
      char ch;
      uint8_t rows[7];
    };
    static const Glyph kFont[] = {
        {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},
        {'3', {30, 1, 1, 14, 1, 1, 30}},     {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
        {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}},
        {'9', {14, 17, 17, 15, 1, 2, 12}},   {'A', {14, 17, 17, 31, 17, 17, 17}}, {'E', {31, 16, 16, 30, 16, 16, 31}},
        {'F', {31, 16, 16, 30, 16, 16, 16}}, {'I', {14, 4, 4, 4, 4, 4, 14}},      {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
        {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
        {'T', {31, 4, 4, 4, 4, 4, 4}},       {'V', {17, 17, 17, 17, 17, 10, 4}},  {'>', {8, 4, 2, 1, 2, 4, 8}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {':', {0, 4, 0, 0, 0, 4, 0}},        {'U', {17, 17, 17, 17, 17, 17, 14}},
        {'W', {17, 17, 17, 21, 21, 21, 10}}, {'D', {28, 18, 17, 17, 17, 18, 28}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
    };
    for (; *text; ++text, x += 6 * zoom) {
      for (const Glyph& glyph : kFont) {
        if (glyph.ch != *text) continue;
        for (int row = 0; row < 7; ++row) {
          for (int col = 0; col < 5; ++col) {
            if (glyph.rows[row] & (16 >> col)) {
              Fill(x + col * zoom, y + row * zoom, x + col * zoom + zoom - 1, y + row * zoom + zoom - 1, c);
            }
          }
        }
      }
    }
  }
};

int TextWidth(const std::string& text) { return 6 * static_cast<int>(text.size()) - 1; }

// Text with a dark edge, readable over any colour of the heat.
void EdgedText(Picture& picture, int x, int y, const char* text, Colour c) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) picture.Text(x + dx, y + dy, text, kMarkEdge);
  }
  picture.Text(x, y, text, c);
}

// The grid's step in map units: cells at least kLeastCell pixels wide.
int GridStep(double scale) {
  for (int step : kGridSteps) {
    if (step * scale >= kLeastCell) return step;
  }
  return kGridSteps[std::size(kGridSteps) - 1];
}

// The first multiple of step at or above value.
int FirstLine(int value, int step) {
  int line = value / step * step;
  return line < value ? line + step : line;
}

// Scale bar: one grid step long, ticked at its ends and its middle.
void DrawScaleBar(Picture& picture, int left, int top, int step, double scale) {
  const int length = std::max(1, static_cast<int>(std::lround(step * scale)));
  picture.Fill(left, top + 4, left + length, top + 5, kText);
  for (int tick : {0, length / 2, length}) picture.Fill(left + tick, top, left + tick, top + 9, kText);
  picture.Text(left + length + 8, top + 2, (std::to_string(step) + " UNITS").c_str(), kText);
}

// The letter of each worst view: visplanes, drawsegs, openings, solidsegs.
constexpr char kWorstLetters[] = {'V', 'D', 'O', 'S'};
constexpr int kWorstLimits[] = {kMaxVisplanes, kMaxDrawsegs, kMaxOpenings, kMaxSolidsegs};

int WorstCount(const ScanRow& row, int k) {
  switch (k) {
    case 0:
      return row.counts.visplanes;
    case 1:
      return row.counts.drawsegs;
    case 2:
      return row.counts.openings;
  }
  return row.counts.solidsegs;
}

// A ring at the view's place and a stroke from it the way the view looks,
// white on a black edge, with the limit's letter.
void DrawViewMark(Picture& picture, int x, int y, uint16_t angle, char letter) {
  const double pi = std::acos(-1.0);
  const double turn = angle * (2 * pi / 65536);
  const double cx = std::cos(turn), cy = -std::sin(turn);
  for (const auto& [colour, thick] : {std::pair{kMarkEdge, 2}, std::pair{kMark, 1}}) {
    for (int step = 0; step < 180; ++step) {
      const double a = step * (2 * pi / 180);
      for (int r = 7 - thick; r <= 7 + thick; ++r) {
        picture.Set(x + static_cast<int>(std::lround(r * std::cos(a))),
                    y + static_cast<int>(std::lround(r * std::sin(a))), colour);
      }
    }
    for (int along = 8; along <= 26; ++along) {
      const int sx = x + static_cast<int>(std::lround(along * cx)), sy = y + static_cast<int>(std::lround(along * cy));
      picture.Fill(sx - thick, sy - thick, sx + thick, sy + thick, colour);
    }
  }
  const char text[2] = {letter, '\0'};
  EdgedText(picture, x + 10, y + 9, text, kMark);
}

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
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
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

bool WriteHeatMap(const std::string& path, const std::string& map_name, const MapData& map, const MapScan& scan,
                  int size, std::string& error) {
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
  double scale = size / extent;
  Picture picture;
  picture.width = static_cast<int>((max_x - min_x) * scale) + kLeft + kMargin + 1;
  picture.height = static_cast<int>((max_y - min_y) * scale) + kTop + kMargin + 1 + kLegendHeight;
  picture.width = std::max(picture.width, kLeastWidth);
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
  picture.Fill(0, 0, picture.width - 1, picture.height - 1, kBackground);
  auto px = [&](double x) { return static_cast<int>(std::lround(kLeft + (x - min_x) * scale)); };
  auto py = [&](double y) { return static_cast<int>(std::lround(kTop + (max_y - y) * scale)); };
  // Coarse places first, then the closer look's smaller squares over them.
  for (const HeatSpot& spot : scan.spots) {
    double half = spot.size / 2.0;
    picture.Fill(px(spot.x - half), py(spot.y + half), std::max(px(spot.x - half), px(spot.x + half) - 1),
                 std::max(py(spot.y + half), py(spot.y - half) - 1), spot.fatal ? kOverLimit : Ramp(spot.visplanes));
  }
  // The grid, dotted under the lines, labelled in map units along the top
  // and the left.
  const int step = GridStep(scale);
  for (int x = FirstLine(min_x, step); x <= max_x; x += step) {
    for (int y = py(max_y); y <= py(min_y); y += 2) picture.Set(px(x), y, kGrid);
    const std::string label = std::to_string(x);
    picture.Text(px(x) - TextWidth(label) / 2, kTop - 11, label.c_str(), kText);
  }
  for (int y = FirstLine(min_y, step); y <= max_y; y += step) {
    for (int x = px(min_x); x <= px(max_x); x += 2) picture.Set(x, py(y), kGrid);
    const std::string label = std::to_string(y);
    picture.Text(kLeft - 5 - TextWidth(label), py(y) - 3, label.c_str(), kText);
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
  // The worst views the map's line names with their places (those past a
  // limit), and the one with the most visplanes always.
  for (int k = 0; scan.views > 0 && k < 4; ++k) {
    const ScanRow& row = scan.worst[k];
    if (k == 0 || WorstCount(row, k) > kWorstLimits[k]) {
      DrawViewMark(picture, px(row.x), py(row.y), row.angle, kWorstLetters[k]);
    }
  }
  picture.Text(kMargin, 4, map_name.c_str(), kText, 2);
  DrawLegend(picture, picture.height - kLegendHeight + 4);
  DrawScaleBar(picture, kMargin, picture.height - kLegendHeight + 44, step, scale);
  picture.Text(kMargin, picture.height - kLegendHeight + 62,
               "WORST VIEWS: V VISPLANES  D DRAWSEGS  O OPENINGS  S SOLIDSEGS", kText);
  return Save(path, picture, error);
}

#else

bool WriteHeatMap(const std::string& path, const std::string&, const MapData&, const MapScan&, int,
                  std::string& error) {
  error = "cannot write " + path + ": this build of kelnor-check has no PNG support";
  return false;
}

#endif
