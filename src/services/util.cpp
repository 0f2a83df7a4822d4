// UTIL: the message-box helpers. Every question and report of the program goes through these,
// so that all of them look alike.
#include "services/util.h"

#include <cstring>

#include "dos/dos.h"
#include "services/launch.h"
#include "ui/kit/kit.h"
#include "ui/quikmsg.h"

namespace {

const char* const yes_no[] = {"Yes", "No", nullptr};
const char* const ok_only[] = {"OK", nullptr};

} // namespace

int ask_yes_no_lines(const char* const* lines, int default_button)
{
    return message_box(-1, -1, lines, yes_no, default_button);
}

int ask_yes_no(const char* text, int default_button)
{
    return message_box_text(-1, -1, text, yes_no, default_button);
}

int show_message(const char* text) { return message_box_text(-1, -1, text, ok_only, 1); }

int show_lines(const char* const* lines) { return message_box(-1, -1, lines, ok_only, 1); }

void show_help(int rows, const char* const* lines)
{
    int frame = kit_get_option(OPT_POPUP_FRAME);
    kit_set_option(OPT_POPUP_FRAME, 1);
    text_box_titled(-1, -1, rows, lines, "Help");
    kit_set_option(OPT_POPUP_FRAME, frame);
}

void flash_message(const char* text)
{
    int handle = show_quick_message(-1, -1, "%s", text);
    kit_delay(1000);
    close_quick_message(handle);
}

const char* error_text(int error)
{
    static char buffer[128];
    const char* text = dos_error_text(error);
    std::strncpy(buffer, text ? text : "", sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    size_t n = std::strlen(buffer);
    if (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[n - 1] = '\0';
    return buffer;
}

void run_dos_shell()
{
    int16_t code = 0;
    int16_t status = run_program("command.com", 1, &code);
    if (status == 6 && dos_getenv("COMSPEC"))
        show_message("The command processor named by COMSPEC was not found.");
    else if (status == 6)
        show_message("The command processor COMMAND.COM was not found.");
    else if (status != 0)
        show_message("The command processor could not be started.");
}
