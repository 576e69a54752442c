// How the run presents itself: the language of the program's own texts
// (Russian as it was written, or English on request, chosen by the command
// line alone and never by the locale, so that a run prints the same text on
// every machine), and the additions for a room: headings, an annotated plot
// and a hint at every pause.
#pragma once

#include <cstdint>

enum class Language : std::uint8_t { russian, english };

struct Presentation {
    Language language = Language::russian;
    bool annotate = false;  // headings, axes, legend, visible markers
    bool hints = false;     // what the next key does, at each pause (never kept)
};
