#pragma once

#include "kxDatMod.h"

// The database chooser as the data module sees it, without widgets.
using FuzzChooser = TDbList;

// Stops the run with a message libFuzzer shows with the input.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            abort();                                                                               \
        }                                                                                          \
    } while (false)
