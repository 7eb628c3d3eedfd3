/*
 * Grabs images of a gradient panel and compares single pixels with colours worked out by hand,
 * then checks when the panel repaints and which panel MainBackdrop points to. The fixture puts a
 * counting backdrop into a visible 256 x 256 form that owns it, and the tests change its
 * properties through setters before they grab. The last test does without the fixture: it reads a
 * form from text and follows MainBackdrop as the Tag value -1 passes from one backdrop to another.
 */
#include "dialogs/cmp_TBackDrop.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"

namespace {

using namespace dialogs;
using vcl::TColor;

// The image keeps red in bits 16 to 23 and blue in the low byte, while a TColor has them the other
// way round: blue is 0x0000FF in the image and 0xFF0000 as a TColor. Without the swap, red and
// blue would trade places in every comparison.
TColor At(const vcl::TBitmapImage& image, int x, int y) {
  const std::uint32_t p = image.Pixel(x, y);
  return vcl::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A backdrop that counts its paintings.
// Within a stripe or two of the colour: a panel whose height is no multiple of 256 starts and ends
// with stripes rounded away.
void ExpectNear(TColor actual, TColor expected) {
  EXPECT_NEAR(vcl::GetRValue(actual), vcl::GetRValue(expected), 2);
  EXPECT_NEAR(vcl::GetGValue(actual), vcl::GetGValue(expected), 2);
  EXPECT_NEAR(vcl::GetBValue(actual), vcl::GetBValue(expected), 2);
}

// Counts and then runs the inherited painting, so the pixels are still those of TBackdrop.
class TCountingBackdrop : public TBackdrop {
 public:
  using TBackdrop::TBackdrop;
  void Paint(vcl::TCanvas& Canvas) override {
    ++paints;
    TBackdrop::Paint(Canvas);
  }
  int paints = 0;
};

class BackdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<vcl::TForm>(nullptr);
    form->SetClientWidth(256);
    form->SetClientHeight(256);
    // The form owns the backdrop, so the raw pointer is not deleted here; it dangles once TearDown
    // has reset the form.
    backdrop = new TCountingBackdrop(form.get());
    backdrop->SetParent(form.get());
    form->Show();
  }
  void TearDown() override { form.reset(); }
  std::unique_ptr<vcl::TForm> form;
  TCountingBackdrop* backdrop = nullptr;
};

// 256 pixels along the axis: every stripe is one pixel wide.
TEST_F(BackdropTest, EachDirectionPaintsItsGradient) {
  const TColor start = vcl::RGB(0, 0, 255), end = vcl::RGB(255, 255, 0);
  const TColor halfway = vcl::RGB(128, 128, 127);  // stripe 128 of 255 steps from start
  // A run from end to start has red 255 - 128 = 127 and blue 128 at stripe 128, one off from
  // halfway in each channel, so an exact comparison tells the two directions apart.
  const TColor halfwayBack = vcl::RGB(127, 127, 128);
  struct Case {
    TDirection direction;
    bool alongX;
    TColor edge0, middle, edge1;
  };
  // The In and Out names do not carry over between the axes: bdHorzIn has the start colour in the
  // middle, bdVertIn the end colour.
  const Case cases[] = {
      {TDirection::bdUp, false, start, halfway, end},  {TDirection::bdDown, false, end, halfwayBack, start},
      {TDirection::bdLeft, true, start, halfway, end}, {TDirection::bdRight, true, end, halfwayBack, start},
      {TDirection::bdHorzIn, false, end, start, end},  {TDirection::bdHorzOut, false, start, end, start},
      {TDirection::bdVertIn, true, start, end, start}, {TDirection::bdVertOut, true, end, start, end},
  };
  backdrop->SetStartColor(start);
  backdrop->SetEndColor(end);
  for (const Case& c : cases) {
    SCOPED_TRACE(TDirectionInfo.identifiers[static_cast<int>(c.direction)]);
    backdrop->SetDirection(c.direction);
    const vcl::TBitmapImage shot = backdrop->GrabImage();
    ASSERT_EQ(shot.Width, 256);
    ASSERT_EQ(shot.Height, 256);
    auto pixel = [&](int along, int across) { return c.alongX ? At(shot, along, across) : At(shot, across, along); };
    // Three places across the gradient show that a stripe keeps one colour over its whole length.
    for (int across : {0, 100, 255}) {
      EXPECT_EQ(pixel(0, across), c.edge0);
      EXPECT_EQ(pixel(128, across), c.middle);
      EXPECT_EQ(pixel(255, across), c.edge1);
    }
  }
  backdrop->GrabToPng(std::string(SONABIRD_BINARY_DIR) + "/artifacts/backdrop_vertout.png");
}

TEST_F(BackdropTest, DefaultsAndAShortPanel) {
  EXPECT_EQ(backdrop->Align(), vcl::TAlign::alClient);
  EXPECT_EQ(backdrop->BoundsRect(), (vcl::TRect{0, 0, 256, 256}));
  // The backdrop is aligned to the client area, so it shrinks with the form and 256 colour steps
  // must share 100 rows, about 2.5 levels a row.
  form->SetClientHeight(100);
  const vcl::TBitmapImage shot = backdrop->GrabImage();
  ASSERT_EQ(shot.Height, 100);
  ExpectNear(At(shot, 10, 0), vcl::clBlue);
  ExpectNear(At(shot, 10, 99), vcl::clBlack);
  // Every row belongs to one stripe: the blue falls row by row without a gap.
  for (int y = 1; y < 100; ++y) EXPECT_LT(vcl::GetBValue(At(shot, 10, y)), vcl::GetBValue(At(shot, 10, y - 1)));
  // The start colour is still the default blue, so both ends are now equal and the gradient has no
  // difference to spread.
  backdrop->SetEndColor(vcl::clBlue);
  const vcl::TBitmapImage flat = backdrop->GrabImage();
  EXPECT_EQ(At(flat, 0, 0), vcl::clBlue);
  EXPECT_EQ(At(flat, 255, 99), vcl::clBlue);
}

TEST_F(BackdropTest, SettingAValueItHoldsDoesNotRepaint) {
  // Paintings still pending from Show must happen before the count is taken, or one of them could
  // be blamed on a setter.
  vcl::Application().ProcessMessages();
  const int before = backdrop->paints;
  backdrop->SetDirection(TDirection::bdUp);
  backdrop->SetStartColor(0xFF0000);
  backdrop->SetEndColor(0);
  EXPECT_EQ(backdrop->paints, before);
  // No messages are processed between this call and the check, so a real change has to paint at
  // once and exactly once.
  backdrop->SetEndColor(vcl::clRed);
  EXPECT_EQ(backdrop->paints, before + 1);
}

TEST(MainBackdrop, StoredTagMakesItMainAndOnlyOneHoldsIt) {
  vcl::RegisterControlClasses();
  // The reader finds TBackdrop by its name in the text, so the class has to be registered before
  // the form is read.
  vcl::RegisterClass(TBackdrop::StaticClass());
  // EndColor 4194368 is 0x400040, blue 64 and red 64, which is the RGB(64, 0, 64) expected in the
  // bottom row.
  const char* text = R"(object Main: TForm
  ClientHeight = 120
  ClientWidth = 160
  object Backdrop1: TBackdrop
    Tag = -1
    EndColor = 4194368
  end
end
)";
  auto main = std::make_unique<vcl::TForm>(nullptr);
  vcl::ReadRootComponent(*main, {"Main.dfm", text});
  auto* first = dynamic_cast<TBackdrop*>(main->FindComponent("Backdrop1"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MainBackdrop, first);
  EXPECT_EQ(first->BoundsRect(), (vcl::TRect{0, 0, 160, 120}));
  main->Show();
  const vcl::TBitmapImage shot = first->GrabImage();
  ExpectNear(At(shot, 80, 0), vcl::clBlue);
  ExpectNear(At(shot, 80, 119), vcl::RGB(64, 0, 64));

  auto* second = new TBackdrop(main.get());
  // Taking the tag moves the role: the former holder's Tag falls back to 0, so two backdrops do
  // not both claim it.
  second->SetTag(-1);
  EXPECT_EQ(MainBackdrop, second);
  EXPECT_EQ(first->Tag, 0);
  second->SetTag(3);
  EXPECT_EQ(MainBackdrop, nullptr);
  first->SetTag(-1);
  // Deleting the holder must clear the global, which would otherwise point to freed memory.
  delete first;
  EXPECT_EQ(MainBackdrop, nullptr);

  TBackdrop copy(nullptr);
  second->SetDirection(TDirection::bdVertIn);
  second->SetStartColor(vcl::clRed);
  copy.Assign(*second);
  EXPECT_EQ(copy.Direction(), TDirection::bdVertIn);
  EXPECT_EQ(copy.StartColor(), vcl::clRed);
  // The end colour of second was left at its default, black, and that is what the copy holds.
  EXPECT_EQ(copy.EndColor(), 0);
}

}  // namespace
