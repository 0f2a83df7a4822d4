// PKUNZIP's progress records for the program that started it: "DONE TOTAL\n" in bytes of
// the entries being tested or extracted, on the channel the launcher handed down. Without a
// channel (PKUNZIP run by itself) every call does nothing.
#pragma once

#include <cstdint>

// A new count of total bytes (one archive); sends "0 TOTAL".
void progress_begin(uint64_t total);
// Bytes done, from any thread; a record goes out at most every 100 ms, in rising order.
void progress_add(uint64_t bytes);
// The entry of `size` bytes this thread worked on is finished: the part of it that
// progress_add did not report yet is added.
void progress_entry_done(uint64_t size);
// The count is complete: sends "TOTAL TOTAL".
void progress_end();
// While on, this thread's bytes are not counted: an entry's data checked before the work
// (it is counted when the entry is worked), perhaps while the previous archive's count stands.
void progress_quiet(int on);
