#pragma once
// Mutated copies of the two files greycam opens, its kernel file and "preview.png", each made
// from a seed alone: a run that fails names its seed, and the same seed makes the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A generator whose sequence is the same with every compiler and library (the standard
// distributions are not), so that a seed means the same file everywhere.
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed)
        : state(seed)
    {
    }
    std::uint64_t next();
    // A number from 0 to n - 1 (0 when n is 0).
    std::size_t below(std::size_t n);
    bool oneIn(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t state;
};

struct Mutant
{
    std::string bytes;
    std::string how; // what was done, for a failure's message and the tallies
};

// No run of identifier characters in a kernel mutant is longer than this. A name of hundreds
// of kilobytes keeps the OpenCL C compiler busy for minutes (its spelling suggestions compare
// the names), which is the driver's time, not greycam's.
constexpr std::size_t longestKernelWord = 64;
std::size_t longestWord(const std::string& text);

// The real kernel edited byte by byte (flips, inserts, deletes, splices of its own pieces), or
// with NUL bytes, invalid UTF-8, other line ends, a comment line of a megabyte, megabytes more
// of comments or copies, or an #include of a file that does not exist.
Mutant mutateKernel(const std::string& kernel, std::uint64_t seed);

struct Picture
{
    std::string name;
    std::string bytes;
};
// One of the pictures edited byte by byte (with pieces of the others spliced in), or chunk by
// chunk (chunks dropped, repeated, swapped, an IHDR field or a length set to an edge value,
// unknown chunks, a cut, bytes after the end); the checksums of the chunks mended in about
// half of them, so that the decoder gets past its checksum test to what the chunks say.
Mutant mutatePreview(const std::vector<Picture>& pictures, std::uint64_t seed);
