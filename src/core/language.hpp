// The language of the program's own texts: Russian as it was written, or
// English on request. Chosen by the command line alone, never by the locale,
// so that a run prints the same text on every machine.
#pragma once

#include <cstdint>

enum class Language : std::uint8_t { russian, english };
