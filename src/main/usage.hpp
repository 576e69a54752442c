// Texts made at configure time: the usage from usage.txt (the man page is made
// from the same file) and the project's version.
#pragma once

extern const char usage_text[];
extern const char version_text[];
