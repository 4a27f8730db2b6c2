/*
 * Checks the colours of a gradient's bands by index and then the pixels it paints, including step
 * counts and heights too small for a full ramp.
 */
#include "guitoolkit/gradient.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

TEST(Gradient, BandsRunFromTheStartToTheEndColourInEvenSteps) {
  const CGradient ramp(QColor(255, 255, 255), QColor(0x7B, 0xFF, 0x21), 30);
  EXPECT_EQ(ramp.ColorAt(0), QColor(255, 255, 255));
  EXPECT_EQ(ramp.ColorAt(29), QColor(0x7B, 0xFF, 0x21));
  EXPECT_EQ(ramp.ColorAt(99), QColor(0x7B, 0xFF, 0x21)) << "clamped";
  EXPECT_EQ(ramp.ColorAt(-3), QColor(255, 255, 255)) << "clamped";
  const QColor middle = ramp.ColorAt(15);
  // Thirty bands have 29 steps between them. Red at band 15 is 255 - 132 * 15 / 29, about 186.7,
  // and the tolerance of 0.5 allows for rounding to a whole number.
  EXPECT_NEAR(middle.red(), 255 + (0x7B - 255) * 15 / 29.0, 0.5);
  // A step count of 0 is raised to 1.
  EXPECT_EQ(CGradient(Qt::black, Qt::red, 0).GetStepCount(), 1);
  EXPECT_EQ(CGradient(Qt::black, Qt::red, 1).ColorAt(0), QColor(Qt::red)) << "one band: the end colour";
}

TEST(Gradient, FillCoversTheRectangleTopDownAlsoWhenItIsLowerThanTheSteps) {
  for (int height : {60, 31, 7, 1}) {
    // One extra row above and one below stay blue if the fill keeps inside its rectangle.
    QImage image(10, height + 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
      QPainter painter(&image);
      CGradient(Qt::white, Qt::black, 30).FillVertical(painter, QRect(0, 1, 10, height));
    }
    EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::blue)) << height;
    EXPECT_EQ(image.pixelColor(5, height + 1), QColor(Qt::blue)) << height;
    EXPECT_EQ(image.pixelColor(5, height), QColor(Qt::black)) << height << ": ends with the end colour";
    // With a height of 1 the only row has the end colour, so there is no start colour to check.
    if (height > 1) {
      EXPECT_EQ(image.pixelColor(5, 1), QColor(Qt::white)) << height;
    }
  }
}

}  // namespace
