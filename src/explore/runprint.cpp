// RUNPRINT: what Enter and F4 do with the file list's current entry: run a program (with the
// options the user types), expand an enclosed ZIP file with an editable PKUNZIP command line,
// build the demo disks with DEMOBILD.BAT, and print a file on PRN.
#include "explore/runprint.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "dos/dos.h"
#include "explore/filewin.h"
#include "log/logentry.h"
#include "services/launch.h"
#include "services/unzipmsg.h"
#include "services/util.h"
#include "ui/kit/kit.h"
#include "ui/prompt.h"
#include "ui/quikmsg.h"

namespace {

// Turns the current entry into a DOS command or a print job. run_or_unzip picks the action from
// explore_kind, lets the user edit or cancel the command line and starts it with the package's
// drive current; its result of 1 makes explore_open read the directory again. print_current_file
// works apart from that: it asks twice, opens the file and PRN, and sends the text through
// print_copy_text, which evens out the line ends. Both depend on explore_path and the cursor that
// the file list keeps.
constexpr int COMMAND_MAX = 79;

const char* const UNZIP_LINES[] = {
    "Specify the options for PKUNZIP by modifying the ",
    "command line below.",
    "Press Enter to start the UNZIP operation.",
    "Note:During unzipping you will see messages from PKUNZIP.",
    "When the Unzip is complete, press any key to return to KOR.",
    nullptr,
};

const char* const DEMO_LINES[] = {
    " The DEMOBILD batch file creates the demo installation disks. If you",
    " want to use the b: drive, change a: to b:in the command line below.",
    " ",
    nullptr,
};

const char* const DEMO_DONE_LINES[] = {
    " You have finished the demobild process. To install the demo, you'll",
    " have to exit to DOS. The install procedure can be found in Step Two of",
    " the .INF file above.",
    nullptr,
};

const char* const OPTIONS_LINES[] = {
    "Enter the command line options you want to use, ",
    "as described in the documentation.",
    nullptr,
};

// The order fixes the numbers run_current tests: 1 runs at once, 2 asks for options first, 3
// cancels.
const char* const RUN_BUTTONS[] = {"Yes", "Set Options", "Cancel", nullptr};

const char* const LAUNCH_ERROR = "There was an error in launching this program";

// Programs are started by base name from the listed directory, so its drive must be current.
void make_package_drive_current()
{
    if (explore_path[0] && explore_path[1] == ':') {
        // Drives are numbered from zero, so C: becomes 2. A path without a drive letter leaves the
        // current drive alone.
        dos_set_drive(dos_upper(explore_path[0]) - 'A');
    }
}

// The result tells whether the program could be started; the program's own exit code is received
// but does not affect it.
int run_on_screen(const char* command)
{
    make_package_drive_current();
    int16_t code = 0;
    int16_t status = run_program(command, 1, &code);
    if (status != 0)
        show_message(LAUNCH_ERROR);
    return status;
}

int unzip_current(const char* base)
{
    char command[COMMAND_MAX + 1];
    // DOCS.ZIP gives the line PKUNZIP DOCS with a space after it, ready for options to be typed.
    // Escape returns 0, so the list is not read again.
    std::snprintf(command, sizeof command, "PKUNZIP %s ", base);
    if (prompt_lines(-1, -1, UNZIP_LINES, command, COMMAND_MAX) == KEY_ESC)
        return 0;
    make_package_drive_current();
    int16_t code = 0;
    int16_t status = run_program(command, 1, &code);
    // Two failures count here: status is nonzero when PKUNZIP could not be started, code when it
    // ran and ended with an error. Either way 1 is returned, since some files may have been
    // unpacked by then.
    if (status != 0 || code != 0) {
        // The report names the archive that was expanded, not the package.
        int16_t failed = 0;
        report_unzip_error(base, status, code, &failed);
    }
    return 1;
}

int build_demo_disks()
{
    char command[COMMAND_MAX + 1];
    std::snprintf(command, sizeof command, "%s %s a:", "DEMOBILD",
                  entry_name(&explore_entry).c_str());
    if (prompt_lines(-1, -1, DEMO_LINES, command, COMMAND_MAX) == KEY_ESC)
        return 1;
    if (run_on_screen(command) == 0)
        show_lines(DEMO_DONE_LINES);
    return 1;
}

int run_current(const char* base)
{
    char command[COMMAND_MAX + 1];
    std::snprintf(command, sizeof command, "%s", base);
    char question[64];
    std::snprintf(question, sizeof question, "Do you want to run %s now?", base);
    int choice = message_box_text(-1, -1, question, RUN_BUTTONS, 1);
    // A choice of 0, where no button was taken, counts as Cancel.
    if (choice == 0 || choice == 3)
        return 0;
    // The prompt opens only for Set Options, starting from the bare program name, so a plain Yes
    // runs that name as it is.
    if (choice == 2 && prompt_lines(-1, -1, OPTIONS_LINES, command, COMMAND_MAX) == KEY_ESC)
        return 0;
    // The typed options go to the command processor as the program's DOS arguments.
    run_on_screen(command);
    return 1;
}

} // namespace

int run_or_unzip()
{
    const DirEntry* cur = explore_current();
    if (!cur)
        return 0;
    char base[9], ext[5];
    split_entry_name(cur->name, base, ext);
    // Relies on explore_kind describing the same entry as the cursor, which explore_after_move
    // sees to. DEMOBILD.BAT is tested before the general case because it is a program too and
    // would otherwise get the ordinary run dialog.
    if (explore_kind.is_zip)
        return unzip_current(base);
    if (!explore_kind.is_program)
        return 0;
    if (strcasecmp(cur->name, "DEMOBILD.BAT") == 0)
        return build_demo_disks();
    return run_current(base);
}

// Copies text so that a lone line feed becomes CR LF, while CR LF pairs and lone carriage returns
// stay as they are. A carriage return is held back until the next byte is known, even across
// blocks: in CR LF the held one is dropped and the line feed supplies its own, so the pair is not
// doubled. The result is the number of bytes dos_write reported as written.
uint32_t print_copy_text(int in_handle, int out_handle)
{
    std::vector<char> in(4096), out;
    out.reserve(8192 + 2);
    uint32_t total = 0;
    bool pending_cr = false; // a CR whose partner may start the next block
    bool ended = false;
    auto flush = [&]() {
        uint32_t written = 0;
        if (!out.empty())
            dos_write(out_handle, out.data(), (uint32_t)out.size(), &written);
        total += written;
        out.clear();
    };
    while (!ended) {
        uint32_t got = 0;
        if (dos_read(in_handle, in.data(), (uint32_t)in.size(), &got) != DOS_OK || got == 0)
            break;
        for (uint32_t i = 0; i < got; i++) {
            char c = in[i];
            if (pending_cr) {
                pending_cr = false;
                if (c != '\n')
                    out.push_back('\r');
            }
            // Byte 26, Ctrl-Z, is the DOS end-of-text mark: it and whatever follows are not
            // printed. A carriage return held before it has already been put out above.
            if (c == 26) {
                ended = true;
                break;
            }
            if (c == '\r') {
                pending_cr = true;
                continue;
            }
            if (c == '\n')
                out.push_back('\r');
            out.push_back(c);
        }
        if (out.size() >= 8192)
            flush();
    }
    // A carriage return as the very last byte has no successor to release it, so it is added here.
    if (pending_cr)
        out.push_back('\r');
    flush();
    return total;
}

void print_current_file()
{
    const DirEntry* cur = explore_current();
    if (!cur)
        return;
    char question[80];
    std::snprintf(question, sizeof question, "Are you sure you want to print file %s?", cur->name);
    if (ask_yes_no(question, 1) != 1)
        return;
    if (show_message("Please make sure the printer is ready.") == 0)
        return;
    char path[DOS_MAX_PATH + 20];
    std::snprintf(path, sizeof path, "%s", explore_path);
    add_backslash(path);
    // The limit passed to strncat is the space left after the path, less one byte for the
    // terminator.
    std::strncat(path, cur->name, sizeof path - std::strlen(path) - 1);

    int message = show_quick_message(-1, -1, "Printing file %s", path);
    int file = -1, printer = -1;
    // status is 0 when both opens succeeded, -1 when the file failed and -2 when the printer did;
    // error keeps the DOS code for the message. PRN is not opened unless the file was.
    int status = 0, error = DOS_OK;
    error = dos_open(path, DOS_READ, &file);
    if (error == DOS_OK) {
        error = dos_open("PRN", DOS_WRITE, &printer);
        if (error != DOS_OK)
            status = -2;
    } else {
        status = -1;
    }
    if (status == 0) {
        print_copy_text(file, printer);
        uint32_t written = 0;
        // The form feed ejects the last page, which may be only partly filled.
        const char form_feed = 12;
        dos_write(printer, &form_feed, 1, &written);
    }
    // The file is open for status 0 and also for -2, where only the printer failed, so it is
    // closed in both cases.
    if (file >= 0 && status != -1)
        dos_close(file);
    if (printer >= 0 && status == 0)
        dos_close(printer);
    // The progress message is taken down before an error box can appear.
    close_quick_message(message);

    if (status != 0) {
        char first[DOS_MAX_PATH + 40], second[64];
        std::snprintf(first, sizeof first, "Error printing file %s", path);
        if (status == -1)
            std::snprintf(second, sizeof second, "Error accessing input file");
        else
            std::snprintf(second, sizeof second, "Error (#%i) accessing printer %s", status, "PRN");
        const char* const lines[] = {first, second, error_text(error), nullptr};
        show_lines(lines);
    }
}
