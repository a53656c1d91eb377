#pragma once
// A property of a fuzz target: when it does not hold, the input is a finding, so the run stops
// with the property's text (libFuzzer then keeps the input as a crash).
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                 \
    do {                                                                                                      \
        if (!(condition)) {                                                                                   \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);             \
            std::abort();                                                                                     \
        }                                                                                                     \
    } while (false)
