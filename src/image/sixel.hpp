// The picture as a sixel image: bands of six rows, each colour of a band a
// line of sixel characters run-length encoded, only the colours the picture
// uses defined, each in the whole percentages nearest the palette's.
#pragma once

#include <string>

#include "image/scale.hpp"

// The sixel percentage nearest an 8-bit component: 0x55 is 33.
int sixel_percent(int component);

// The canvas (its height a whole number of bands) as one sixel device
// control string, appended to out. Every pixel is painted, black too, so that
// the terminal's background shows nowhere.
void encode_sixel(const Framebuffer& fb, const Canvas& canvas, std::string& out);
