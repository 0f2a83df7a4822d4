// PKUNZIP's exit codes and their messages, and the report of a PKUNZIP run that did not end
// well, for the expansion of a download and for PKUNZIP run on an enclosed ZIP file alike.
#pragma once

#include <cstdint>

struct UnzipError {
    int16_t code;
    const char* message;
};
extern const UnzipError unzip_errors[12];

// The message of a PKUNZIP exit code (2 and more), "Unknown error code returned from PKUNZIP."
// for a code the table does not hold.
const char* unzip_error_text(int code);

// Reports a PKUNZIP run by the launcher's result and PKUNZIP's exit code: a launch that failed,
// the warning of exit code 1, or the message of an error code for the package `name` (its base
// name). Sets *failed for all but the warning; a clean run reports nothing.
void report_unzip_error(const char* name, int16_t result, int16_t exit_code, int16_t* failed);
