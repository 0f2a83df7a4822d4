// The scrolling list view: one item per line in a framed window's interior, one current item.
#pragma once

#include <cstdint>

struct ListView {
    int16_t count;
    int16_t cur_index;
    int16_t cur_row;
    void* cur_item;
    void* (*next_item)(void* item);
    void* (*prev_item)(void* item);
    void* (*item_at)(int16_t index);
    void (*draw_line)(int16_t row, void* item, int16_t highlight);
    void (*after_move)();
};

int list_fill(ListView* list, int16_t top);
int list_goto(ListView* list, int16_t index);
int list_step(ListView* list, int16_t delta);
int list_key(ListView* list, int key);
int list_show_bar(ListView* list);
int list_focus(ListView* list);
int list_unfocus(ListView* list);
