// Code page 866 (Russian MS-DOS), as a PC text screen shows it.
#pragma once

#include <cstddef>

// The Unicode character shown for each byte. Bytes 0..31 and 127 are the
// PC's glyphs, not controls; byte 0 shows as a blank.
extern const char32_t cp866_glyph[256];

// Byte for a Unicode character, or -1 when the code page has none.
int cp866_from_unicode(char32_t c);

// Writes the terminal form of byte b to out (room for 4 bytes) and returns its
// length: CR, LF, BS and BEL pass as controls, every other byte as its glyph.
std::size_t terminal_glyph(unsigned char b, char* out);

// Converts bytes for the terminal into out, as many as fit in room (at least
// 4); advances bytes and count past them and returns the length written.
std::size_t terminal_text(const unsigned char*& bytes, std::size_t& count, char* out,
                          std::size_t room);
