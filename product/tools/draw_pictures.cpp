// Draws the stand-in product's pictures at build time: the logos and pictures of the
// main form (JPEG) and the dialogs' theme picture (a 16-colour BMP), into the folder
// given as the only argument.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

namespace {

struct Rgb {
  double r, g, b;
};

// Blends linearly from a at t = 0 to b at t = 1. The clamp lets callers pass sums that leave this
// range: MakerLogo's x / 220 + y / 400 reaches about 1.2 in the bottom right corner, which stays
// at b.
Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Image {
 public:
  // The vector zeroes its elements, so an image starts out black.
  Image(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Rows lie one after another from the top: (3, 2) in an image 10 wide is element 23. The
  // position isn't checked, so callers must stay inside the image.
  Rgb& At(int x, int y) { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  const Rgb& At(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  // Calls paint for every pixel with its position; paint may keep the colour it gets.
  void Paint(const std::function<void(double x, double y, Rgb& c)>& paint) {
    // Positions are pixel centres, hence the + 0.5 below: a test such as x > 4 first holds in
    // column 4, at 4.5.
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) paint(x + 0.5, y + 0.5, At(x, y));
  }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// Rounds, then clamps: 0.5 gives 127.5 and so 128, while colours outside 0 to 1 end at 0 or 255.
std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

void WriteJpeg(const Image& image, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The library's standard error handler ends the process on a fatal error, so only a failed open
  // or close reaches main as an exception.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(image.Width());
  cinfo.image_height = static_cast<JDIMENSION>(image.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; they also reset the
  // quality, so that is set afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(image.Width() * 3));
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const Rgb& c = image.At(x, y);
      row[static_cast<std::size_t>(x * 3)] = Byte(c.r);
      row[static_cast<std::size_t>(x * 3 + 1)] = Byte(c.g);
      row[static_cast<std::size_t>(x * 3 + 2)] = Byte(c.b);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Finishing writes the remaining compressed data to out, so the file must stay open until here.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

// Low byte first, as BMP wants it whatever the host's byte order: 0x1234 is appended as 34 12.
void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The 16 colours of the Windows standard palette.
const Rgb kPalette[16] = {{0, 0, 0},   {.5, 0, 0},      {0, .5, 0},   {.5, .5, 0}, {0, 0, .5}, {.5, 0, .5},
                          {0, .5, .5}, {.75, .75, .75}, {.5, .5, .5}, {1, 0, 0},   {0, 1, 0},  {1, 1, 0},
                          {0, 0, 1},   {1, 0, 1},       {0, 1, 1},    {1, 1, 1}};

// Compares squared distances, which order the same as real ones. On a tie the lower index wins:
// (.25, .25, .25) is as far from black as from dark grey, and gives 0. Dithered input may lie
// slightly outside 0 to 1.
int Nearest(Rgb c) {
  int best = 0;
  double bestDistance = 1e9;
  for (int i = 0; i < 16; ++i) {
    const double d =
        std::pow(c.r - kPalette[i].r, 2) + std::pow(c.g - kPalette[i].g, 2) + std::pow(c.b - kPalette[i].b, 2);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

// A 4-bit BMP with the standard palette; ordered dithering keeps the gradients.
void WriteBmp16(const Image& image, const std::string& path) {
  static const double kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // BMP rows fill whole 32-bit words: 117 pixels of 4 bits are 468 bits, rounded up to 15 words or
  // 60 bytes.
  const int stride = ((image.Width() * 4 + 31) / 32) * 4;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(stride * image.Height());
  // File header, info header and 16 palette entries of 4 bytes: the pixels start at byte 118.
  const std::uint32_t offset = 14 + 40 + 16 * 4;
  std::string s = "BM";
  Put32(s, offset + dataSize);
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, 40);
  Put32(s, static_cast<std::uint32_t>(image.Width()));
  Put32(s, static_cast<std::uint32_t>(image.Height()));
  Put16(s, 1);
  Put16(s, 4);
  Put32(s, 0);
  Put32(s, dataSize);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, 16);
  Put32(s, 16);
  for (const Rgb& c : kPalette) {
    // Palette entries are stored blue, green, red and a zero byte.
    s += static_cast<char>(Byte(c.b));
    s += static_cast<char>(Byte(c.g));
    s += static_cast<char>(Byte(c.r));
    s += '\0';
  }
  // The positive height in the header means that the bottom row is stored first.
  for (int y = image.Height() - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < image.Width(); ++x) {
      // The shift runs from -0.235 to about 0.234 and averages nearly zero, so dithering hardly
      // changes the overall brightness. All three channels get the same shift.
      const double t = (kBayer[y % 4][x % 4] / 16.0 - 0.47) * 0.5;
      const Rgb c = image.At(x, y);
      const int index = Nearest({c.r + t, c.g + t, c.b + t});
      // The left pixel of a pair takes the high half of the byte: indexes 4 and 1 make 0x41. With
      // an odd width the last low half stays zero.
      row[static_cast<std::size_t>(x / 2)] |= static_cast<char>(x % 2 ? index : index << 4);
    }
    s += row;
  }
  std::ofstream out(path, std::ios::binary);
  out << s;
  // A failed open also ends up here, since the stream keeps its error state through the write.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A compact disc seen from above, centred at (cx, cy) with radius r, over what lies there.
void DrawDisc(Image& image, double cx, double cy, double r) {
  image.Paint([&](double x, double y, Rgb& c) {
    const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
    // Pixels outside the rim or in the centre hole keep their colour, so the background must be
    // painted before the disc.
    if (d > r || d < r * 0.12) return;
    if (d < r * 0.3) {
      c = {0.82, 0.84, 0.88};
      return;
    }
    const double angle = std::atan2(dy, dx);
    // The phases lie about a third of a turn apart, so the channels peak at different angles;
    // doubling the angle repeats the colours twice around the disc.
    const Rgb sheen{0.5 + 0.5 * std::sin(angle * 2), 0.5 + 0.5 * std::sin(angle * 2 + 2.1),
                    0.5 + 0.5 * std::sin(angle * 2 + 4.2)};
    c = Mix({0.78, 0.8, 0.85}, sheen, 0.35 * (d / r));
    // Comes last so that the dark rim covers the sheen.
    if (d > r - 1.5) c = {0.35, 0.35, 0.4};
  });
}

Image MakerLogo() {
  Image image(220, 80);
  image.Paint([](double x, double y, Rgb& c) { c = Mix({0.25, 0.0, 0.25}, {0.1, 0.1, 0.55}, x / 220 + y / 400); });
  // A ring with a tail: the maker's mark.
  image.Paint([](double x, double y, Rgb& c) {
    const double d = std::hypot(x - 40, y - 40);
    const bool ring = d > 20 && d < 29;
    // The two 52s cancel out, leaving a diagonal band where x and y differ by less than 4; it
    // starts inside the ring and crosses it to the lower right.
    const bool tail = std::abs((x - 52) - (y - 52)) < 4 && x > 50 && x < 70;
    if (ring || tail) c = {1, 0.85, 0.3};
  });
  // Three bars standing for the name.
  for (int bar = 0; bar < 3; ++bar)
    image.Paint([bar](double x, double y, Rgb& c) {
      // Each bar is 30 shorter and 14 lower than the one before: the first ends at x = 205, the
      // third at 145.
      if (x > 85 && x < 205 - bar * 30 && y > 22 + bar * 14 && y < 30 + bar * 14) c = {0.95, 0.95, 1};
    });
  return image;
}

Image AppLogo() {
  Image image(160, 160);
  image.Paint([](double x, double y, Rgb& c) { c = Mix({0.05, 0.05, 0.3}, {0.3, 0.0, 0.3}, (x + y) / 320); });
  DrawDisc(image, 80, 80, 70);
  return image;
}

// Small enough that the main form's picture row clears the feature lines on a 1024-pixel screen.
Image SupportedSystems() {
  Image image(150, 40);
  image.Paint([](double, double y, Rgb& c) { c = Mix({0.9, 0.9, 0.95}, {0.6, 0.65, 0.8}, y / 40); });
  for (int m = 0; m < 3; ++m)  // three monitors: the supported systems
    image.Paint([m](double x, double y, Rgb& c) {
      // Monitors start at 10, 57 and 104; the last ends at 138, inside the width of 150.
      const double left = 10 + m * 47;
      if (x >= left && x <= left + 34 && y >= 4 && y <= 28) {
        const bool screen = x > left + 3 && x < left + 31 && y > 7 && y < 25;
        c = screen ? Mix({0.1, 0.45, 0.6}, {0.05, 0.15, 0.4}, (y - 7) / 18) : Rgb{0.35, 0.35, 0.38};
      } else if ((x > left + 14 && x < left + 20 && y > 28 && y < 33) ||
                 (x > left + 8 && x < left + 26 && y >= 33 && y < 36)) {
        c = {0.35, 0.35, 0.38};
      }
    });
  return image;
}

Image YearPicture() {
  Image image(56, 40);
  image.Paint([](double x, double y, Rgb& c) {
    // Later assignments win, so the order layers white border, page, red heading and grid lines.
    c = {1, 1, 1};
    if (x > 4 && x < 52 && y > 4 && y < 36) c = {0.95, 0.95, 0.85};
    if (x > 4 && x < 52 && y > 4 && y < 11) c = {0.7, 0.1, 0.1};
    // A grid of days.
    if (x > 6 && x < 50 && y > 13 && y < 34 && (static_cast<int>(x - 6) % 7 < 1 || static_cast<int>(y - 13) % 5 < 1))
      c = {0.5, 0.5, 0.5};
  });
  return image;
}

Image ThemePicture() {
  Image image(117, 290);
  image.Paint([](double x, double y, Rgb& c) { c = Mix({0.0, 0.0, 0.55}, {0.5, 0.0, 0.5}, y / 290 + x / 600); });
  DrawDisc(image, 58, 200, 48);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The first failure skips the remaining pictures, but files already written stay in the folder.
  try {
    WriteJpeg(MakerLogo(), dir + "/QuorvaneLogo.jpg");
    WriteJpeg(AppLogo(), dir + "/AppLogo.jpg");
    WriteJpeg(SupportedSystems(), dir + "/OSes.jpg");
    WriteJpeg(YearPicture(), dir + "/Y2Kimg.jpg");
    WriteBmp16(ThemePicture(), dir + "/INSTALLTHEME1.bmp");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
