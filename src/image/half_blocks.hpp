// The picture as coloured half blocks: each cell of the terminal shows two
// halves, upper and lower, each coloured by its block of the framebuffer. Any
// colour other than black shows there, the one rarest in the whole picture
// first: averaged, lines one pixel wide would fade into the black around
// them, and the small marks under the long lines.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framebuffer.hpp"

// How the terminal is told a colour: as red, green and blue; as the nearest
// of the 256-colour palette's cube and grey ramp (whose entries, unlike the
// first 16, no theme changes); or as one of the 16 colours it names.
enum class ColourDepth { direct, indexed_256, indexed_16 };

// The 256-colour palette's entry nearest a colour 0xRRGGBB, from 16 to 255.
int nearest_256(std::uint32_t rgb);

// The picture at the top left of columns x rows cells: half_columns x
// half_rows halves (at most columns x 2 rows) of the framebuffer, black
// around it. Row after row, each ended with the attributes reset and, but for
// the last, a new line.
void encode_half_blocks(const Framebuffer& fb, int columns, int rows, int half_columns,
                        int half_rows, ColourDepth depth, std::string& out);
