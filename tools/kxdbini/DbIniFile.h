#pragma once

#include <cstdio>

namespace kxdbini {
// Runs one command line; the exit code.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);
} // namespace kxdbini
