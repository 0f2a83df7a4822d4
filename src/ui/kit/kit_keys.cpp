// The key reader: the type-ahead queue, the idle hook, the key filter, per-key handlers, the
// error tone, the line editor, the clock and the mouse handler.
//
// get_key takes a key from the type-ahead queue, or else from the backend; while nothing
// comes it calls the idle hook at the start of each wait and at least every BIOS tick (55 ms),
// and a nonzero result of the hook counts as a key. Every key then passes the key filter (a
// zero result drops it) and its per-key handler (a nonzero result consumes it); get_key returns
// the first key that survives both. A queued 0 is skipped.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>

#include "ui/kit/kit_internal.h"

MouseEventHandler kit_mouse_handler = nullptr;
int kit_mouse_mask = 0;
int kit_mouse_buttons = 0, kit_mouse_x = 0, kit_mouse_y = 0;
int kit_mouse_available = 0;

namespace {

constexpr int TICK_MS = 55;
constexpr int STARVED_ROUNDS = 40; // idle ticks before the headless backend gives up
constexpr int HANDLER_OFFSET = 512;
constexpr int ERROR_TONE_HZ = 880;

// A queued key, and whether the mouse layer queued it while a mouse event was delivered.
struct QueuedKey {
    int key;
    int from_mouse;
};
std::deque<QueuedKey> queue;
size_t queue_size = 16;
int delivering_mouse = 0;
std::array<KeyHandler, 2 * HANDLER_OFFSET> handlers;
IdleHook idle_hook = nullptr;
KeyFilter key_filter_hook = nullptr;

void show_model()
{
    if (kit_backend && kit_backend->refresh)
        kit_backend->refresh();
}

// One wait for input; 0 when nothing came.
int wait_input(int* empty_rounds)
{
    if (!kit_backend)
        return 0;
    int in = kit_backend->read_input(TICK_MS);
    if (in == KIT_INPUT_MOUSE) {
        *empty_rounds = 0;
        return 0;
    }
    if (in == 0 && kit_backend->starved && ++*empty_rounds >= STARVED_ROUNDS) {
        *empty_rounds = 0;
        kit_backend->starved();
    }
    return in;
}

int is_exit_key(const int* exit_keys, int key)
{
    for (; *exit_keys; ++exit_keys)
        if (*exit_keys == key)
            return 1;
    return 0;
}

} // namespace

void kit_reset_keys()
{
    queue.clear();
    queue_size = 16;
    delivering_mouse = 0;
    handlers.fill(nullptr);
    idle_hook = nullptr;
    key_filter_hook = nullptr;
    kit_mouse_handler = nullptr;
    kit_mouse_mask = 0;
    kit_mouse_buttons = kit_mouse_x = kit_mouse_y = 0;
}

// ---- Start and end ----------------------------------------------------------------------------

int kit_init_headless()
{
    if (kit_backend && kit_backend->shutdown)
        kit_backend->shutdown();
    kit_reset_model();
    kit_reset_keys();
    kit_backend = kit_headless_backend();
    kit_headless_reset();
    kit_mouse_available = 1;
    return 0;
}

void kit_shutdown()
{
    if (kit_backend && kit_backend->shutdown)
        kit_backend->shutdown();
}

void kit_suspend()
{
    if (kit_backend && kit_backend->suspend)
        kit_backend->suspend();
}

void kit_resume()
{
    if (kit_backend && kit_backend->resume)
        kit_backend->resume();
}

int kit_is_headless() { return kit_backend == kit_headless_backend(); }

void kit_refresh() { show_model(); }

// ---- Keys -------------------------------------------------------------------------------------

int get_key()
{
    int empty_rounds = 0;
    for (;;) {
        int key = 0;
        if (!queue.empty()) {
            key = queue.front().key;
            queue.pop_front();
        } else {
            show_model();
            if (idle_hook)
                key = idle_hook();
            if (key == 0) {
                if (!queue.empty())
                    continue;
                key = wait_input(&empty_rounds);
            }
        }
        if (key == 0)
            continue;
        empty_rounds = 0;
        if (key_filter_hook) {
            key = key_filter_hook(key);
            if (key == 0)
                continue;
        }
        int slot = key + HANDLER_OFFSET;
        if (slot >= 0 && slot < static_cast<int>(handlers.size()) && handlers[slot] &&
            handlers[slot](key))
            continue;
        return key;
    }
}

int key_waiting()
{
    if (!queue.empty())
        return 1;
    show_model();
    return kit_backend && kit_backend->input_pending && kit_backend->input_pending();
}

void push_key(int key)
{
    if (queue.size() < queue_size)
        queue.push_back(QueuedKey{key, delivering_mouse});
}

void set_queue_size(int entries)
{
    queue_size = static_cast<size_t>(std::max(1, entries));
    while (queue.size() > queue_size)
        queue.pop_back();
}

// Keys typed ahead are dropped; what the mouse layer queued stays, and so do mouse reports the
// backend still holds, so that a click whose press and release came together is never cut in
// half (its button would stay drawn pressed and the click be lost).
void flush_keys()
{
    std::erase_if(queue, [](const QueuedKey& q) { return !q.from_mouse; });
    if (kit_backend && kit_backend->flush_input)
        kit_backend->flush_input();
}

void set_key_handler(int code, KeyHandler handler)
{
    int slot = code + HANDLER_OFFSET;
    if (slot >= 0 && slot < static_cast<int>(handlers.size()))
        handlers[slot] = handler;
}

void set_idle_hook(IdleHook hook) { idle_hook = hook; }

void set_key_filter(KeyFilter filter) { key_filter_hook = filter; }

void reject_key()
{
    flush_keys();
    kit_tone(ERROR_TONE_HZ, TICK_MS);
}

// ---- Line editor ------------------------------------------------------------------------------

int edit_field(int row, int col, uint8_t attr, int width, const int* exit_keys, char* field,
               int min_char, int max_char)
{
    static const int default_exits[] = {KEY_ENTER, KEY_ESC, 0};
    if (!exit_keys)
        exit_keys = default_exits;
    width = std::max(1, width);
    std::string text(field, strnlen(field, static_cast<size_t>(width)));
    // Fields wider than the room to the screen's edge scroll sideways under the cursor.
    int view = std::clamp(SCREEN_COLS - col, 1, width);
    int pos = 0, offset = 0, insert = 1;
    for (;;) {
        int len = static_cast<int>(text.size());
        pos = std::clamp(pos, 0, std::min(len, width - 1));
        if (pos < offset)
            offset = pos;
        if (pos >= offset + view)
            offset = pos - view + 1;
        std::string shown(view, ' ');
        for (int i = 0; i < view && offset + i < len; ++i)
            shown[i] = text[offset + i];
        print_at_abs(row, col, attr, shown.c_str());
        move_cursor_abs(row, col + pos - offset);
        kit_screen.cursor_shown = insert ? 1 : 2; // a block cursor while overwriting

        int key = get_key();
        if (is_exit_key(exit_keys, key)) {
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            std::memcpy(field, text.c_str(), text.size() + 1);
            return key;
        }
        if (key > 0 && key < 256 && kit_options[OPT_EDIT_CAPITALS] && key < 128)
            key = std::toupper(key);
        if (key >= 32 && key < 256 && key >= min_char && key <= max_char) {
            char ch = static_cast<char>(key);
            if (insert || pos >= len) {
                if (len >= width) {
                    reject_key();
                    continue;
                }
                text.insert(text.begin() + pos, ch);
            } else {
                text[pos] = ch;
            }
            ++pos;
            continue;
        }
        switch (key) {
        case KEY_LEFT: --pos; break;
        case KEY_RIGHT: ++pos; break;
        case KEY_HOME: pos = 0; break;
        case KEY_END: pos = len; break;
        case KEY_INS: insert = !insert; break;
        case KEY_BACKSPACE:
            if (pos > 0)
                text.erase(--pos, 1);
            break;
        case KEY_DEL:
            if (pos < len)
                text.erase(pos, 1);
            break;
        case KEY_NOOP: break;
        default: reject_key(); break;
        }
    }
}

// ---- Time and sound ---------------------------------------------------------------------------

uint32_t kit_ticks()
{
    uint64_t ms = kit_backend ? kit_backend->clock_ms() : 0;
    return static_cast<uint32_t>(ms * 1000 / 54925);
}

uint64_t kit_clock_ms() { return kit_backend ? kit_backend->clock_ms() : 0; }

void kit_time_of_day(int32_t* seconds, int* millis)
{
    int64_t ms = kit_backend ? kit_backend->wall_ms() : 0;
    *seconds = static_cast<int32_t>(ms / 1000);
    *millis = static_cast<int>(ms % 1000);
}

void kit_delay(int millis)
{
    if (kit_backend && millis > 0)
        kit_backend->delay(millis);
}

void kit_tone(int hz, int millis)
{
    // A terminal has no speaker of its own: the tone is the bell, and silence means no bell.
    if (!kit_options[OPT_SILENT] && kit_backend && kit_backend->bell)
        kit_backend->bell();
}

void kit_bell()
{
    if (kit_backend && kit_backend->bell)
        kit_backend->bell();
}

// ---- Mouse ------------------------------------------------------------------------------------

void kit_set_mouse_handler(int mask, MouseEventHandler handler)
{
    kit_mouse_mask = mask;
    kit_mouse_handler = handler;
}

int kit_mouse_present() { return kit_mouse_available; }

void kit_read_mouse(int* buttons, int* x, int* y)
{
    *buttons = kit_mouse_buttons;
    *x = kit_mouse_x;
    *y = kit_mouse_y;
}

void kit_deliver_mouse(int events, int buttons, int x, int y)
{
    kit_mouse_buttons = buttons;
    kit_mouse_x = x;
    kit_mouse_y = y;
    if (kit_mouse_handler && (events & kit_mouse_mask)) {
        ++delivering_mouse;
        kit_mouse_handler(events, buttons, x, y);
        --delivering_mouse;
    }
}
