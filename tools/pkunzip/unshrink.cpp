// Method 1, shrink: LZW with codes of 9 to 13 bits, where code 256 announces either a wider
// code (followed by 1) or a partial clearing (followed by 2) that frees every code no other
// code extends. Freed codes are handed out again lowest first. A code whose prefix was freed
// keeps pointing at that slot and means whatever the slot holds once it is reused; one that
// became its own prefix can never be decoded.
#include "bitio.h"
#include "decode.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int FIRST_CODE = 257;
constexpr int CODES = 8192;
constexpr uint16_t FREE = 0xFFFF;
constexpr int WORDS = CODES / 64;
// The head of the queue when no code is left to hand out.
constexpr int NO_CODE = CODES;

// Sets of codes, a bit each; one word more than the codes need, for NO_CODE.
struct CodeSet {
    uint64_t w[WORDS + 1] = {};
    void set(unsigned c) { w[c >> 6] |= uint64_t(1) << (c & 63); }
    void clear(unsigned c) { w[c >> 6] &= ~(uint64_t(1) << (c & 63)); }
};

// A code's string: its prefix code (FREE when the code is free) and, above it, its last byte;
// one word, so that an assignment is one store.
inline unsigned node_prefix(uint32_t node) { return node & 0xFFFF; }
inline uint8_t node_ext(uint32_t node) { return uint8_t(node >> 16); }

// The code table. A partial clearing frees the codes no other code extends, and the codes
// handed out next are the ones that were not extended at the clearing, lowest first. The
// codes no other code extends are kept as a set up to date with every assignment, so that a
// clearing costs a pass over the sets' words and a step per code it frees (each freed code
// was assigned once, for a code read), never a pass over the whole table.
struct Table {
    uint32_t node[CODES];
    uint16_t children[CODES] = {}; // assigned extensions
    CodeSet leaves;                // codes from FIRST_CODE that no assigned code extends
    // The codes to hand out, taken lowest first from the head on (those below it have been
    // handed out); NO_CODE is always in it, so that a search for the head ends there.
    CodeSet queue;
    // The head after the last clearing, and whether that one freed a code: when neither
    // changed, another clearing changes nothing.
    int head_at_clear = -1;
    bool freed_at_clear = false;
    // A string, spelled from its end: it ends at stack[CODES]; 8 bytes after it let it be
    // copied a word at a time.
    uint8_t stack[CODES + 1 + 8] = {};

    Table()
    {
        for (uint32_t& n : node)
            n = FREE;
        for (int c = FIRST_CODE; c < CODES; c++)
            leaves.set(c);
        queue = leaves;
        queue.set(NO_CODE);
    }
};

// The lowest code from `from` (at most NO_CODE) still to hand out, NO_CODE when none is.
inline unsigned queue_head(const Table& t, unsigned from)
{
    unsigned k = from >> 6;
    uint64_t w = t.queue.w[k] & (~uint64_t(0) << (from & 63));
    while (!w)
        w = t.queue.w[++k];
    return k * 64 + __builtin_ctzll(w);
}

// The code `code` (the queue's head) becomes prefix's string extended by ext; returns the
// next head.
inline unsigned assign(Table* t, unsigned code, unsigned prefix, uint8_t ext)
{
    t->node[code] = prefix | uint32_t(ext) << 16;
    // A literal's count is kept too, unused: it saves a test for every code.
    t->children[prefix]++;
    t->leaves.clear(prefix);
    return queue_head(*t, code + 1);
}

// Clears the table partially, the queue's head being `head`; returns the new head.
int partial_clear(Table* t, int head)
{
    if (head == t->head_at_clear && !t->freed_at_clear)
        return head;
    // Which codes are extended is taken before any is freed: a code whose extensions all go
    // now is freed at the next clearing. The leaves not waiting in the queue are assigned (or
    // free already, their extensions gone since: freeing them again changes nothing).
    CodeSet freed;
    for (int k = 0; k < WORDS; k++) {
        uint64_t waiting = t->queue.w[k];
        if (k < (head >> 6))
            waiting = 0;
        else if (k == (head >> 6))
            waiting &= ~uint64_t(0) << (head & 63);
        freed.w[k] = t->leaves.w[k] & ~waiting;
    }
    for (int k = 0; k < WORDS; k++)
        t->queue.w[k] = t->leaves.w[k];
    int count = 0;
    for (int k = 0; k < WORDS; k++) {
        for (uint64_t w = freed.w[k]; w; w &= w - 1) {
            unsigned c = k * 64 + __builtin_ctzll(w);
            unsigned p = node_prefix(t->node[c]);
            if (p == FREE)
                continue;
            t->node[c] |= FREE;
            count++;
            if (--t->children[p] == 0 && p >= FIRST_CODE)
                t->leaves.set(p);
        }
    }
    t->freed_at_clear = count != 0;
    t->head_at_clear = int(queue_head(*t, FIRST_CODE));
    return t->head_at_clear;
}

// Spells code's string onto the stack from its last byte back to its first, where the code
// about to be assigned (head) stands for prev's string extended by the string's own first
// byte: a code may lead through it once. Returns the length, or 0 when the string is
// undefined.
inline size_t spell(Table* t, int code, int head, int prev)
{
    size_t n = 0;
    size_t hole = SIZE_MAX; // where head's last byte goes once the first byte is known
    int c = code;
    while (c >= FIRST_CODE) {
        uint32_t nd = t->node[c];
        int p = int(node_prefix(nd));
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
        t->stack[CODES - n++] = node_ext(nd);
        c = p;
    }
    t->stack[CODES - n++] = static_cast<uint8_t>(c);
    if (hole != SIZE_MAX)
        t->stack[CODES - hole] = static_cast<uint8_t>(c);
    return n;
}

// What decoding carries from code to code.
struct Shrink {
    Table* t;
    int head; // the code to assign next, or NO_CODE
    int width;
    int prev; // the code before, or -1 at the start
};

// Acts on the control code after a 256: DECODE_OK or DECODE_DATA.
inline int control(Shrink* s, int c)
{
    if (c == 1 && s->width < 13)
        s->width++;
    else if (c == 2)
        s->head = partial_clear(s->t, s->head);
    else
        return DECODE_DATA;
    return DECODE_OK;
}

// Writes a string of n bytes through the careful writer, no more than the size allows.
void put_string(ByteOut* out, const uint8_t* str, size_t n)
{
    uint64_t room = out->limit - out->total;
    size_t take = n < room ? n : static_cast<size_t>(room);
    if (out->pos + take < out->full) {
        uint8_t* d = out->buf.data() + out->pos;
        for (size_t i = 0; i < take; i += 8)
            std::memcpy(d + i, str + i, 8);
        out->pos += take;
        out->total += take;
    } else {
        for (size_t i = 0; i < take; i++)
            out_byte(out, str[i]);
    }
}

// One code through the careful reader and writer, which take the ends of the input and of
// the output buffer as they come: DECODE_OK or DECODE_DATA.
int step(Shrink* s, BitIn* in, ByteOut* out)
{
    Table* t = s->t;
    int code = bits_get(in, s->width);
    if (in->bad)
        return DECODE_DATA;
    if (code == 256) {
        int c = bits_get(in, s->width);
        if (in->bad)
            return DECODE_DATA;
        return control(s, c);
    }
    if (code < 256) {
        if (s->prev >= 0 && s->head != NO_CODE)
            s->head = int(assign(t, s->head, s->prev, uint8_t(code)));
        out_byte(out, uint8_t(code));
        s->prev = code;
        return DECODE_OK;
    }
    if (s->prev < 0)
        return DECODE_DATA;
    size_t n = spell(t, code, s->head, s->prev);
    if (n == 0)
        return DECODE_DATA;
    // The new code is prev's string extended by the first byte of this one.
    const uint8_t* str = t->stack + CODES + 1 - n;
    if (s->head != NO_CODE)
        s->head = int(assign(t, s->head, s->prev, str[0]));
    put_string(out, str, n);
    s->prev = code;
    return DECODE_OK;
}

// Where the fast loop stops writing: the end of the buffer or the declared size.
inline uint8_t* out_stop(ByteOut* out)
{
    uint64_t room = out->limit - out->total;
    size_t end = out->full - out->pos < room ? out->full : out->pos + static_cast<size_t>(room);
    return out->buf.data() + end;
}

// The fast loop refills when it holds fewer bits than a code and the control code after it.
constexpr int FAST_BITS = 26;

// Decodes codes while the input holds a word past the bits in hand and the output has room
// for a byte: the reader's and the writer's state in locals, a word refill for several codes,
// a literal written without a check of the buffer's end, a string copied a word at a time
// when it fits. A string that does not fit goes through the careful writer. Leaves the
// reader and the writer up to date; DECODE_OK or DECODE_DATA.
int run_fast(Shrink* s, BitIn* in, ByteOut* out)
{
    Table* t = s->t;
    unsigned head = s->head;
    int width = s->width;
    unsigned prev = s->prev;
    uint32_t mask = (1u << width) - 1;
    uint64_t bits = in->bits;
    int count = in->count;
    const uint8_t* ip = in->buf.data() + in->pos;
    const uint8_t* iend = in->buf.data() + in->len;
    uint8_t* op = out->buf.data() + out->pos;
    uint8_t* mark = op; // bytes from here on are not yet counted in out->total
    uint8_t* stop = out_stop(out);
    int r = DECODE_OK;
    while (op < stop) {
        if (count < FAST_BITS) {
            if (iend - ip < 8)
                break;
            bits_refill_word(&bits, &count, &ip);
        }
        unsigned code = unsigned(bits & mask);
        bits >>= width;
        count -= width;
        if (code < 256) {
            // A literal, the commonest code: its string is itself.
            if (head != NO_CODE)
                head = assign(t, head, prev, uint8_t(code));
            *op++ = uint8_t(code);
            prev = code;
            continue;
        }
        if (code == 256) {
            int c = int(bits & mask);
            bits >>= width;
            count -= width;
            s->head = int(head);
            s->width = width;
            r = control(s, c);
            if (r != DECODE_OK)
                break;
            head = s->head;
            width = s->width;
            mask = (1u << width) - 1;
            continue;
        }
        size_t n = spell(t, int(code), int(head), int(prev));
        if (n == 0) {
            r = DECODE_DATA;
            break;
        }
        const uint8_t* str = t->stack + CODES + 1 - n;
        if (head != NO_CODE)
            head = assign(t, head, prev, str[0]);
        prev = code;
        if (n <= size_t(stop - op)) {
            // The words written past the string's end stay within the buffer's spare room.
            std::memcpy(op, str, 8);
            for (size_t i = 8; i < n; i += 8)
                std::memcpy(op + i, str + i, 8);
            op += n;
            continue;
        }
        out->total += op - mark;
        out->pos = op - out->buf.data();
        put_string(out, str, n);
        op = mark = out->buf.data() + out->pos;
        if (out->failed)
            break;
        stop = out_stop(out);
    }
    s->head = int(head);
    s->width = width;
    s->prev = int(prev);
    in->bits = bits;
    in->count = count;
    in->pos = ip - in->buf.data();
    out->total += op - mark;
    out->pos = op - out->buf.data();
    out_slide(out);
    return r;
}

} // namespace

int unshrink(const DecodeIo& io, uint64_t out_size)
{
    if (out_size == 0)
        return DECODE_OK;
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 0, out_size);
    std::unique_ptr<Table> table = std::make_unique<Table>();
    Shrink s = {table.get(), FIRST_CODE, 9, -1};
    while (out.total < out.limit && !out.failed) {
        // The fast loop takes over once there is a code before (the first has none), while
        // every bit in hand is the input's own.
        if (s.prev >= 0 && in.pad == 0) {
            if (run_fast(&s, &in, &out) != DECODE_OK)
                return DECODE_DATA;
            if (out.total == out.limit || out.failed)
                break;
        }
        if (step(&s, &in, &out) != DECODE_OK)
            return DECODE_DATA;
    }
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
