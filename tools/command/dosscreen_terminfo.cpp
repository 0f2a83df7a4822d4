// The number of colours a terminal's description gives, as the kit reads it through ncurses,
// so that the DOS screen and KOR's own screen choose the same palette: from the terminfo
// library alone, in a file of its own, since its header defines a macro for every capability
// name (this module's header comes first: a field of its records is one of those names).
#include "command/dosscreen.h"

#include <term.h>

int dosscreen_terminfo_colours(const char* term)
{
    if (!term || !*term)
        return 0;
    TERMINAL* saved = cur_term;
    int err = 0, colours = 0;
    // Only the description is read: no output, nothing asked of the terminal.
    if (setupterm(term, -1, &err) == 0) {
        colours = tigetnum("colors");
        TERMINAL* mine = set_curterm(saved);
        del_curterm(mine);
    }
    return colours > 0 ? colours : 0;
}
