// The own walk of the central directory and of every local header: sizes, offsets, modes
// and data positions of the entries, bound to libzip's view entry by entry.
#include "dos/dos.h"
#include "extract.h"
#include "progress.h"
#include "work.h"

#include <sys/stat.h>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace pkunzip {

namespace {

// ZIP64 sizes and offset, in this order, for the fields that overflowed, from the extra
// fields of a header. A ZIP64 field too short for the values it must hold is read on into the
// extra fields behind it, as Info-ZIP's unzip reads it (some writers gave it a wrong length):
// returns 1 then, else 0.
int apply_zip64(const uint8_t* extra, uint16_t elen, uint64_t* size, uint64_t* comp,
                uint64_t* local)
{
    const uint8_t* end = extra + elen;
    int beyond = 0;
    for (const uint8_t* x = extra; x + 4 <= end;) {
        uint16_t id = get16(x), len = get16(x + 2);
        const uint8_t* v = x + 4;
        const uint8_t* vend = v + len;
        if (vend > end)
            break;
        if (id == 0x0001) {
            for (uint64_t* field : {size, comp, local}) {
                if (*field == 0xFFFFFFFF && v + 8 <= end) {
                    beyond |= v + 8 > vend;
                    *field = get64(v);
                    v += 8;
                }
            }
        }
        x = vend;
    }
    return beyond;
}

// An encrypted entry or one of a method this extractor lacks is skipped with a note.
void plan_skips(Entry* e)
{
    if (e->flags & 1) {
        e->action = ACT_SKIP;
        set_plan_note(e, "is encrypted - skipped");
    } else if (!method_supported(e->method)) {
        e->action = ACT_SKIP;
        set_plan_note(e, "uses an unsupported compression method - skipped");
    }
}

// The entry's kind and permissions from its external attributes: Unix hosts (and macOS) keep
// the file type and permissions in the high half, DOS hosts the attribute byte.
void take_attributes(Entry* e, uint32_t ext_attr)
{
    mode_t unix_mode = ext_attr >> 16;
    if ((e->host == 3 || e->host == 19) && unix_mode != 0) {
        if (S_ISDIR(unix_mode)) {
            e->is_dir = 1;
        } else if (S_ISLNK(unix_mode)) {
            e->action = ACT_SKIP;
            set_plan_note(e, "is a symbolic link - refused");
        }
        // Devices, pipes and sockets are never made: their data becomes a plain file.
        // Set-id, sticky and execute bits are never restored: DOS files have none, and a
        // package's file must not become a host program.
        e->mode = unix_mode & 0666;
        if ((e->mode & 0600) == 0)
            e->mode |= 0600;
    } else {
        if (ext_attr & 0x10)
            e->is_dir = 1;
        e->mode = (ext_attr & 0x01) ? 0444 : 0666;
        // The volume label of a disk, stored by PKZIP's -$ (MS-DOS, OS/2 and Windows NT
        // hosts, as Info-ZIP's unzip tells them): never a file.
        if ((ext_attr & 0x08) && (e->host == 0 || e->host == 6 || e->host == 11))
            e->action = ACT_LABEL;
    }
    if (!e->name.empty() && (e->name.back() == '/' || e->name.back() == '\\'))
        e->is_dir = 1;
}

// Printable ASCII: a name of such bytes decodes to itself whatever its encoding.
bool printable_ascii(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t ch) { return ch >= 32 && ch < 127; });
}

} // namespace

int read_central_dir(Archive* arch, Reader* r, std::vector<Entry>* entries)
{
    const Archive& a = *arch;
    uint64_t p = a.cd_offset;
    uint64_t end = a.cd_offset + a.cd_size;
    // Each record takes 46 bytes at the least: a count the directory cannot hold is damage,
    // and is never allocated.
    if (a.count > a.cd_size / 46)
        return PK_DAMAGED;
    entries->reserve(a.count);
    prefault(entries->data(), a.count * sizeof(Entry));
    entries->resize(a.count);
    for (uint64_t i = 0;; i++) {
        const uint8_t* c = end - p < 46 ? nullptr : r->at(p, 46);
        if (i >= a.count) {
            // More records than a 16-bit count tells: read while they go on.
            if (!a.count16 || !c || memcmp(c, "PK\1\2", 4) != 0)
                break;
            entries->emplace_back();
        }
        if (!c || memcmp(c, "PK\1\2", 4) != 0)
            return PK_DAMAGED;
        uint16_t made_by = get16(c + 4);
        uint16_t flags = get16(c + 8);
        uint16_t method = get16(c + 10);
        uint64_t comp = get32(c + 20);
        uint64_t size = get32(c + 24);
        uint16_t nlen = get16(c + 28), elen = get16(c + 30), clen = get16(c + 32);
        uint32_t ext_attr = get32(c + 38);
        uint64_t local = get32(c + 42);
        if (end - p - 46 < uint64_t(nlen) + elen + clen)
            return PK_DAMAGED;
        c = r->at(p, 46 + size_t(nlen) + elen);
        if (!c)
            return PK_DAMAGED;
        const uint8_t* name = c + 46;
        int zip64_short = apply_zip64(name + nlen, elen, &size, &comp, &local);
        Entry& e = (*entries)[i];
        e.host = made_by >> 8;
        e.flags = flags;
        // Printable ASCII without extra fields decodes to itself and holds no NUL and no
        // control: most names are taken as they stand.
        e.plain_name = elen == 0 && printable_ascii(name, nlen);
        if (e.plain_name) {
            e.name.assign(reinterpret_cast<const char*>(name), nlen);
        } else {
            e.name = decode_name(name, nlen, flags, name + nlen, elen, e.host);
            // A name is taken up to a NUL in it, as Info-ZIP's unzip takes it; the rest is
            // shown in a warning.
            size_t nul = e.name.find('\0');
            if (nul != std::string::npos) {
                text_of(&e).nul_name = e.name;
                dos_blank_controls(&e.text->nul_name);
                e.name.resize(nul);
            }
        }
        if (zip64_short)
            text_of(&e).zip64_short = 1;
        e.cd_len = uint32_t(46 + nlen + elen + clen);
        e.size = size;
        e.comp_size = comp;
        e.local_offset = local;
        e.crc = get32(c + 16);
        e.method = method;
        plan_skips(&e);
        take_attributes(&e, ext_attr);
        if (!e.plain_name)
            dos_blank_controls(&e.name);
        // A stored entry is its data: one whose declared size differs from its compressed
        // size (a ZIP64 field 4 GiB too large, as some tools wrote) is extracted by its
        // compressed size, with a warning, as Info-ZIP's unzip does; its CRC still checks it.
        if (method == METHOD_STORE && size != comp && e.action == ACT_WORK && !e.is_dir) {
            text_of(&e).settled = 1;
            e.text->declared = size;
            e.size = comp;
        }
        p += 46 + uint64_t(nlen) + elen + clen;
    }
    if (!count_agrees(a, entries->size()))
        return PK_DAMAGED;
    arch->count = entries->size();
    return 0;
}

namespace {

// Whether libzip's raw name of an entry is its record's: the name as read (a plain one), or
// the record's bytes, or the Unicode path field that libzip took instead.
int same_raw_name(const Entry& e, const char* zname, Reader* r, uint64_t p)
{
    if (e.plain_name)
        return e.name == zname;

    const uint8_t* c = r->at(p, 46);
    if (!c)
        return 0;
    uint16_t nlen = get16(c + 28), elen = get16(c + 30);
    c = r->at(p, 46 + size_t(nlen) + elen);
    if (!c)
        return 0;
    const uint8_t* name = c + 46;
    std::string raw(reinterpret_cast<const char*>(name), nlen), unicode;
    // libzip shows a NUL in a name as a blank.
    std::string blanked = raw;
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    return zname == raw || zname == blanked ||
           (dos_zip_unicode_path(name + nlen, elen, raw, &unicode) && zname == unicode);
}

} // namespace

int check_central_dir(const Archive& a, Reader* r, zip_t* za, std::vector<Entry>* entries)
{
    uint64_t p = a.cd_offset;
    if (uint64_t(zip_get_num_entries(za, 0)) != entries->size())
        return PK_DAMAGED;
    for (uint64_t i = 0; i < a.count; i++) {
        // The stat's name is the one zip_get_name gives.
        zip_stat_t st;
        Entry& e = (*entries)[i];
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !st.name || !same_raw_name(e, st.name, r, p))
            return PK_DAMAGED;
        // The directory's own values, where the local header's are read instead.
        const EntryText* t = e.text.get();
        int reread = t && t->reread;
        if (st.comp_size != (reread ? t->dir_comp : e.comp_size) ||
            st.size != (t && (t->settled || reread) ? t->declared : e.size) ||
            st.crc != (reread ? t->dir_crc : e.crc))
            return PK_DAMAGED;
        e.mtime = st.mtime;
        if (!(e.flags & 1) && st.encryption_method != ZIP_EM_NONE) {
            e.action = ACT_SKIP;
            set_plan_note(&e, "is encrypted - skipped");
        }
        p += e.cd_len;
    }
    return 0;
}

int take_dos_times(const Archive& a, Reader* r, std::vector<Entry>* entries)
{
    uint64_t p = a.cd_offset;
    for (Entry& e : *entries) {
        const uint8_t* c = r->at(p, 46);
        if (!c)
            return PK_DAMAGED;
        uint16_t time = get16(c + 12), date = get16(c + 14);
        struct tm tm = {};
        tm.tm_isdst = -1;
        tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
        tm.tm_mon = ((date >> 5) & 15) - 1;
        tm.tm_mday = date & 31;
        tm.tm_hour = (time >> 11) & 31;
        tm.tm_min = (time >> 5) & 63;
        tm.tm_sec = (time << 1) & 62;
        e.mtime = mktime(&tm);
        p += e.cd_len;
    }
    return 0;
}

namespace {

// An entry's data as one of its headers tells it.
struct Reading {
    uint16_t method;
    uint64_t comp, size;
    uint32_t crc;
    uint64_t declared; // the size the header gives, where a stored entry is its data instead

    bool operator==(const Reading& o) const
    {
        return method == o.method && comp == o.comp && size == o.size && crc == o.crc;
    }
};

// What the local header at h (with its name and extra fields) says of the entry's data, as
// Info-ZIP's unzip reads it: its own method, and its sizes and CRC unless a data descriptor
// holds them (the directory's then stand). A stored entry is its data, as in the directory.
Reading local_reading(const uint8_t* h, const Entry& e)
{
    Reading l = {get16(h + 8), get32(h + 18), get32(h + 22), get32(h + 14), 0};
    uint64_t no_offset = 0;
    apply_zip64(h + 30 + get16(h + 26), get16(h + 28), &l.size, &l.comp, &no_offset);
    if (get16(h + 6) & 8) {
        l.comp = e.comp_size;
        l.size = e.size;
        l.crc = e.crc;
    }
    l.declared = l.size;
    if (l.method == METHOD_STORE)
        l.size = l.comp;
    return l;
}

const char* method_name(uint16_t method)
{
    switch (method) {
    case METHOD_STORE: return "stored";
    case METHOD_SHRINK: return "shrunk";
    case METHOD_IMPLODE: return "imploded";
    case METHOD_DEFLATE: return "deflated";
    case METHOD_DEFLATE64: return "deflate64";
    case METHOD_BZIP2: return "bzip2";
    default: return method >= METHOD_REDUCE1 && method <= METHOD_REDUCE4 ? "reduced" : "";
    }
}

// The fields in which the local header and the directory differ, each as "local/directory".
std::string describe_difference(const Reading& l, const Reading& d)
{
    std::string out;
    char part[96];
    auto add = [&](const char* what, const std::string& x, const std::string& y) {
        snprintf(part, sizeof part, "%s%s %s/%s", out.empty() ? "" : ", ", what, x.c_str(),
                 y.c_str());
        out += part;
    };
    auto name = [](uint16_t m) {
        return *method_name(m) ? std::string(method_name(m)) : std::to_string(m);
    };
    auto hex = [](uint32_t v) {
        char b[9];
        snprintf(b, sizeof b, "%08x", v);
        return std::string(b);
    };
    if (l.method != d.method)
        add("method", name(l.method), name(d.method));
    if (l.comp != d.comp)
        add("compressed size", std::to_string(l.comp), std::to_string(d.comp));
    if (l.declared != d.declared)
        add("size", std::to_string(l.declared), std::to_string(d.declared));
    if (l.crc != d.crc)
        add("CRC", hex(l.crc), hex(d.crc));
    return out;
}

// Whether the entry's data, read as `x` says, decodes to its size and passes its CRC check.
int proves_itself(const Archive& a, const Entry& e, const Reading& x)
{
    Entry t;
    t.method = x.method;
    t.comp_size = x.comp;
    t.size = x.size;
    t.crc = x.crc;
    t.flags = e.flags;
    t.data_offset = e.data_offset;
    UnzipOptions test;
    test.test = 1;
    Job job(0);
    job.archive = &a;
    job.options = &test;
    job.entries = nullptr;
    Worker w;
    w.held = &job.held;
    progress_quiet(1);
    work_entry(&w, &job, &t, -1, nullptr);
    progress_quiet(0);
    return t.result == PK_OK;
}

// The reading of an entry whose local header and directory record disagree, its data lying
// in [data, limit): the local header's, as Info-ZIP's unzip reads it, where the data proves
// itself by it, else the directory's. Neither may reach past `limit` (into the next entry or
// the directory) or declare more than the directory does (the declared size that the entry
// is never decoded past). An empty local reading proves nothing (its CRC is 0 whatever the
// data) against a directory that gives data. Returns -1 when neither can be read, else 1 for
// the local header.
int choose_reading(const Archive& a, const Entry& e, const Reading& local, const Reading& dir,
                   uint64_t limit)
{
    auto fits = [&](const Reading& x) {
        return e.data_offset <= limit && limit - e.data_offset >= x.comp && x.size <= dir.size &&
               method_supported(x.method) && x.size <= max_output(x.method, x.comp);
    };
    if (fits(local) &&
        (!fits(dir) || ((local.size > 0 || dir.size == 0) && proves_itself(a, e, local))))
        return 1;
    return fits(dir) ? 0 : -1;
}

// Finds each entry's data behind its local header and refuses data that overlaps another
// entry's (the overlapping-entry zip bomb) or the central directory. An entry to be decoded
// whose local header tells its data otherwise than the directory is read by the one its data
// proves (see choose_reading), with a note. A local name that decodes to another name than
// the directory's is noted (the directory's is used, as Info-ZIP's unzip does). Entries change
// only when the whole holds. 0, or PK_DAMAGED.
int locate_data(const Archive& a, Reader* r, std::vector<Entry>* entries)
{
    std::vector<Entry*> order;
    order.reserve(entries->size());
    for (Entry& e : *entries)
        order.push_back(&e);
    // In the order of the archive, so that the headers are read in one sweep (the directory
    // is mostly in that order already).
    auto by_offset = [](const Entry* x, const Entry* y) {
        return x->local_offset < y->local_offset;
    };
    if (!std::is_sorted(order.begin(), order.end(), by_offset))
        std::sort(order.begin(), order.end(), by_offset);
    // The entries whose headers disagree: their place in `order` and their local reading.
    std::vector<std::pair<size_t, Reading>> differ;
    for (size_t k = 0; k < order.size(); k++) {
        Entry& e = *order[k];
        if (e.local_offset > a.cd_offset - a.base)
            return PK_DAMAGED;
        uint64_t lo = e.local_offset + a.base;
        const uint8_t* h = a.cd_offset - lo < 30 ? nullptr : r->at(lo, 30);
        if (!h || memcmp(h, "PK\3\4", 4) != 0)
            return PK_DAMAGED;
        uint16_t nlen = get16(h + 26), elen = get16(h + 28);
        uint64_t data = lo + 30 + nlen + elen;
        h = data > a.cd_offset ? nullptr : r->at(lo, 30 + size_t(nlen) + elen);
        if (!h)
            return PK_DAMAGED;
        e.data_offset = data;
        if (e.action == ACT_WORK && !e.is_dir) {
            Reading local = local_reading(h, e);
            if (!(local == Reading{e.method, e.comp_size, e.size, e.crc, 0}))
                differ.push_back({k, local});
            else if (a.cd_offset - data < e.comp_size)
                return PK_DAMAGED;
        } else if (a.cd_offset - data < e.comp_size) {
            return PK_DAMAGED;
        }
        // Printable ASCII without extra fields decodes to itself: most local names are the
        // directory's very bytes and need no decoding.
        const uint8_t* lname = h + 30;
        bool same = elen == 0 && nlen == e.name.size() && memcmp(lname, e.name.data(), nlen) == 0 &&
                    printable_ascii(lname, nlen);
        std::string local;
        if (!same) {
            local = decode_name(lname, nlen, get16(h + 6), lname + nlen, elen, e.host);
            local.resize(std::min(local.size(), local.find('\0')));
            dos_blank_controls(&local);
            same = local == e.name;
        }
        if (!same)
            text_of(&e).local_name = std::move(local);
        else if (e.text)
            e.text->local_name.clear();
    }
    // The compressed sizes to be read, where a local header's are read instead of any.
    std::vector<uint64_t> comp;
    if (!differ.empty()) {
        comp.resize(order.size());
        for (size_t k = 0; k < order.size(); k++)
            comp[k] = order[k]->comp_size;
    }
    std::vector<int> use_local(differ.size());
    for (size_t i = 0; i < differ.size(); i++) {
        auto [k, local] = differ[i];
        const Entry& e = *order[k];
        // Its data ends where the next entry's header begins, or at the directory.
        size_t next = k + 1;
        while (next < order.size() && order[next]->local_offset == e.local_offset)
            next++;
        uint64_t limit = next < order.size() ? order[next]->local_offset + a.base : a.cd_offset;
        use_local[i] =
            choose_reading(a, e, local, {e.method, e.comp_size, e.size, e.crc, 0}, limit);
        if (use_local[i] < 0)
            return PK_DAMAGED;
        if (use_local[i])
            comp[k] = local.comp;
    }
    for (size_t i = 1; i < order.size(); i++) {
        uint64_t before = comp.empty() ? order[i - 1]->comp_size : comp[i - 1];
        if (order[i]->local_offset + a.base < order[i - 1]->data_offset + before)
            return PK_DAMAGED;
    }
    for (size_t i = 0; i < differ.size(); i++) {
        auto [k, local] = differ[i];
        Entry& e = *order[k];
        EntryText& t = text_of(&e);
        Reading dir = {e.method, e.comp_size, e.size, e.crc, t.settled ? t.declared : e.size};
        t.header_note = "has a local header that disagrees with the directory (local/directory: " +
                        describe_difference(local, dir) + ") - read by " +
                        (use_local[i] ? "the local header" : "the directory");
        if (!use_local[i])
            continue;
        t.reread = 1;
        t.dir_comp = e.comp_size;
        t.dir_crc = e.crc;
        if (!t.settled)
            t.declared = e.size;
        t.settled = 0;
        e.method = local.method;
        e.comp_size = local.comp;
        e.size = local.size;
        e.crc = local.crc;
    }
    return 0;
}

} // namespace

int locate_all(Archive* arch, Reader* r, std::vector<Entry>* entries)
{
    arch->base = arch->shift;
    if (locate_data(*arch, r, entries) == 0)
        return 1;
    if (arch->shift == 0)
        return 0;
    arch->base = 0;
    return locate_data(*arch, r, entries) == 0;
}

} // namespace pkunzip
