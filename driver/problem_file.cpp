/*
 * Reads a problem text into a FileProblem, checks that its polynomials fit together, and writes
 * such texts. On reading, FileText supplies the bytes, Parser walks the "key = value;" entries in
 * one fixed order and leaves canonical polynomials in the output, and verify_problem then tests
 * monicity, degrees, images and products. The order of the keys matters: p and n must be known
 * before a polynomial can be read, and p before alpha. A refusal travels back as message text, and
 * an empty string means success. The checks go from cheap ones on terms and degrees to the
 * products, and a later check may rely on what an earlier one has established.
 */
#include "driver/problem_file.hpp"

#include "arith/residue.hpp"
#include "base/alloc.hpp"
#include "dense/dense.hpp"
#include "dense/gcdext.hpp"
#include "driver/args.hpp"
#include "runtime/realtime.hpp"
#include "sparse/eval_last.hpp"
#include "sparse/monomial.hpp"
#include "sparse/poly_text.hpp"
#include "sparse/product_check.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

using u64 = std::uint64_t;

// The keys of a file in their order, and which of them a file of each kind needs.
constexpr const char* kKeys[] = {"p", "n", "alpha", "stream", "A", "f0", "g0", "f", "g"};
// The order here has to match kKeys entry by entry, since key_index() returns a position in that
// array. The order also carries meaning: kKeyA and what follows are polynomials, what comes before
// are numbers, and k - kKeyA is the index into FileProblem::key_at.
enum Key { kKeyP, kKeyN, kKeyAlpha, kKeyStream, kKeyA, kKeyF0, kKeyG0, kKeyF, kKeyG, kKeyCount };
constexpr const char* kKeyList = "p, n, alpha, stream, A, f0, g0, f, g";

// Tells which keys must be present, while Parser::allowed() tells which may be. For a problem,
// stream, f and g are neither needed nor refused; that f and g come as a pair is enforced
// separately in Parser::run().
bool needed(Key k, FileKind kind) {
    switch (k) {
        case kKeyP:
        case kKeyN:
        case kKeyAlpha:
            return true;
        case kKeyA:
        case kKeyF0:
        case kKeyG0:
            return kind == FileKind::kProblem;
        case kKeyF:
        case kKeyG:
            return kind == FileKind::kFactors;
        default:
            return false;
    }
}

// The variables of a polynomial of a problem in n variables: x1 ... xn, or x1 ... x_(n-1).
int variables_of(Key k, int n) { return k == kKeyF0 || k == kKeyG0 ? n - 1 : n; }

// The text of a file being read: mapped (a regular file), with a page of zeros after its
// end, or read whole into memory (a pipe, a device), with a '\0' after it.
class FileText {
public:
    ~FileText() {
        if (map_ != nullptr) munmap(map_, map_size_);
    }
    FileText() = default;
    // The object owns a mapping that its destructor unmaps; a copy would unmap the same region a
    // second time.
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    // Opens path; false with *err on failure.
    bool open(const std::string& path, int* err) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // errno is passed as an argument, so its value is taken before fail() closes the
        // descriptor, a call that may change it.
        if (fd < 0) return fail(err, errno);
        struct stat st {};
        if (fstat(fd, &st) != 0) return fail(err, errno, fd);
        // Opening a directory read-only succeeds, so it has to be turned away here by its type.
        if (S_ISDIR(st.st_mode)) return fail(err, EISDIR, fd);
        // map() and slurp() report an error without closing fd; the close below serves both
        // outcomes. A mapping stays valid after its descriptor is closed.
        const bool ok = S_ISREG(st.st_mode) ? map(fd, static_cast<std::size_t>(st.st_size), err) : slurp(fd, err);
        ::close(fd);
        return ok;
    }

    // The view does not count the '\0' behind it, but Parser::char_at() reads that byte at the end
    // of the text. The view is valid only as long as this object lives.
    [[nodiscard]] std::string_view text() const noexcept { return {data_, size_}; }

    // The text before offset `done` is read: its pages may go (a mapped file's pages stay in
    // the page cache, out of the process's resident memory).
    void release_before(std::size_t done) noexcept {
        // Text read from a pipe or device lives in owned_ and has no file to be read back from, so
        // nothing is released.
        if (map_ == nullptr) return;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounded down to a page boundary, so the page that holds offset `done` stays. With pages
        // of 4096 bytes, done = 10000 gives end = 8192.
        const std::size_t end = done / page * page;
        // Waits until at least 64 MiB have piled up, which keeps the number of system calls small
        // however often the parser calls.
        if (end >= released_ + (std::size_t{64} << 20)) {
            // The range stays mapped: a later access brings the pages back from the file. Messages
            // depend on this, because finding a line number counts the newlines from the start of
            // the text.
            madvise(static_cast<char*>(map_) + released_, end - released_, MADV_DONTNEED);
            released_ = end;
        }
    }

private:
    static bool fail(int* err, int e, int fd = -1) {
        if (fd >= 0) ::close(fd);
        *err = e;
        return false;
    }

    // The file mapped over a region one page larger, whose last page stays zero.
    bool map(int fd, std::size_t size, int* err) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Leaves at least one zero byte behind the text for every size. With pages of 4096 bytes,
        // a file of 5000 takes 2 pages, the second holding 904 bytes of the file and then zeros; a
        // file of 8192 takes 3, and only the third, which the file does not cover, supplies the
        // zero.
        map_size_ = (size / page + 1) * page;
        void* region = mmap(nullptr, map_size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) {
            map_ = nullptr;
            return fail(err, errno);
        }
        // Recorded before the file is mapped over the region, so that the destructor also frees
        // the region when the second mmap fails.
        map_ = region;
        // MAP_FIXED replaces the first pages of the reserved region in place. An empty file skips
        // the call, since mmap refuses a length of 0.
        if (size > 0 && mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)
            return fail(err, errno);
        madvise(region, size, MADV_SEQUENTIAL);
        data_ = static_cast<const char*>(region);
        size_ = size;
        return true;
    }

    bool slurp(int fd, int* err) {
        for (;;) {
            // Keeps room for a read of at least 64 KiB plus the final '\0'. The buffer starts at 1
            // MiB and doubles, so the bytes copied in growing stay proportional to the size of the
            // input.
            if (owned_.size() < size_ + (1 << 16) + 1) owned_.resize(std::max<std::size_t>(2 * owned_.size(), 1 << 20));
            // One byte is held back from every read, so the terminator written after the loop is
            // within the buffer.
            const ssize_t got = ::read(fd, owned_.data() + size_, owned_.size() - size_ - 1);
            // A signal that interrupts the read is no failure: the same read is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(err, errno);
            if (got == 0) break;
            size_ += static_cast<std::size_t>(got);
        }
        owned_[size_] = '\0';
        data_ = owned_.data();
        return true;
    }

    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    std::vector<char> owned_;
    const char* data_ = "";
    std::size_t size_ = 0;
    std::size_t released_ = 0;
};

// The line and column (from 1) of an offset of a text; counted only for a message.
std::pair<std::size_t, std::size_t> line_and_column_of(std::string_view text, std::size_t offset) {
    // An offset past the end counts as the end. Example: in "ab\ncd", offset 4 has "ab\nc" before
    // it, so the line is 2; the last newline is at 2, so the column is 4 - 3 + 1 = 2.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t start = before.rfind('\n');
    return {line, offset - (start == std::string_view::npos ? 0 : start + 1) + 1};
}

// Grows an owned array to `room` entries, its contents kept.
template <class T>
void grow(Owned<T>& a, std::size_t room) {
    const std::size_t bytes = room * sizeof(T);
    // The array has to come from the malloc family, and T has to survive a bytewise move. Once
    // realloc succeeds the old pointer is dead, so the owner gives it up with release() before
    // taking q; a reset() alone would free the old block again.
    void* q = std::realloc(a.get(), bytes);
    if (q == nullptr) out_of_memory(bytes);
    (void)a.release();
    a.reset(static_cast<T*>(q));
}

// Terms read per call of read_terms: the pages read before them are released between calls.
constexpr std::size_t kSlice = std::size_t{1} << 20;

// Turns the text into a FileProblem in one pass from front to back. It keeps a view of the text
// and references to the name and the guard, so all three must outlive it. `file` may be null, when
// the text is not backed by a FileText; then no pages are released. On a fault the output keeps
// whatever was stored up to that point.
class Parser {
public:
    Parser(std::string_view text, const std::string& name, FileKind kind, FileProblem* out, const MemoryGuard& guard,
           FileText* file)
        : text_(text), name_(name), kind_(kind), out_(out), guard_(guard), file_(file) {}

    std::string run() {
        // Every key already seen lies below `next`, so the single test k < next covers both
        // duplicates and keys out of order; `seen` only chooses between the two messages.
        int next = 0;  // the first key that may still come
        bool seen[kKeyCount] = {};
        std::size_t pos = 0;
        for (;;) {
            pos = skip_blanks(text_, pos);
            if (pos >= text_.size()) break;
            std::size_t key_end = pos;
            while (std::isalnum(static_cast<unsigned char>(char_at(key_end))) != 0 || char_at(key_end) == '_')
                ++key_end;
            const std::string_view key = text_.substr(pos, key_end - pos);
            if (key.empty()) return at(pos) + "expected a key (" + kKeyList + "), found " + found(pos);
            const int k = key_index(key);
            if (k < 0) return at(pos) + "unknown key '" + std::string(key) + "': the keys are " + kKeyList;
            if (!allowed(static_cast<Key>(k)))
                return at(pos) + "the key '" + std::string(key) + "' has no place in a file of " +
                       (kind_ == FileKind::kProblem ? "a problem" : "lifted factors");
            if (seen[k] || k < next)
                return at(pos) + "the key '" + std::string(key) + "' " + (seen[k] ? "comes twice" : "comes too late") +
                       ": the keys come once each, in the order " + kKeyList;
            // Looks at the keys being skipped. Going from g0 straight to g in a problem file skips
            // f, which is optional alone but not when g is given; skipping stream is accepted.
            for (int j = next; j < k; ++j)
                if (needed(static_cast<Key>(j), kind_) || (j == kKeyF && k == kKeyG))
                    return at(pos) + "expected the key '" + kKeys[j] + "', found '" + std::string(key) + "'";
            seen[k] = true;
            next = k + 1;
            key_at_[k] = pos;
            pos = skip_blanks(text_, key_end);
            if (char_at(pos) != '=')
                return at(pos) + "expected '=' after '" + std::string(key) + "', found " + found(pos);
            pos = skip_blanks(text_, pos + 1);
            // Values are checked against earlier ones, such as alpha against p. The order enforced
            // above guarantees that those are already in *out_.
            if (auto no = value(static_cast<Key>(k), &pos); !no.empty()) return no;
        }
        // The mirror of the test inside the loop: an f without its g can only be noticed at the
        // end of the text.
        for (int j = next; j < kKeyCount; ++j)
            if (needed(static_cast<Key>(j), kind_) || (j == kKeyG && seen[kKeyF]))
                return at(text_.size()) + "the file ends without the key '" + kKeys[j] + "'";
        out_->has_factors = seen[kKeyF];
        // Only the positions of the polynomials are handed on, for the messages of
        // verify_problem(). A key that did not occur keeps position 0.
        for (int k = kKeyA; k < kKeyCount; ++k) out_->key_at[k - kKeyA] = key_at_[k];
        return "";
    }

    // "name:line:column: " of the offset `at`.
    std::string at(std::size_t offset) const {
        const auto [line, column] = line_and_column(offset);
        return name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    }

    std::size_t key_at(Key k) const { return key_at_[k]; }

private:
    bool allowed(Key k) const {
        // A problem file may hold every key. A file of factors takes p, n, alpha, f and g only.
        if (kind_ == FileKind::kProblem) return true;
        return k != kKeyA && k != kKeyF0 && k != kKeyG0 && k != kKeyStream;
    }

    // The character at pos; '\0' at the end of the text.
    char char_at(std::size_t pos) const noexcept { return text_.data()[std::min(pos, text_.size())]; }

    static int key_index(std::string_view key) {
        for (int k = 0; k < kKeyCount; ++k)
            if (key == kKeys[k]) return k;
        return -1;
    }

    std::pair<std::size_t, std::size_t> line_and_column(std::size_t offset) const {
        return line_and_column_of(text_, offset);
    }

    std::string found(std::size_t pos) const {
        if (pos >= text_.size()) return "the end of the file";
        const auto c = static_cast<unsigned char>(text_[pos]);
        // Printable characters are quoted; the rest, the space included, appear as hexadecimal, so
        // a stray 0xc3 reads "the byte 0xc3". The unsigned type keeps bytes above 0x7f from
        // turning negative in the comparison and in the format.
        if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
        char s[16];
        std::snprintf(s, sizeof s, "the byte 0x%02x", c);
        return s;
    }

    // The value of key k at *pos, up to and past its ';'.
    std::string value(Key k, std::size_t* pos) {
        if (k >= kKeyA) return polynomial(k, pos);
        const std::size_t start = *pos;
        std::size_t end = start;
        while (char_at(end) >= '0' && char_at(end) <= '9') ++end;
        if (end == start)
            return at(start) + "expected a decimal number after '" + kKeys[k] + " =', found " + found(start);
        const std::string digits(text_.substr(start, end - start));
        // strtoull sets errno on overflow but does not clear it on success, so a leftover ERANGE
        // would refuse a good number. A sign cannot reach the call, since only digits were
        // collected.
        errno = 0;
        const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
        const bool over = errno == ERANGE;
        *pos = skip_blanks(text_, end);
        if (char_at(*pos) != ';')
            return at(*pos) + "expected ';' after the value of " + kKeys[k] + ", found " + found(*pos);
        ++*pos;
        const std::string head = at(start) + kKeys[k] + " = " + digits;
        switch (k) {
            case kKeyP:
                // The upper bound keeps p representable as int64_t, and makes the sum of two
                // residues fit in 64 bits, which coprime_in_x1() uses. The range tests come first,
                // so the primality test runs only on values in range.
                if (over || v <= 3 || v > static_cast<u64>(INT64_MAX) || !is_prime64(v))
                    return head + " is not a prime with 3 < p < 2^63";
                out_->p = static_cast<std::int64_t>(v);
                break;
            case kKeyN:
                // Degree tables have kDegreeTable entries, one per variable. The lower bound
                // leaves f0 and g0 at least one variable.
                if (over || v < 2 || v > static_cast<u64>(kDegreeTable))
                    return head + " is out of range: 2 ... " + std::to_string(kDegreeTable);
                out_->n = static_cast<int>(v);
                break;
            case kKeyAlpha:
                if (over || v < 1 || v >= static_cast<u64>(out_->p))
                    return head +
                           " is out of range: 1 ... p-1 (the factors are given at x_n = alpha, a nonzero residue)";
                out_->alpha = v;
                break;
            default:  // kKeyStream
                if (over || v % 2 == 0)
                    return head + " is not a state of the random stream, which is odd and below 2^64";
                out_->stream = v;
                break;
        }
        return "";
    }

    SparsePoly* target(Key k) const {
        switch (k) {
            case kKeyA:
                return &out_->A;
            case kKeyF0:
                return &out_->f0;
            case kKeyG0:
                return &out_->g0;
            case kKeyF:
                return &out_->f;
            default:
                return &out_->g;
        }
    }

    // The polynomial of key k at *pos, up to and past its ';', into its place in *out_.
    std::string polynomial(Key k, std::size_t* pos) {
        const int m = variables_of(k, out_->n);
        const Modulus mod(static_cast<u64>(out_->p));
        SparsePoly* a = target(k);
        // `room` is the capacity of both arrays and `count` the terms stored so far. The cursor is
        // declared outside the loop because one polynomial may take many calls of read_terms(),
        // each going on where the last one stopped.
        std::size_t room = 1 << 12, count = 0;
        *a = SparsePoly::with_room(static_cast<int>(room));
        TermCursor cursor{*pos, true};
        for (;;) {
            if (count == room) {
                if (room >= static_cast<std::size_t>(INT_MAX))
                    return at(key_at_[k]) + kKeys[k] + " has more than " + std::to_string(INT_MAX) + " terms";
                // Doubles from 4096 up to 2^30 and then stops at INT_MAX = 2^31 - 1, because
                // SparsePoly counts its terms in an int.
                const std::size_t more = std::min<std::size_t>(2 * room, INT_MAX);
                // Asked at each growth of A, before the larger arrays are allocated, with the
                // number of terms already read (count == room here). A non-empty answer ends the
                // reading and becomes the message; an empty guard function is skipped.
                if (k == kKeyA && guard_)
                    if (auto no = guard_(room); !no.empty()) return no;
                grow(a->coef, more);
                grow(a->mons, more);
                room = more;
            }
            TextError error;
            const ReadStatus s =
                read_terms(text_, m, mod, ';', &cursor,
                           {a->coef.get(), a->mons.get(), std::min(room, count + kSlice), &count}, &error);
            // Done before the status is looked at. A fault in pages already released can still be
            // located, since they are read back from the file.
            if (file_ != nullptr) file_->release_before(cursor.pos);
            if (s == ReadStatus::kDone) break;
            if (s == ReadStatus::kFault) return at(error.at) + "in " + kKeys[k] + ", " + error.what;
        }
        // The file may list terms in an order of its own. From here on the checks rely on
        // canonical form: first_difference() merges by ascending monomial, and not_monic_in_x1()
        // expects the highest power of x1 at the end.
        a->t = static_cast<int>(canonical_terms(a->coef.get(), a->mons.get(), count, mod));
        *pos = cursor.pos;
        return "";
    }

    std::string_view text_;
    const std::string& name_;
    FileKind kind_;
    FileProblem* out_;
    const MemoryGuard& guard_;
    FileText* file_;
    std::size_t key_at_[kKeyCount] = {};
};

// Field j from the bottom of a monomial of m variables (x_(m-j)); the top field read whole.
std::int64_t field_of(std::int64_t mon, int m, int j) {
    // Fields are w bits wide with x_m lowest and x1 on top. Were w equal to 8 and m to 3, the
    // monomial (2 << 16) + (5 << 8) + 7 would give 7 for j = 0, 5 for j = 1 and 2 for j = 2. The
    // top field is not masked, so bits of x1 above w are kept.
    const int w = field_width(m);
    const std::int64_t e = mon >> (j * w);
    return j == m - 1 ? e : e & ((std::int64_t{1} << w) - 1);
}

// Entry i is the degree in x_(m-i), so x_k is found at m - k. The same variable therefore has
// different indices in tables for n and for n-1 variables.
std::vector<int> degrees(SparseView a, int m) {
    std::vector<int> D(static_cast<std::size_t>(m), 0);
    polnsparsevecdeg64s(a.mons.data(), a.size(), m, D.data());
    return D;
}

// "" when a (m variables) is monic in x1: its terms of the highest degree in x1 are the one
// term x1^k alone; otherwise the text of those terms.
std::string not_monic_in_x1(SparseView a, int m) {
    const int t = a.size();
    // The zero polynomial counts as not monic, so the later checks of verify_problem() work on
    // polynomials with at least one term.
    if (t == 0) return "0";
    const std::int64_t top = field_of(a.mons[t - 1], m, m - 1);
    int first = t - 1;
    while (first > 0 && field_of(a.mons[first - 1], m, m - 1) == top) --first;
    // Three conditions: a single term has the top degree in x1, its coefficient is 1, and its
    // other fields are all zero. So x1^3 + x1^2*x2 passes, while x1^3*x2 and x1^3 + x1^3*x2 are
    // returned as faulty leading terms.
    if (first == t - 1 && a.coef[t - 1] == 1 && a.mons[t - 1] == top << ((m - 1) * field_width(m))) return "";
    const auto n = static_cast<std::size_t>(t - first);
    const SparseView lead{a.coef.subspan(static_cast<std::size_t>(first), n),
                          a.mons.subspan(static_cast<std::size_t>(first), n)};
    std::string s = polynomial_text(lead, m);
    // A leading part can have a great many terms; the message keeps 117 characters and three dots,
    // 120 in all.
    if (s.size() > 120) s = s.substr(0, 117) + "...";
    return s;
}

// a (n variables) at x_n = alpha.
SparsePoly at_alpha(SparseView a, int n, std::uint64_t alpha, std::int64_t p) {
    const Modulus mod(static_cast<u64>(p));
    // The table of powers needs alpha^0 to alpha^dz, with dz the degree of a in x_n. Terms that
    // differ only in x_n fall together in the image, so a.size() terms of room suffice, with at
    // least one for an empty a.
    const int dz = a.size() > 0 ? polnsparsedeg64s(a.mons.data(), a.size(), n, n) : 0;
    std::vector<u64> powers(static_cast<std::size_t>(dz) + 1);
    evalbeta(powers.data(), dz, alpha, mod);
    SparsePoly img = SparsePoly::with_room(std::max(a.size(), 1));
    img.t = polneval1(a, powers.data(), img.coef.get(), img.mons.get(), n, mod);
    return img;
}

std::string residue_pair(u64 x, u64 y) { return std::to_string(x) + " against " + std::to_string(y); }

// "" when the canonical a and b (m variables) are equal; otherwise where they first differ.
std::string first_difference(SparseView a, SparseView b, int m) {
    int i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // A merge of two ascending lists that stops at the first mismatch. With monomials 3, 7 in
        // a and 3, 5, 7 in b, the 3s are compared by coefficient, then 7 meets 5: the smaller one
        // is missing from a, so its coefficient there is reported as 0.
        if (i < a.size() && j < b.size() && a.mons[i] == b.mons[j]) {
            if (a.coef[i] != b.coef[j])
                return "at " + monomial_text(a.mons[i], m) + " the coefficients are " +
                       residue_pair(a.coef[i], b.coef[j]);
            ++i, ++j;
        } else if (j == b.size() || (i < a.size() && a.mons[i] < b.mons[j])) {
            return "at " + monomial_text(a.mons[i], m) + " the coefficients are " + residue_pair(a.coef[i], 0);
        } else {
            return "at " + monomial_text(b.mons[j], m) + " the coefficients are " + residue_pair(0, b.coef[j]);
        }
    }
    return "";
}

// True when f0 and g0 (m >= 2 variables, monic in x1) have no common factor: shown by their
// images in x1 at one random point of x2 ... xm being coprime. A common factor of f0 and g0
// (monic in x1 with them) divides every image; images with a common factor at every one of
// `tries` points are taken for one. The points come from a generator of their own, not from
// the run's random stream.
bool coprime_in_x1(SparseView f0, SparseView g0, int m, std::int64_t p, int tries = 8) {
    const int df = polnsparsedeg64s(f0.mons.data(), f0.size(), m, 1);
    const int dg = polnsparsedeg64s(g0.mons.data(), g0.size(), m, 1);
    // A polynomial that is monic in x1 and of degree 0 in it is the constant 1, which has no
    // common factor with anything.
    if (df <= 0 || dg <= 0) return true;
    const auto P = static_cast<u64>(p);
    const Modulus mod(P);
    const ModRecip R = mod.rec();
    const int w = field_width(m);
    const std::int64_t mask = (std::int64_t{1} << w) - 1;
    const std::vector<int> Df = degrees(f0, m), Dg = degrees(g0, m);
    // A fixed starting state, so the same f0, g0 and p meet the same points and get the same
    // verdict on every run.
    u64 state = 0x243f6a8885a308d3ULL;  // the point generator's own stream
    const auto next = [&] {
        state += 0x9e3779b97f4a7c15ULL;
        u64 z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return (z ^ (z >> 31)) % P;
    };
    const int d = std::max(df, dg) + 1;
    std::vector<u64> F(static_cast<std::size_t>(d)), G(static_cast<std::size_t>(d)), gcd(static_cast<std::size_t>(d)),
        work(static_cast<std::size_t>(2 * d));
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Powers of the point of each of x2 ... xm, as far as f0 and g0 need them.
        std::vector<std::vector<u64>> powers(static_cast<std::size_t>(m));
        for (int j = 0; j < m - 1; ++j) {  // field j from the bottom: x_(m-j)
            // One table per variable serves both polynomials, which must be evaluated at the same
            // point for their gcd to mean anything.
            const int top = std::max(Df[j], Dg[j]);
            powers[j].resize(static_cast<std::size_t>(top) + 1);
            evalbeta(powers[j].data(), top, next(), mod);
        }
        // Builds the dense image in x1: each term's coefficient is multiplied by the powers of x2
        // ... xm at the point and added to the slot of its x1 exponent. Being monic, f0 and g0
        // keep degrees df and dg at every point, which is why these can be passed to the gcd
        // unchanged.
        const auto image = [&](SparseView a, std::vector<u64>& out) {
            std::fill(out.begin(), out.end(), 0);
            for (int i = 0; i < a.size(); ++i) {
                u64 c = a.coef[i];
                for (int j = 0; j < m - 1; ++j) c = mulrec64(c, powers[j][(a.mons[i] >> (j * w)) & mask], R);
                u64& slot = out[static_cast<std::size_t>(a.mons[i] >> ((m - 1) * w))];
                // Both summands are below P < 2^63, so the sum cannot wrap and one subtraction
                // reduces it.
                slot = slot + c >= P ? slot + c - P : slot + c;
            }
        };
        image(f0, F);
        image(g0, G);
        // The null pointers leave out the cofactors, as only the degree of the gcd matters: degree
        // 0 at one point settles the question.
        if (polgcdext64s(F.data(), G.data(), df, dg, {gcd.data(), nullptr, nullptr}, work.data(), mod).g == 0)
            return true;
    }
    return false;
}

}  // namespace

std::string parse_problem_text(std::string_view text, const std::string& name, FileKind kind, FileProblem* out,
                               const MemoryGuard& guard) {
    // No FileText stands behind this text, so nothing is released. The byte just past the end of
    // `text` must be readable and '\0', because the parser looks at it.
    Parser parser(text, name, kind, out, guard, nullptr);
    return parser.run();
}

// Returns "" when all checks pass, otherwise the message of the first that fails. `text` serves
// only to find line numbers for messages; with an empty one they carry just the name.
std::string verify_problem(const FileProblem& prob, const std::string& name, std::string_view text) {
    const int n = prob.n, m = n - 1;
    const std::int64_t p = prob.p;
    const Modulus mod(static_cast<u64>(p));
    // "name:line: " of the polynomial with its key at `key_at` (0 ... 4: A, f0, g0, f, g).
    const auto at_line = [&](int key) {
        if (text.empty()) return name + ": ";
        return name + ":" + std::to_string(line_and_column_of(text, prob.key_at[key]).first) + ": ";
    };
    enum { kLineA, kLineF0, kLineG0, kLineF, kLineG };
    const auto var = [](int k) {
        std::string x = "x";  // (not "x" + ...: GCC 12 warns of an overlap in that inlined copy)
        return x += std::to_string(k);
    };

    // Monic in x1, as the lifting needs.
    struct Named {
        const char* key;
        SparseView a;
        int vars;
        bool given;
        int line;  // kLineA ...
    };
    const Named polys[] = {{"f0", prob.f0.view(), m, true, kLineF0},
                           {"g0", prob.g0.view(), m, true, kLineG0},
                           {"A", prob.A.view(), n, true, kLineA},
                           {"f", prob.f.view(), n, prob.has_factors, kLineF},
                           {"g", prob.g.view(), n, prob.has_factors, kLineG}};
    for (const Named& x : polys)
        if (x.given)
            if (auto lead = not_monic_in_x1(x.a, x.vars); !lead.empty())
                return at_line(x.line) + x.key +
                       " is not monic in x1, as the lifting needs: its terms of the highest degree in x1 are " + lead;

    // The degrees: those of f0 and g0 add up to A's in x1 ... x_(n-1); f's and g's in every variable.
    const std::vector<int> dA = degrees(prob.A.view(), n), df0 = degrees(prob.f0.view(), m),
                           dg0 = degrees(prob.g0.view(), m);
    // x_k is entry m - k for f0 and g0 but n - k for A: with n = 4 and k = 1, entries 2 and 3. A's
    // degree is taken before x_n = alpha is put in, so an alpha that lowers A's degree in one of
    // these variables is refused too. Example: degrees 2 and 2 against 5 in A.
    for (int k = 1; k < n; ++k)
        if (df0[m - k] + dg0[m - k] != dA[n - k])
            return at_line(kLineA) + "the degrees do not add up: deg(f0, " + var(k) + ") + deg(g0, " + var(k) +
                   ") = " + std::to_string(df0[m - k]) + " + " + std::to_string(dg0[m - k]) + ", deg(A, " + var(k) +
                   ") = " + std::to_string(dA[n - k]);
    if (prob.has_factors) {
        const std::vector<int> df = degrees(prob.f.view(), n), dg = degrees(prob.g.view(), n);
        for (int k = 1; k <= n; ++k)
            if (df[n - k] + dg[n - k] != dA[n - k])
                return at_line(kLineA) + "the degrees do not add up: deg(f, " + var(k) + ") + deg(g, " + var(k) +
                       ") = " + std::to_string(df[n - k]) + " + " + std::to_string(dg[n - k]) + ", deg(A, " + var(k) +
                       ") = " + std::to_string(dA[n - k]);
        // f and g at x_n = alpha are f0 and g0.
        for (const bool is_f : {true, false}) {
            const SparsePoly img = at_alpha(is_f ? prob.f.view() : prob.g.view(), n, prob.alpha, p);
            const SparseView want = is_f ? prob.f0.view() : prob.g0.view();
            if (auto no = first_difference(img.view(), want, m); !no.empty())
                return at_line(is_f ? kLineF : kLineG) + (is_f ? "f" : "g") + " at " + var(n) + " = alpha is not " +
                       (is_f ? "f0" : "g0") + ": " + no;
        }
    }

    // A at x_n = alpha is f0 * g0, made piece by piece.
    {
        std::vector<u64> powers(static_cast<std::size_t>(dA[0]) + 1);
        evalbeta(powers.data(), dA[0], prob.alpha, mod);
        EvaluatedSource image(prob.A.view(), n, powers.data(), mod);
        // Entry 0 of dA belongs to x_n, which the image no longer has. Starting at entry 1 gives
        // the table for m variables, where entry i is again x_(m-i).
        const ProductComparison c = compare_product(prob.f0.view(), prob.g0.view(), image, dA.data() + 1, m, mod);
        if (!c.equal())
            return at_line(kLineA) + "A at " + var(n) + " = " + std::to_string(prob.alpha) + " is not f0*g0: at " +
                   monomial_text(c.mon, m) + " the coefficients are " + residue_pair(c.in_a, c.in_product);
    }
    if (prob.has_factors) {
        const ProductComparison c = compare_product(prob.f.view(), prob.g.view(), prob.A.view(), n, mod);
        if (!c.equal())
            return at_line(kLineA) + "f*g is not A: at " + monomial_text(c.mon, n) + " the coefficients are " +
                   residue_pair(c.in_product, c.in_a);
    }

    // Coprime images, where the lifting needs them (QLIFT lifts 4 or more variables).
    if (n >= 4 && !coprime_in_x1(prob.f0.view(), prob.g0.view(), m, p))
        return at_line(kLineF0) + "f0 and g0 have a common factor in x1 (their images at 8 random points of x2 ... x" +
               std::to_string(m) + " all have one): the bivariate lifting needs them coprime";
    return "";
}

ReadResult read_problem_file(const std::string& path, FileProblem* out, const MemoryGuard& guard,
                             const std::function<std::string(const FileProblem&)>& before_checks) {
    ReadResult r;
    const double t0 = realtime();
    // Has to stay alive until verify_problem() is done, since both the parser and the messages use
    // views of its text.
    FileText file;
    int err = 0;
    if (!file.open(path, &err)) {
        r.status = kUsageStatus;
        r.line =
            std::string(program_name()) + ": cannot read the problem file " + path + ": " + std::strerror(err) + ".";
        return r;
    }
    Parser parser(file.text(), path, FileKind::kProblem, out, guard, &file);
    r.line = parser.run();
    r.read_seconds = realtime() - t0;
    // Runs only after a faultless parse and before the costly checks, and can stop the run with a
    // message of its own. Its time falls in neither read_seconds nor verify_seconds.
    if (r.line.empty() && before_checks) r.line = before_checks(*out);
    if (r.line.empty()) {
        const double t1 = realtime();
        r.line = verify_problem(*out, path, file.text());
        r.verify_seconds = realtime() - t1;
    }
    // -1 means the problem was read and verified, so the run may go on; 1 goes with a message
    // about the contents, and kUsageStatus above with a file that could not be read.
    r.status = r.line.empty() ? -1 : 1;
    return r;
}

// Writes the keys in the order the parser demands. Returns 0, or an errno value on failure; after
// the first failed write `ok` stays false and the remaining steps are skipped.
int write_problem(std::FILE* out, const ProblemView& prob, FileKind kind, const std::string& comment) {
    std::vector<char> buffer(std::size_t{1} << 20);
    const auto put = [&](std::string_view s) { return std::fwrite(s.data(), 1, s.size(), out) == s.size(); };
    bool ok = true;
    std::size_t start = 0;
    while (ok && start < comment.size()) {
        // Every line of the comment gets its own "# ". The last one may lack a newline: find()
        // then returns npos and the minimum gives the end of the text. "a\nb" yields two lines, an
        // empty comment none.
        const std::size_t end = std::min(comment.find('\n', start), comment.size());
        ok = put("# " + comment.substr(start, end - start) + "\n");
        start = end + 1;
    }
    ok = ok && put("p = " + std::to_string(prob.p) + ";\nn = " + std::to_string(prob.n) +
                   ";\nalpha = " + std::to_string(prob.alpha) + ";\n");
    // A file of factors gets no stream, a key that Parser::allowed() refuses there.
    if (kind == FileKind::kProblem && prob.stream) ok = ok && put("stream = " + std::to_string(*prob.stream) + ";\n");
    const auto polynomial = [&](const char* key, SparseView a, int m) {
        if (!ok) return;
        ok = put(std::string(key) + " =\n  ");
        TermWriter w;
        w.column = 2;
        // Large polynomials go out one buffer at a time; w remembers the position in the terms and
        // in the line between calls. The column starts at 2 for the indent just written.
        while (ok && !written(a, w)) {
            const std::size_t k = write_terms(a, m, &w, buffer.data(), buffer.size());
            ok = std::fwrite(buffer.data(), 1, k, out) == k;
        }
        ok = ok && put(";\n");
    };
    if (kind == FileKind::kProblem) {
        polynomial("A", prob.A, prob.n);
        polynomial("f0", prob.f0, prob.n - 1);
        polynomial("g0", prob.g0, prob.n - 1);
    }
    // Written only as a pair, since the parser refuses one without the other.
    if (prob.f && prob.g) {
        polynomial("f", *prob.f, prob.n);
        polynomial("g", *prob.g, prob.n);
    }
    // Buffered output may fail only when it is flushed, so success is decided after fflush().
    if (ok && std::fflush(out) == 0 && !std::ferror(out)) return 0;
    // EIO steps in when errno is 0, so that a failure does not look like success.
    return errno != 0 ? errno : EIO;
}

}  // namespace LIFT_BUILD
}  // namespace lift
