// The framebuffer in the palette's colours, as a binary PPM file.
#pragma once

bool write_framebuffer_ppm(const char* path);
