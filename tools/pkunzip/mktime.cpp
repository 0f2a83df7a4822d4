// The C library's mktime for PKUNZIP.EXE, with a memo of the last conversion on each thread.
#include <ctime>

// libzip turns every entry's DOS date into a time with mktime as it opens an archive, and the
// C library's mktime looks up the time zone anew at each call: with tens of thousands of tiny
// entries that is a good part of the open. The zone does not change while this tool runs, and
// an archive's dates are mostly alike, so this mktime (which the libraries' calls reach too)
// gives the previous result again for the same date and leaves the rest to the C library's
// own conversion (timelocal, its other name).
extern "C" time_t mktime(struct tm* tm)
{
    struct Memo {
        int have = 0;
        struct tm in = {}, out = {};
        time_t result = 0;
    };
    static thread_local Memo memo;
    const struct tm& in = memo.in;
    if (memo.have && tm->tm_sec == in.tm_sec && tm->tm_min == in.tm_min &&
        tm->tm_hour == in.tm_hour && tm->tm_mday == in.tm_mday && tm->tm_mon == in.tm_mon &&
        tm->tm_year == in.tm_year && tm->tm_isdst == in.tm_isdst) {
        *tm = memo.out;
        return memo.result;
    }
    struct tm asked = *tm;
    time_t t = timelocal(tm);
    // A failure is not kept: it sets errno, which the memo would not.
    memo.have = t != time_t(-1);
    memo.in = asked;
    memo.out = *tm;
    memo.result = t;
    return t;
}
