/*
 * Builds a damaged kernel source or PNG from a numeric seed, with a phrase saying what was done to
 * it. One SeededRandom made from the seed is passed by reference through the edits, so adding,
 * dropping or reordering a draw changes the file that a known seed gives. mutateKernel applies one
 * of seven edits, sometimes byte edits too, and bounds the word lengths last. mutatePreview picks
 * a picture, edits it as plain bytes or chunk by chunk, and on some draws recomputes the checksums
 * as its last change to the bytes.
 */
#include "FileMutator.hpp"

#include <algorithm>
#include <array>
#include <cctype>

// The state only steps by an odd constant, wrapping on overflow; the shifts and multiplications
// scatter it, so that neighbouring seeds such as 0 and 1 give unrelated draws.
std::uint64_t SeededRandom::next()
{
    // splitmix64
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1. For n = 0 it returns 0 without a draw, which avoids a division by zero but is
// no valid index into an empty container.
std::size_t SeededRandom::below(std::size_t n)
{
    return n == 0 ? 0 : std::size_t(next() % n);
}

namespace {
bool isWordByte(char c)
{
    // The cast matters for bytes from 0x80 up: as a negative char they would be undefined
    // behaviour in isalnum.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The items must not be empty, since below(0) would still lead to items[0]. The result refers into
// items, which has to outlive it.
template <class T>
const T& pick(const std::vector<T>& items, SeededRandom& random)
{
    return items[random.below(items.size())];
}

// Byte edits that add at most a few bytes at a time.
void flipBit(std::string& bytes, SeededRandom& random)
{
    if (!bytes.empty())
        bytes[random.below(bytes.size())] ^= char(1u << random.below(8));
}

void insertBytes(std::string& bytes, SeededRandom& random)
{
    std::string inserted;
    for (std::size_t n = 1 + random.below(8); n > 0; --n)
        inserted += char(random.below(256));
    // The + 1 allows a position just past the last byte, so this can append and also works on an
    // empty string.
    bytes.insert(random.below(bytes.size() + 1), inserted);
}

void deleteBytes(std::string& bytes, SeededRandom& random)
{
    if (bytes.empty())
        return;
    const std::size_t at = random.below(bytes.size());
    // The smaller of 64 and the bytes left keeps the count inside the string: at the last byte it
    // is 1, so exactly one byte goes.
    bytes.erase(at, 1 + random.below(std::min<std::size_t>(64, bytes.size() - at)));
}

// A piece of from (up to 256 bytes) written into bytes, or over its bytes.
void splice(std::string& bytes, const std::string& from, SeededRandom& random)
{
    if (from.empty())
        return;
    const std::size_t start = random.below(from.size());
    const std::string piece =
        from.substr(start, 1 + random.below(std::min<std::size_t>(256, from.size() - start)));
    // A replacement near the end covers only the bytes that are there and grows the string by the
    // rest: a piece of 5 at offset 8 of 10 bytes replaces 2 and leaves 13.
    const std::size_t at = random.below(bytes.size() + 1);
    if (random.oneIn(2))
        bytes.insert(at, piece);
    else
        bytes.replace(at, std::min(piece.size(), bytes.size() - at), piece);
}

// 1 to 8 byte edits; from is what splices take their pieces from.
std::string byteEdits(std::string& bytes, const std::string& from, SeededRandom& random)
{
    const std::size_t edits = 1 + random.below(8);
    for (std::size_t i = 0; i < edits; ++i) {
        switch (random.below(4)) {
        case 0: flipBit(bytes, random); break;
        case 1: insertBytes(bytes, random); break;
        case 2: deleteBytes(bytes, random); break;
        default: splice(bytes, from, random); break;
        }
    }
    return std::to_string(edits) + " byte edits";
}

// The start of a line of text, or its end.
std::size_t lineStart(const std::string& text, SeededRandom& random)
{
    // Offset 0 is listed from the start, so pick has an item even for empty text. "a\nb\n" gives
    // 0, 2 and 4, the last being the end of the text.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return pick(starts, random);
}

// Text of short words, spaces and punctuation, about size bytes, on one line: as code (a
// comment's start edited away) it names nothing longer than a word.
std::string words(std::size_t size, SeededRandom& random)
{
    static const std::string letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    static const std::string between = "   ,.;:()+-*=<>!?'\"{}[]#";
    std::string text;
    // The last round can start at size - 1 and add 12 letters and a separator, ending at size +
    // 12, which the reserve covers.
    text.reserve(size + 16);
    while (text.size() < size) {
        for (std::size_t n = 1 + random.below(12); n > 0; --n)
            text += letters[random.below(letters.size())];
        text += between[random.below(between.size())];
    }
    return text;
}

// Splits every run of identifier characters longer than the bound with a space.
void boundWords(std::string& text)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        run = isWordByte(text[i]) ? run + 1 : 0;
        if (run > longestKernelWord) {
            // The space goes in front of the first character over the bound, and the loop then
            // meets that character again as the first of a new run. With a bound of 3, "abcde"
            // becomes "abc de".
            text.insert(i, 1, ' ');
            run = 0;
        }
    }
}

std::string withLineEnds(const std::string& text, SeededRandom& random, std::string& how)
{
    const std::vector<std::string> ends = {"\r\n", "\r", "\n\r", "\n"};
    // Styles 0 to 3 index ends directly, so the order of ends, this draw and the names below must
    // change together. Style 3 keeps "\n" and then loses all the newlines at the end of the text.
    const std::size_t style = random.below(5); // one of ends for all, or each its own
    how = style == 4   ? "mixed line ends"
          : style == 0 ? "CRLF line ends"
          : style == 1 ? "CR line ends"
          : style == 2 ? "LFCR line ends"
                       : "no last line end";
    std::string out;
    for (const char c : text) {
        if (c != '\n')
            out += c;
        else
            out += style == 4 ? pick(ends, random) : ends[style];
    }
    if (style == 3)
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
    return out;
}
} // namespace

// Counts with the same isWordByte as boundWords, so both agree on what a word is.
std::size_t longestWord(const std::string& text)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = isWordByte(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

Mutant mutateKernel(const std::string& kernel, std::uint64_t seed)
{
    SeededRandom random(seed);
    Mutant m{kernel, ""};
    // An alias for the mutant's own copy; kernel itself stays whole as the source of splices, line
    // ends and copies.
    std::string& bytes = m.bytes;
    switch (random.below(7)) {
    case 0: m.how = byteEdits(bytes, kernel, random); break;
    case 1: {
        const std::size_t n = 1 + random.below(4);
        for (std::size_t i = 0; i < n; ++i)
            bytes.insert(random.below(bytes.size() + 1), 1, '\0');
        m.how = std::to_string(n) + " NUL bytes";
        break;
    }
    case 2: {
        // Lone continuation bytes, bytes never in UTF-8, a cut sequence, an overlong form, an
        // encoded surrogate, a UTF-16 byte order mark.
        static const std::vector<std::string> invalid = {
            "\x80",     "\xff",         "\xc3\x28", "\xe2\x82",
            "\xc0\xaf", "\xed\xa0\x80", "\xff\xfe", "\xf8\x88\x80\x80\x80"};
        const std::size_t n = 1 + random.below(4);
        // Offset 0 gets a draw of its own because a byte order mark counts as one only at the
        // start of a file.
        for (std::size_t i = 0; i < n; ++i)
            bytes.insert(random.oneIn(4) ? 0 : random.below(bytes.size() + 1),
                         pick(invalid, random));
        m.how = std::to_string(n) + " invalid UTF-8 sequences";
        break;
    }
    case 3: bytes = withLineEnds(kernel, random, m.how); break;
    case 4: {
        const std::string comment = random.oneIn(2) ? "// " + words(1 << 20, random) + "\n"
                                                    : "/* " + words(1 << 20, random) + " */\n";
        // At the start of a line a "//" comment cannot swallow code in front of it, and its own
        // newline keeps the following line out of it.
        bytes.insert(lineStart(bytes, random), comment);
        m.how = "a comment line of a megabyte";
        break;
    }
    case 5: {
        // 2 to 16 MiB: comment lines and blank lines before or after the kernel, or copies of
        // the kernel (each defines grey again).
        const std::size_t size = (2 + random.below(15)) << 20;
        std::string more;
        // Drawn once, so the padding is either all copies or all comments and blank lines. With
        // copies the kernel must not be empty, or the loop below would never reach its size.
        const bool copies = random.oneIn(3);
        while (more.size() < size)
            more += copies            ? kernel
                    : random.oneIn(8) ? "\n"
                                      : "// " + words(40 + random.below(160), random) + "\n";
        bytes = random.oneIn(2) ? more + kernel : kernel + more;
        m.how = std::to_string(size >> 20) + " MiB of " + (copies ? "copies" : "comments");
        break;
    }
    default: {
        static const std::vector<std::string> missing = {
            "#include \"missing.h\"\n", "#include <missing/kernel.cl>\n",
            "#include \"/nonexistent/folder/grey.cl\"\n", "#include \"../src/no-such-file.cl\"\n"};
        // A directive is recognised only at the start of a line, so both positions are line
        // starts.
        bytes.insert(random.oneIn(2) ? 0 : lineStart(bytes, random), pick(missing, random));
        m.how = "an #include of a missing file";
        break;
    }
    }
    // Now and then byte edits besides.
    if (random.oneIn(4))
        m.how += ", then " + byteEdits(bytes, kernel, random);
    // Has to come after all other edits: a deletion or a splice can join two words into one that
    // is longer than the bound.
    boundWords(bytes);
    return m;
}

namespace {
std::uint32_t crc32(const std::string& bytes, std::size_t start, std::size_t length)
{
    // Built on the first call: entry n is the effect of eight single-bit steps on the byte n, so
    // the loop below can take a whole byte at a time.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end is the form PNG checksums use. A length of 0
    // gives 0. The caller must keep start + length inside bytes.
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = start; i < start + length; ++i)
        c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// PNG stores numbers with the highest byte first: 00 00 00 0d reads as 13. Four bytes must exist
// from at on, and the cast stops a byte from 0x80 up from spreading its sign into the higher bits.
std::uint32_t readBig(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Overwrites four existing bytes and never lengthens the string, so room has to be there
// beforehand.
void writeBig(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

constexpr std::size_t signatureSize = 8;

// A chunk's place in the file: its length field at start, its data of length bytes after the
// type, its checksum after the data.
struct Chunk
{
    std::size_t start;
    std::uint32_t length;
    // The 12 is 4 bytes each of length, type and checksum. An IHDR with 13 bytes of data at offset
    // 8 ends at 33, where the next chunk starts.
    std::size_t end() const { return start + 12 + length; }
};

// The chunks that lie wholly inside the file, in order, up to the first that does not.
std::vector<Chunk> chunksOf(const std::string& png)
{
    std::vector<Chunk> chunks;
    std::size_t at = signatureSize;
    // A chunk takes at least 12 bytes, so a file under 20 bytes, such as the text "not a png", has
    // none. The signature's content is not looked at.
    while (at + 12 <= png.size()) {
        const Chunk chunk{at, readBig(png, at)};
        // The length is compared alone first, so that a huge one cannot wrap the sum in end()
        // where size_t has 32 bits.
        if (chunk.length > png.size() || chunk.end() > png.size())
            break;
        chunks.push_back(chunk);
        at = chunk.end();
    }
    return chunks;
}

void mendChecksums(std::string& png)
{
    // The checksum covers type and data but not the length field: for an IHDR at offset 8 it runs
    // over bytes 12 to 28 and is stored at 29. The writes leave lengths alone, so the offsets
    // found at the start stay valid.
    for (const Chunk& chunk : chunksOf(png))
        writeBig(png, chunk.start + 8 + chunk.length,
                 crc32(png, chunk.start + 4, chunk.length + 4));
}

std::string chunkBytes(const std::string& png, const Chunk& chunk)
{
    return png.substr(chunk.start, chunk.end() - chunk.start);
}

std::string chunkEdit(std::string& png, SeededRandom& random)
{
    // These offsets describe the file before the edit, so each case below must use them before it
    // moves the bytes they point to.
    const std::vector<Chunk> chunks = chunksOf(png);
    if (chunks.empty()) {
        png.resize(random.below(png.size() + 1));
        return "cut short";
    }
    const Chunk& chunk = pick(chunks, random);
    // Copied now because the edit may erase or move the bytes it is read from.
    const std::string type = png.substr(chunk.start + 4, 4);
    // Small values and the limits of 8, 16, 31 and 32 bits, where a decoder's range checks and
    // size calculations are likeliest to differ.
    static const std::vector<std::uint32_t> edges = {
        0,  1,  2,   3,   4,     6,     7,           8,           15,
        16, 17, 255, 256, 65535, 65536, 0x7fffffffu, 0x80000000u, 0xffffffffu};
    switch (random.below(8)) {
    case 0:
        png.erase(chunk.start, chunk.end() - chunk.start);
        return "a " + type + " chunk dropped";
    case 1: {
        const std::string copy = chunkBytes(png, chunk);
        // The copy brings its checksum along, so a repeat of an undamaged chunk still has a
        // matching one. It goes in front of a picked chunk, never behind the last.
        png.insert(pick(chunks, random).start, copy);
        return "a " + type + " chunk repeated";
    }
    case 2: {
        const Chunk& other = pick(chunks, random);
        const Chunk& first = other.start < chunk.start ? other : chunk;
        const Chunk& second = other.start < chunk.start ? chunk : other;
        if (first.start == second.start)
            return "nothing swapped";
        const std::string a = chunkBytes(png, first), b = chunkBytes(png, second);
        // The later chunk is replaced first, because lengths may differ. With 20 bytes at 33 and
        // 30 bytes at 70, replacing the earlier one first would push the later one to 80 and make
        // its offset stale.
        png.replace(second.start, b.size(), a);
        png.replace(first.start, a.size(), b);
        return "chunks " + png.substr(first.start + 4, 4) + " and " +
               png.substr(second.start + 4, 4) + " swapped";
    }
    case 3: {
        // IHDR: width and height (4 bytes each), then depth, colour type, compression, filter
        // and interlace (a byte each).
        const Chunk& header = chunks.front();
        // The first chunk is taken by position, whatever its type, since an earlier edit may have
        // dropped or moved the IHDR. Thirteen bytes of data are what the writes below need to stay
        // inside it.
        if (header.length < 13)
            return "no IHDR field to set";
        const std::size_t field = random.below(7);
        const std::uint32_t value = pick(edges, random);
        if (field < 2)
            writeBig(png, header.start + 8 + 4 * field, value);
        else
            png[header.start + 8 + 8 + (field - 2)] = char(value & 0xff);
        return "IHDR field " + std::to_string(field) + " set to " + std::to_string(value);
    }
    case 4: {
        // The data stays as it was, so a reader looks for the next chunk in the wrong place. If
        // the new length passes the end of the file, chunksOf stops here and mendChecksums leaves
        // this chunk and those behind it alone.
        writeBig(png, chunk.start, pick(edges, random));
        return "the length of a " + type + " chunk set";
    }
    case 5: {
        // Unknown chunks: ancillary ones (lower-case first letter) a decoder may skip, critical
        // ones it must refuse, each with data of a few random bytes.
        static const std::vector<std::string> unknown = {"abCD", "zzZz", "ABCD",
                                                         "IDAx", "tEXt", "iCCP"};
        const std::string name = pick(unknown, random);
        std::string data;
        for (std::size_t n = random.below(40); n > 0; --n)
            data += char(random.below(256));
        std::string added(4, '\0');
        writeBig(added, 0, std::uint32_t(data.size()));
        // The last four zero bytes are the checksum's place, filled in only if mendChecksums runs
        // afterwards.
        added += name + data + std::string(4, '\0');
        png.insert(pick(chunks, random).start, added);
        return "a " + name + " chunk added";
    }
    case 6:
        // Keeps the signature and anything from none to all of what follows. The subtraction
        // cannot wrap, since a chunk was found behind the signature.
        png.resize(signatureSize + random.below(png.size() - signatureSize + 1));
        return "cut short";
    default: {
        std::string tail;
        for (std::size_t n = 1 + random.below(4096); n > 0; --n)
            tail += char(random.below(256));
        png += tail;
        return std::to_string(tail.size()) + " bytes added at the end";
    }
    }
}
} // namespace

Mutant mutatePreview(const std::vector<Picture>& pictures, std::uint64_t seed)
{
    SeededRandom random(seed);
    const Picture& picture = pick(pictures, random);
    Mutant m{picture.bytes, ""};
    if (random.oneIn(2)) {
        // Splices take their pieces from a second draw, which may be another picture or the same
        // one, so parts of one PNG can land in another.
        m.how = byteEdits(m.bytes, pick(pictures, random).bytes, random);
    } else {
        m.how = chunkEdit(m.bytes, random);
        // Finds the chunks anew in the file as already edited, so it can act on an added chunk or
        // find none left.
        if (random.oneIn(3))
            m.how += ", " + chunkEdit(m.bytes, random);
    }
    if (random.oneIn(2)) {
        // A decoder that tests checksums can stop at a damaged chunk before parsing it; mended
        // ones let the changed fields and data reach the code behind that test.
        mendChecksums(m.bytes);
        m.how += ", checksums mended";
    }
    m.how += " on " + picture.name;
    return m;
}
