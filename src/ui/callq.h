// The deferred call queue: work posted by mouse handlers, run by the main loop's idle work.
#pragma once

#include <cstdint>

typedef void (*DeferredFn)(int16_t a, int16_t b, int16_t c);

struct DeferredCall {
    DeferredFn function;
    int16_t first;
    int16_t second;
    int16_t third;
};

constexpr int CALL_QUEUE_SIZE = 32;

void call_queue_post(DeferredFn function, int16_t first, int16_t second, int16_t third);
void call_queue_run();
