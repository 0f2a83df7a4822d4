// The workers that test or extract the entries in parallel: their buffers, the job they
// share and a run of them. Internal to the extractor.
#pragma once

#include "extract.h"
#include "inflatemem.h"

#include <libdeflate.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pkunzip {

// The workers' whole-entry buffers together; an entry that does not fit is streamed.
constexpr uint64_t BUFFER_BUDGET = 64ull << 20;
// What a worker keeps allocated between entries.
constexpr uint64_t KEEP_BUFFERS = 2ull << 20;

// One of a worker's two buffers: the compressed data read, and what it inflates to.
struct Buffer {
    uint8_t* data = nullptr;
    uint64_t cap = 0;
};

struct Worker {
    libdeflate_decompressor* inflater = nullptr;
    InflateTables tables; // the small entries' inflater
    Buffer in, out;
    std::atomic<uint64_t>* held = nullptr; // all workers' buffer bytes

    ~Worker()
    {
        if (inflater)
            libdeflate_free_decompressor(inflater);
        release(&in);
        release(&out);
    }

    // A buffer of at least n bytes, or null when memory is short or, with `budgeted`, when
    // the workers' shared budget cannot take it (the entry is then streamed). The small
    // buffers of streaming are always granted.
    uint8_t* reserve(Buffer* b, uint64_t n, int budgeted)
    {
        // An empty entry still gets a buffer: null means only that memory is short.
        if (b->data && n <= b->cap)
            return b->data;
        uint64_t more = n - b->cap;
        uint64_t used = held->load();
        do {
            if (budgeted && used + more > BUFFER_BUDGET)
                return nullptr;
        } while (!held->compare_exchange_weak(used, used + more));
        free(b->data);
        b->data = static_cast<uint8_t*>(malloc(n ? n : 1));
        if (!b->data) {
            held->fetch_sub(n);
            b->cap = 0;
            return nullptr;
        }
        b->cap = n;
        return b->data;
    }

    void release(Buffer* b)
    {
        free(b->data);
        if (held)
            held->fetch_sub(b->cap);
        *b = Buffer{};
    }

    // Large buffers go back after their entry, so that the budget stays free for the others.
    void trim()
    {
        if (in.cap + out.cap > KEEP_BUFFERS) {
            release(&in);
            release(&out);
        }
    }
};

struct Job {
    std::atomic<uint64_t> held{0};
    const Archive* archive;
    const UnzipOptions* options;
    std::vector<Entry>* entries;
    // Indexes of ACT_WORK entries: the large ones, largest first, then the small ones in the
    // order of the archive, in batches whose data is read at once.
    std::vector<size_t> order;
    std::vector<size_t> tasks; // where each task starts in `order`, and the end
    std::atomic<size_t> next{0};
    std::vector<std::atomic<int>> done; // by entry index
    std::mutex lock;
    std::condition_variable finished;

    explicit Job(size_t n) : done(n) {}
};

// The workers of one archive while they run. Ending it early stops them after the tasks
// they are on.
struct Run {
    Job job;
    std::vector<Entry>* entries;
    std::vector<std::thread> threads;

    explicit Run(std::vector<Entry>* list) : job(list->size()), entries(list) {}
    ~Run()
    {
        job.next.store(job.tasks.size());
        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }
};

// ---- One entry (entrywork.cpp) ----
// Tests or extracts one entry. `data`, when a batch read brought it in already, holds the
// entry's data; else it is null and the entry reads its own.
void work_entry(Worker* w, Job* job, Entry* e, int target, const uint8_t* data);

// ---- The run (workers.cpp) ----
// Starts the workers on the entries to work on (ACT_WORK), making their files below the
// directory target (a test makes none).
std::unique_ptr<Run> start_work(const Archive& a, std::vector<Entry>* entries,
                                const UnzipOptions& opt, int target);

// ---- The report (plan.cpp) ----
// Prints each entry's line in archive order as its result arrives, and waits for the
// workers. Entries that were started but are no longer to be worked on are not reported.
int report_work(Run* run, const UnzipOptions& opt);

} // namespace pkunzip
