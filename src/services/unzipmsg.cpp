// PKUNZIP's messages: the table of its exit codes and the report of a run.
#include "services/unzipmsg.h"

#include <cstdio>

#include "services/util.h"

const UnzipError unzip_errors[12] = {
    {2, "ZIP file is corrupted."},
    {3, "ZIP file is corrupted."},
    {4, "Insufficient memory to expand ZIP file."},
    {5, "Insufficient memory to expand ZIP file."},
    {6, "Insufficient memory to expand ZIP file."},
    {7, "Insufficient memory to expand ZIP file."},
    {8, "Insufficient memory to expand ZIP file."},
    {9, "ZIP file could not be found."},
    {10, "Illegal parameters passed to PKUNZIP."},
    {11, "No files found in ZIP file."},
    {50, "Disk is full."},
    {51, "Unexpected EOF in ZIP file."},
};

const char* unzip_error_text(int code)
{
    for (const UnzipError& row : unzip_errors)
        if (row.code == code)
            return row.message;
    return "Unknown error code returned from PKUNZIP.";
}

void report_unzip_error(const char* name, int16_t result, int16_t exit_code, int16_t* failed)
{
    if (result != 0) {
        show_message("There was an error executing the PKUNZIP (expand) command");
        *failed = 1;
        return;
    }
    if (exit_code == 0)
        return;
    if (exit_code == 1) {
        const char* lines[] = {"There was a warning detected in expanding the ZIP file.",
                               "This could indicate a corrupted file.", " ", nullptr};
        show_lines(lines);
        return;
    }
    char l1[256];
    std::snprintf(l1, sizeof l1,
                  "An error occurred while attempting to expand the program %s:", name);
    const char* lines[] = {l1, unzip_error_text(exit_code), nullptr};
    show_lines(lines);
    *failed = 1;
}
