// The shrink decoder as it was before its fast loop, kept word for word as the reference that
// the one PKUNZIP runs is compared against: the code table's rules (partial clearings, codes
// whose prefix was freed, undefined strings) are subtle, and a faster loop must not change
// what any stream, valid or damaged, decodes to.
#include "unshrink_reference.h"

#include "pkunzip/bitio.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int FIRST_CODE = 257;
constexpr int CODES = 8192;
constexpr uint16_t FREE = 0xFFFF;
constexpr int WORDS = CODES / 64;

// Sets of codes, a bit each.
struct CodeSet {
    uint64_t w[WORDS] = {};
    void set(int c) { w[c >> 6] |= uint64_t(1) << (c & 63); }
    void clear(int c) { w[c >> 6] &= ~(uint64_t(1) << (c & 63)); }
};

// A code's string: its prefix code (FREE when the code is free) and its last byte.
struct Node {
    uint16_t prefix;
    uint8_t ext;
};

// The code table. A partial clearing frees the codes no other code extends, and the codes
// handed out next are the ones that were not extended at the clearing, lowest first. The
// codes no other code extends are kept as a set up to date with every assignment, so that a
// clearing costs a pass over the sets' words and a step per code it frees (each freed code
// was assigned once, for a code read), never a pass over the whole table.
struct Table {
    Node node[CODES];
    uint16_t children[CODES] = {}; // assigned extensions
    CodeSet leaves;                // codes from FIRST_CODE that no assigned code extends
    // The codes to hand out, taken lowest first: those from `next` on are still to come, those
    // below have been handed out.
    CodeSet queue;
    int next = FIRST_CODE;
    // Where `next` stood after the last clearing, and whether that one freed a code: when
    // neither changed, another clearing changes nothing.
    int next_at_clear = -1;
    bool freed_at_clear = false;
    // A string, spelled from its end: it ends at stack[CODES]; 8 bytes after it let it be
    // copied a word at a time.
    uint8_t stack[CODES + 1 + 8] = {};

    Table()
    {
        for (Node& n : node)
            n = {FREE, 0};
        for (int c = FIRST_CODE; c < CODES; c++)
            leaves.set(c);
        queue = leaves;
    }
};

// The lowest code still to hand out, or -1.
inline int queue_head(const Table& t)
{
    int k = t.next >> 6;
    if (k >= WORDS)
        return -1;
    uint64_t w = t.queue.w[k] & (~uint64_t(0) << (t.next & 63));
    while (!w) {
        if (++k == WORDS)
            return -1;
        w = t.queue.w[k];
    }
    return k * 64 + __builtin_ctzll(w);
}

// The code `code` (the queue's head) becomes prefix's string extended by ext.
inline void assign(Table* t, int code, int prefix, uint8_t ext)
{
    t->node[code] = {uint16_t(prefix), ext};
    t->next = code + 1;
    // A literal's count is kept too, unused: it saves a test for every code.
    t->children[prefix]++;
    t->leaves.clear(prefix);
}

void partial_clear(Table* t)
{
    if (t->next == t->next_at_clear && !t->freed_at_clear)
        return;
    // Which codes are extended is taken before any is freed: a code whose extensions all go
    // now is freed at the next clearing. The leaves not waiting in the queue are assigned (or
    // free already, their extensions gone since: freeing them again changes nothing).
    CodeSet freed;
    for (int k = 0; k < WORDS; k++) {
        uint64_t waiting = t->queue.w[k];
        if (k < (t->next >> 6))
            waiting = 0;
        else if (k == (t->next >> 6))
            waiting &= ~uint64_t(0) << (t->next & 63);
        freed.w[k] = t->leaves.w[k] & ~waiting;
    }
    t->queue = t->leaves;
    t->next = FIRST_CODE;
    t->next_at_clear = t->next;
    t->freed_at_clear = false;
    for (int k = 0; k < WORDS; k++) {
        for (uint64_t w = freed.w[k]; w; w &= w - 1) {
            int c = k * 64 + __builtin_ctzll(w);
            int p = t->node[c].prefix;
            if (p == FREE)
                continue;
            t->node[c].prefix = FREE;
            t->freed_at_clear = true;
            if (--t->children[p] == 0 && p >= FIRST_CODE)
                t->leaves.set(p);
        }
    }
}

// Spells code's string onto the stack from its last byte back to its first, where the code about to be assigned (head)
// stands for prev's string extended by the string's own first byte: a code may lead through
// it once. Returns the length, or 0 when the string is undefined.
inline size_t spell(Table* t, int code, int head, int prev)
{
    size_t n = 0;
    size_t hole = SIZE_MAX; // where head's last byte goes once the first byte is known
    int c = code;
    while (c >= FIRST_CODE) {
        Node nd = t->node[c];
        int p = nd.prefix;
        if (n == CODES)
            return 0;
        if (p == FREE) {
            if (c != head || hole != SIZE_MAX || prev < 0)
                return 0;
            hole = n++;
            c = prev;
            continue;
        }
        if (p == c)
            return 0;
        t->stack[CODES - n++] = nd.ext;
        c = p;
    }
    t->stack[CODES - n++] = static_cast<uint8_t>(c);
    if (hole != SIZE_MAX)
        t->stack[CODES - hole] = static_cast<uint8_t>(c);
    return n;
}

} // namespace

int unshrink_reference(const DecodeIo& io, uint64_t out_size)
{
    if (out_size == 0)
        return DECODE_OK;
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 0, out_size);
    std::unique_ptr<Table> table = std::make_unique<Table>();
    Table& t = *table;
    int head = queue_head(t);

    int width = 9;
    int prev = -1;
    while (out.total < out.limit && !out.failed) {
        int code = bits_get(&in, width);
        if (in.bad)
            return DECODE_DATA;
        if (code == 256) {
            int control = bits_get(&in, width);
            if (in.bad)
                return DECODE_DATA;
            if (control == 1 && width < 13)
                width++;
            else if (control == 2) {
                partial_clear(&t);
                head = queue_head(t);
            } else
                return DECODE_DATA;
            continue;
        }
        if (code < 256) {
            // A literal, the commonest code: its string is itself.
            if (prev >= 0 && head >= 0) {
                assign(&t, head, prev, uint8_t(code));
                head = queue_head(t);
            }
            out_byte(&out, uint8_t(code));
            prev = code;
            continue;
        }
        if (prev < 0)
            return DECODE_DATA;
        size_t n = spell(&t, code, head, prev);
        if (n == 0)
            return DECODE_DATA;
        // The new code is prev's string extended by the first byte of this one.
        const uint8_t* str = t.stack + CODES + 1 - n;
        if (prev >= 0 && head >= 0) {
            assign(&t, head, prev, str[0]);
            head = queue_head(t);
        }
        uint64_t room = out.limit - out.total;
        size_t take = n < room ? n : static_cast<size_t>(room);
        if (out.pos + take < out.full) {
            uint8_t* d = out.buf.data() + out.pos;
            for (size_t i = 0; i < take; i += 8)
                std::memcpy(d + i, str + i, 8);
            out.pos += take;
            out.total += take;
        } else {
            for (size_t i = 0; i < take; i++)
                out_byte(&out, str[i]);
        }
        prev = code;
    }
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
