// The page's side of the web backend: what the program's start tells it, and
// what the page asks of the run.
#pragma once

#include <string>

#include "core/presentation.hpp"

// Hands the page the code page, the palette and the keyboard's scan codes;
// before anything is written.
void page_start();

enum class PageMode { run, batch, coefficients };
struct PageOptions {
    PageMode mode = PageMode::run;
    Language language = Language::russian;
    bool annotate = false;
};
// What the page asked for this run.
PageOptions page_options();

// Text for the page to keep (the coefficients), as UTF-8.
void page_output(const std::string& text);
