// The page's side of the web backend: what the program's start tells it.
#pragma once

// Hands the page the code page, the palette and the keyboard's scan codes;
// before anything is written.
void page_start();
