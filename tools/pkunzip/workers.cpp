// The run of the workers: the entries ordered into tasks (large ones alone, small ones in
// batches read at once), the number of threads, and each thread's loop.
#include "progress.h"
#include "work.h"

#include <sched.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pkunzip {

namespace {

// Small entries are worked in batches of neighbours whose data is read at once.
constexpr uint64_t BATCH_ENTRY = 64u << 10;
constexpr uint64_t BATCH_BYTES = 1u << 20;
constexpr size_t BATCH_ENTRIES = 256;
// Below this average size the threads are limited to TINY_THREADS, in a test to
// TINY_TEST_THREADS.
constexpr uint64_t TINY_AVERAGE = 4u << 10;
constexpr unsigned TINY_THREADS = 4;
constexpr unsigned TINY_TEST_THREADS = 8;

void worker_main(Job* job, int target)
{
    Worker w;
    w.held = &job->held;
    Buffer batch;
    for (;;) {
        size_t t = job->next.fetch_add(1);
        if (t + 1 >= job->tasks.size())
            break;
        size_t first = job->tasks[t], last = job->tasks[t + 1];
        std::vector<Entry>& entries = *job->entries;
        // A batch of small entries: their data in one read. When it cannot be read (the
        // archive shrank), each entry reads its own and reports what is missing.
        const uint8_t* data = nullptr;
        uint64_t base = 0, span = 0;
        if (last - first > 1) {
            base = entries[job->order[first]].data_offset;
            const Entry& end = entries[job->order[last - 1]];
            span = end.data_offset + end.comp_size - base;
            uint8_t* buf = w.reserve(&batch, span, 0);
            if (buf && read_at(job->archive->fd, base, buf, span) == 0)
                data = buf;
        }
        for (size_t k = first; k < last; k++) {
            Entry* e = &entries[job->order[k]];
            uint64_t at = e->data_offset - base;
            work_entry(&w, job, e, target, data ? data + at : nullptr);
            progress_entry_done(e->size);
        }
        w.trim();
        {
            std::lock_guard<std::mutex> g(job->lock);
            for (size_t k = first; k < last; k++)
                job->done[job->order[k]].store(1);
        }
        job->finished.notify_all();
    }
    w.release(&batch);
}

// The CPUs this process may run on.
unsigned usable_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Neighbours in the archive and in one output directory share a batch while their data (with
// the headers between) stays within a read of BATCH_BYTES. The batches of different
// directories take turns, so that the workers seldom make files in the same directory at once
// (the kernel makes them one at a time there). Adds a task for each batch to the job.
void add_small_batches(Job* job, std::vector<Entry>* entries, std::vector<size_t> small)
{
    auto by_data = [&](size_t x, size_t y) {
        return (*entries)[x].data_offset < (*entries)[y].data_offset;
    };
    if (!std::is_sorted(small.begin(), small.end(), by_data))
        std::sort(small.begin(), small.end(), by_data);
    auto dir_of = [&](size_t i) {
        const Entry& e = (*entries)[i];
        return std::string_view(out_path(e)).substr(0, e.dir_len);
    };
    std::vector<std::pair<size_t, size_t>> batches; // ranges of `small`
    uint64_t batch_start = 0;
    for (size_t k = 0; k < small.size(); k++) {
        const Entry& e = (*entries)[small[k]];
        if (k == 0 || e.data_offset + e.comp_size - batch_start > BATCH_BYTES ||
            k - batches.back().first >= BATCH_ENTRIES ||
            dir_of(small[k]) != dir_of(small[batches.back().first])) {
            batches.push_back({k, k});
            batch_start = e.data_offset;
        }
        batches.back().second = k + 1;
    }
    std::vector<std::vector<size_t>> by_dir; // batch numbers, per directory
    std::unordered_map<std::string_view, size_t> dir_index;
    for (size_t b = 0; b < batches.size(); b++) {
        auto [it, fresh] = dir_index.emplace(dir_of(small[batches[b].first]), by_dir.size());
        if (fresh)
            by_dir.emplace_back();
        by_dir[it->second].push_back(b);
    }
    for (size_t turn = 0, left = batches.size(); left > 0; turn++) {
        for (const std::vector<size_t>& list : by_dir) {
            if (turn >= list.size())
                continue;
            job->tasks.push_back(job->order.size());
            for (size_t k = batches[list[turn]].first; k < batches[list[turn]].second; k++)
                job->order.push_back(small[k]);
            left--;
        }
    }
}

// A thread per usable CPU. Tiny entries take fewer: making their files costs the kernel more
// in locks (of the directories they are made in) than more threads win; testing them, where
// inflating is all the work, more than eight win less than starting them and the memory they
// touch at once cost.
unsigned worker_count(const Job& job, const UnzipOptions& opt, uint64_t total)
{
    unsigned n = opt.threads > 0 ? unsigned(opt.threads) : usable_cpus();
    n = std::clamp(n, 1u, 16u);
    if (!job.order.empty() && total / job.order.size() < TINY_AVERAGE)
        n = std::min(n, opt.test ? TINY_TEST_THREADS : TINY_THREADS);
    n = unsigned(std::min<size_t>(n, job.tasks.size() - 1));
    if (total < (256u << 10))
        n = std::min(n, 1u);
    return n;
}

} // namespace

std::unique_ptr<Run> start_work(const Archive& a, std::vector<Entry>* entries,
                                const UnzipOptions& opt, int target)
{
    auto run = std::make_unique<Run>(entries);
    Job& job = run->job;
    job.archive = &a;
    job.options = &opt;
    job.entries = entries;
    // Large entries go first, largest first, a task each; small ones in batches after them.
    uint64_t total = 0;
    std::vector<size_t> small;
    for (size_t i = 0; i < entries->size(); i++) {
        const Entry& e = (*entries)[i];
        if (e.action != ACT_WORK)
            continue;
        total += e.size;
        if (e.comp_size <= BATCH_ENTRY && e.size <= BATCH_ENTRY * 16)
            small.push_back(i);
        else
            job.order.push_back(i);
    }
    progress_begin(total);
    std::stable_sort(job.order.begin(), job.order.end(), [&](size_t x, size_t y) {
        return (*entries)[x].comp_size > (*entries)[y].comp_size;
    });
    for (size_t k = 0; k < job.order.size(); k++)
        job.tasks.push_back(k);
    add_small_batches(&job, entries, std::move(small));
    job.tasks.push_back(job.order.size());
    unsigned n = worker_count(job, opt, total);
    for (unsigned t = 0; t < n; t++)
        run->threads.emplace_back(worker_main, &job, target);
    return run;
}

} // namespace pkunzip
