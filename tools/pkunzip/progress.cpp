// PKUNZIP's progress records. The channel is a socket: a record that cannot be sent at once
// is dropped (the next one says more), and a closed reader never stops the extraction.
#include "progress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include <sys/socket.h>

#include "dos/dos.h"

namespace {

constexpr int64_t INTERVAL_MS = 100;

int channel = -2; // -2 not looked up yet, -1 none
std::atomic<uint64_t> done{0};
uint64_t total = 0;
std::atomic<int64_t> next_ms{0};
std::mutex send_lock;
uint64_t sent = 0;
thread_local uint64_t entry_reported = 0;
thread_local int quiet = 0;

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sends the count as it stands, unless a later one went out already; with send_lock held.
void send_record(uint64_t value)
{
    if (channel < 0 || value < sent)
        return;
    char line[48];
    int n = std::snprintf(line, sizeof line, "%llu %llu\n", (unsigned long long)value,
                          (unsigned long long)total);
    if (send(channel, line, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
        channel = -1;
    sent = value;
}

} // namespace

void progress_begin(uint64_t bytes)
{
    if (channel == -2)
        channel = dos_progress_channel();
    if (channel < 0)
        return;
    std::lock_guard<std::mutex> g(send_lock);
    done = 0;
    sent = 0;
    total = bytes;
    next_ms = now_ms() + INTERVAL_MS;
    if (total)
        send_record(0);
}

void progress_add(uint64_t bytes)
{
    if (quiet)
        return;
    entry_reported += bytes;
    if (channel < 0)
        return;
    uint64_t value = done.fetch_add(bytes) + bytes;
    int64_t now = now_ms();
    int64_t due = next_ms.load();
    if (now < due || !next_ms.compare_exchange_strong(due, now + INTERVAL_MS))
        return;
    std::lock_guard<std::mutex> g(send_lock);
    send_record(std::max(value, done.load()));
}

void progress_entry_done(uint64_t size)
{
    uint64_t rest = size > entry_reported ? size - entry_reported : 0;
    entry_reported = 0;
    if (rest)
        progress_add(rest);
    entry_reported = 0;
}

void progress_quiet(int on) { quiet = on; }

void progress_end()
{
    if (channel < 0 || !total)
        return;
    std::lock_guard<std::mutex> g(send_lock);
    done = total;
    send_record(total);
}
