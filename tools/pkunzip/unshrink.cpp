// Method 1, shrink: LZW with codes of 9 to 13 bits, where code 256 announces either a wider
// code (followed by 1) or a partial clearing (followed by 2) that frees every code no other
// code extends. Freed codes are handed out again lowest first. A code whose prefix was freed
// keeps pointing at that slot and means whatever the slot holds once it is reused; one that
// became its own prefix can never be decoded.
#include "bitio.h"
#include "decode.h"

#include <cstdint>
#include <vector>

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

// The code table. A partial clearing frees the codes no other code extends, and the codes
// handed out next are the ones that were not extended at the clearing, lowest first. Both are
// kept as sets up to date with every assignment, so that a clearing costs a pass over the
// sets' words and a step per code it frees (each freed code was assigned once, for a code
// read), never a pass over the whole table.
struct Table {
    std::vector<uint16_t> prefix = std::vector<uint16_t>(CODES, FREE);
    std::vector<uint8_t> ext = std::vector<uint8_t>(CODES, 0);
    std::vector<uint16_t> children = std::vector<uint16_t>(CODES, 0); // assigned extensions
    CodeSet leaves;   // codes from FIRST_CODE that no assigned code extends
    CodeSet assigned; // codes from FIRST_CODE whose prefix is set
    CodeSet queue;    // the codes still to hand out
    int cursor = 0;   // the queue's words below this one are empty
    // Something was assigned or freed since the last clearing: another one changes nothing
    // otherwise.
    bool changed = true;
    std::vector<uint8_t> stack = std::vector<uint8_t>(CODES + 1);

    Table()
    {
        for (int c = FIRST_CODE; c < CODES; c++)
            leaves.set(c);
        queue = leaves;
    }
};

// The lowest code still to hand out, or -1.
int queue_head(Table* t)
{
    for (; t->cursor < WORDS; t->cursor++)
        if (uint64_t w = t->queue.w[t->cursor])
            return t->cursor * 64 + __builtin_ctzll(w);
    return -1;
}

void assign(Table* t, int code, int prefix, uint8_t ext)
{
    t->prefix[code] = uint16_t(prefix);
    t->ext[code] = ext;
    t->assigned.set(code);
    t->queue.clear(code);
    if (prefix >= FIRST_CODE && t->children[prefix]++ == 0)
        t->leaves.clear(prefix);
    t->changed = true;
}

void partial_clear(Table* t)
{
    if (!t->changed)
        return;
    // Which codes are extended is taken before any is freed: a code whose extensions all go
    // now is freed at the next clearing.
    t->queue = t->leaves;
    t->cursor = 0;
    CodeSet freed;
    for (int k = 0; k < WORDS; k++)
        freed.w[k] = t->leaves.w[k] & t->assigned.w[k];
    t->changed = false;
    for (int k = 0; k < WORDS; k++) {
        for (uint64_t w = freed.w[k]; w; w &= w - 1) {
            int c = k * 64 + __builtin_ctzll(w);
            int p = t->prefix[c];
            t->prefix[c] = FREE;
            t->assigned.clear(c);
            if (p >= FIRST_CODE && --t->children[p] == 0)
                t->leaves.set(p);
            t->changed = true;
        }
    }
}

// The first byte of code's string, where the code about to be assigned (head) stands for
// prev's string extended; -1 when the string is undefined.
int first_byte(const Table& t, int code, int head, int prev)
{
    bool substituted = false;
    for (int steps = 0; code >= FIRST_CODE; steps++) {
        if (steps > CODES)
            return -1;
        if (t.prefix[code] == FREE) {
            if (code != head || substituted)
                return -1;
            substituted = true;
            code = prev;
        } else if (t.prefix[code] == code) {
            return -1;
        } else {
            code = t.prefix[code];
        }
    }
    return code < 256 ? code : -1;
}

} // namespace

int unshrink(const DecodeIo& io, uint64_t out_size)
{
    if (out_size == 0)
        return DECODE_OK;
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 65536, out_size);
    Table t;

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
            else if (control == 2)
                partial_clear(&t);
            else
                return DECODE_DATA;
            continue;
        }
        int head = queue_head(&t);
        if (prev < 0) {
            if (code > 255)
                return DECODE_DATA;
        } else {
            // The new code is prev's string extended by the first byte of this one.
            int f = first_byte(t, code, head, prev);
            if (f < 0)
                return DECODE_DATA;
            if (head >= 0)
                assign(&t, head, prev, uint8_t(f));
        }
        // Spell the string backwards onto the stack.
        size_t n = 0;
        int c = code;
        while (c >= FIRST_CODE) {
            if (t.prefix[c] == FREE || t.prefix[c] == c || n == CODES)
                return DECODE_DATA;
            t.stack[n++] = t.ext[c];
            c = t.prefix[c];
        }
        t.stack[n++] = c;
        while (n > 0 && out.total < out.limit)
            out_byte(&out, t.stack[--n]);
        prev = code;
    }
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
