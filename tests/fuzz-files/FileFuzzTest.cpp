// The built greycam on mutated copies of the two files it opens, "preview.png" and its kernel
// file, each run on the process's virtual display: every run must end as a row of the README's
// table "What it prints and what to do" says, its status and each line of standard error,
// never on a signal or with a line of its own. The files come from seeds; a failure names the
// seed (and keeps the file where GREYCAM_FUZZ_KEEP names a folder).
//
// The OpenCV probe presses a key at the third key wait, after two frames have gone through the
// kernel: a key typed into the windows would wait for them to settle, seconds a run.
#include "FileMutator.hpp"
#include "Greycam.hpp"
#include "Layer.hpp"

#include "OpenCL.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

enum class FileKind { Preview, Kernel };

std::string encodePng(const cv::Mat& image)
{
    std::vector<uchar> bytes;
    cv::imencode(".png", image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

cv::Mat patches(int type, const std::vector<cv::Scalar>& values)
{
    cv::Mat image(40, 40 * int(values.size()), type);
    for (std::size_t i = 0; i < values.size(); ++i)
        image(cv::Rect(40 * int(i), 0, 40, 40)).setTo(values[i]);
    return image;
}

// What the preview mutants start from: the project's picture and the kinds of PNG the
// end-to-end tests give greycam (every colour format, a picture of one pixel, and the damaged
// files: a cut one and one that is no PNG at all).
const std::vector<Picture>& previewPictures()
{
    static const std::vector<Picture> pictures = [] {
        const std::string project = readFile(sourcePath("preview.png"));
        const std::vector<cv::Scalar> colours = {
            {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 200, 255}};
        std::vector<cv::Scalar> deep;
        for (const cv::Scalar& colour : colours)
            deep.push_back(colour * 257);
        TempDir dir;
        cv::imwrite(dir / "colour.png", patches(CV_8UC3, colours));
        const std::string palette =
            "convert " + dir / "colour.png" + " PNG8:" + dir / "palette.png";
        if (std::system(palette.c_str()) != 0)
            throw std::runtime_error("ImageMagick's convert made no palette picture");
        return std::vector<Picture>{
            {"preview.png", project},
            {"colour", readFile(dir / "colour.png")},
            {"grey", encodePng(patches(CV_8UC1, {{40}, {100}, {160}, {220}}))},
            {"alpha",
             encodePng(
                 patches(CV_8UC4,
                         {{255, 0, 0, 128}, {0, 255, 0, 10}, {0, 0, 255, 255}, {0, 200, 255, 0}}))},
            {"16-bit", encodePng(patches(CV_16UC3, deep))},
            {"palette", readFile(dir / "palette.png")},
            {"1 x 1", encodePng(cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 20, 30)))},
            {"preview.png cut in half", project.substr(0, project.size() / 2)},
            {"not a png", "not a png"}};
    }();
    return pictures;
}

Mutant mutant(FileKind kind, std::uint64_t seed)
{
    static const std::string kernel = readFile(sourcePath("src/greyImageFilters.cl"));
    return kind == FileKind::Kernel ? mutateKernel(kernel, seed)
                                    : mutatePreview(previewPictures(), seed);
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> allLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A line that the OpenCL C compiler itself writes after a build with errors or warnings:
// "1 error generated.", "2 warnings and 1 error generated.".
bool isCompilerSummary(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string rebuilt;
    for (std::string word; in >> word;) {
        rebuilt += (words.empty() ? "" : " ") + word;
        words.push_back(word);
    }
    const auto isCount = [](const std::string& word) {
        return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    };
    const auto isKind = [](const std::string& word) {
        return word == "error" || word == "errors" || word == "warning" || word == "warnings";
    };
    const bool one = words.size() == 3 && isCount(words[0]) && isKind(words[1]);
    const bool two = words.size() == 6 && isCount(words[0]) && isKind(words[1]) &&
                     words[2] == "and" && isCount(words[3]) && isKind(words[4]);
    return rebuilt == line && (one || two) && words.back() == "generated.";
}

// A line that libpng, OpenCV's PNG decoder, writes about a damaged "preview.png".
bool isDecoderLine(const std::string& line)
{
    return startsWith(line, "libpng warning: ") || startsWith(line, "libpng error: ");
}

const std::string found = "Found: CPU device.";
const std::string noCamera = "No camera detected";

// The row of the README's table that a run's status and standard error match, for a run
// here (PoCL's CPU device, no camera, a display); empty when they match none. The decoder's
// and the compiler's own lines go to libraryLines.
std::string readmeRow(int status, const std::string& standardError, FileKind kind,
                      std::vector<std::string>& libraryLines)
{
    std::vector<std::string> lines;
    for (const std::string& line : allLines(standardError)) {
        if ((kind == FileKind::Preview && isDecoderLine(line)) ||
            (kind == FileKind::Kernel && isCompilerSummary(line)))
            libraryLines.push_back(line);
        else
            lines.push_back(line);
    }
    using Lines = std::vector<std::string>;
    const std::string program = "src/ProgramInterface.hpp";
    if (status == 0 && lines == Lines{found, noCamera})
        return "0: a key";
    if (status == 3 && lines == Lines{found, noCamera})
        return "3: no readable preview.png";
    if (status != 1 || lines.size() < 2 || lines.front() != found)
        return "";
    // The build's log, whatever it holds, between its heading and the report.
    if (lines[1] == "OpenCL build error:" &&
        lines.back() == failedCallReport(program, "errorCode", CL_BUILD_PROGRAM_FAILURE, 2))
        return "1: does not compile (-11)";
    if (lines == Lines{found, failedCallReport(program, "errorCode", CL_INVALID_KERNEL_NAME, 1)})
        return "1: no grey (-46)";
    if (lines.size() == 3 && lines[1] == noCamera) {
        for (const cl_int wrong :
             {CL_INVALID_ARG_INDEX, CL_INVALID_ARG_VALUE, CL_INVALID_MEM_OBJECT})
            if (lines[2] == failedCallReport(program, "kernel.setArg(num, argument)", wrong))
                return "1: other parameters (" + std::to_string(wrong) + ")";
        const std::string launch = "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, "
                                   "cl::NullRange , cl::NDRange(width, height) , cl::NullRange )";
        if (lines[2] == failedCallReport("src/ImageFilter.hpp", launch, CL_INVALID_KERNEL_ARGS))
            return "1: other parameters (-52)";
        for (const cl_int outOf : {CL_OUT_OF_RESOURCES, CL_MEM_OBJECT_ALLOCATION_FAILURE})
            if (lines[2] == failedCallReport("src/ImageFilter.hpp",
                                             "deviceInterface.getQueue().finish()", outOf))
                return "1: a failed OpenCL call (" + std::to_string(outOf) + ")";
        if (startsWith(lines[2], "Frame of ") &&
            lines[2].find(" pixels is too large: ") != std::string::npos)
            return "1: frame too large";
    }
    return "";
}

struct Ending
{
    std::optional<int> status;
    int signal = 0;
    bool timedOut = false;
    std::string standardError;
};

// A run's deadline: a sanitized greycam took 27 s on 14 MiB of kernel copies, and a machine
// short of memory stretches every run.
constexpr auto runDeadline = 120s;

Ending runToItsEnd(const GreycamDir& dir)
{
    ChildOptions options = greycamOptions(dir.path());
    addProbe(options, {"", 3}, dir / "probe.log");
    ChildProcess child(greycamCommand(), options);
    const auto deadline = std::chrono::steady_clock::now() + runDeadline;
    while (child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    Ending ending;
    ending.timedOut = child.running();
    ending.status = child.wait(0ms);
    ending.signal = ending.timedOut ? 0 : child.endSignal();
    ending.standardError = child.standardError();
    return ending;
}

std::string describe(const Ending& ending)
{
    if (ending.timedOut)
        return "still running after " + std::to_string(runDeadline.count()) + " s";
    if (!ending.status)
        return "ended on signal " + std::to_string(ending.signal) + " (" +
               strsignal(ending.signal) + ")";
    return "ended with status " + std::to_string(*ending.status);
}

// One mutant through greycam; a failure of the test, naming the seed, unless it ended as a row
// of the README's table.
void fuzzOnce(FileKind kind, std::uint64_t seed)
{
    const char* kindName = kind == FileKind::Kernel ? "kernel" : "preview";
    const Mutant m = mutant(kind, seed);
    GreycamDir dir(kind == FileKind::Preview, false);
    if (kind == FileKind::Kernel) {
        dir.writeKernel(m.bytes);
        // A picture of one pixel: the kernel's mutants run on a frame whose buffers no index
        // the edits make up leaves by much. (A kernel that reads or writes far outside its
        // buffers may end greycam on a signal: tools/kernel-check/README.md.)
        dir.writePreview(cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 20, 30)));
    } else {
        dir.write("preview.png", m.bytes);
    }
    const Ending ending = runToItsEnd(dir);
    std::vector<std::string> libraryLines;
    const std::string row =
        ending.status ? readmeRow(*ending.status, ending.standardError, kind, libraryLines) : "";
    // A picture that decoded went through the real kernel: "converted" showed its exact grey.
    bool exact = true;
    if (kind == FileKind::Preview && row == "0: a key") {
        const std::string converted = readReport(dir / "probe.log")["converted"];
        exact = !converted.empty() && converted.find("wrong") == std::string::npos;
    }
    if (const char* tally = std::getenv("GREYCAM_FUZZ_TALLY")) {
        std::ofstream(tally, std::ios::app)
            << kindName << " " << seed << " " << (row.empty() ? "FAULT: " + describe(ending) : row)
            << (exact ? "" : " (converted wrong)") << "\n";
        std::ofstream lines(std::string(tally) + ".lines", std::ios::app);
        for (const std::string& line : libraryLines)
            lines << line << "\n";
    }
    if (row.empty() || !exact) {
        if (const char* keep = std::getenv("GREYCAM_FUZZ_KEEP"))
            std::ofstream(std::string(keep) + "/" + kindName + "-" + std::to_string(seed),
                          std::ios::binary)
                << m.bytes;
        ADD_FAILURE() << kindName << " seed " << seed << " (" << m.how << ", " << m.bytes.size()
                      << " bytes): " << describe(ending)
                      << (exact ? ", a status or line no row of the README's table has"
                                : ", and \"converted\" did not show the exact grey of \"preview\"")
                      << "; standard error:\n"
                      << ending.standardError.substr(0, 4000);
    }
}

struct Batch
{
    FileKind kind;
    int number;
};

std::string nameOf(const Batch& batch)
{
    return (batch.kind == FileKind::Kernel ? "Kernel" : "Preview") + std::to_string(batch.number);
}

// Named in a failure's heading as in its test's name.
void PrintTo(const Batch& batch, std::ostream* out)
{
    *out << nameOf(batch);
}

class FuzzedFile : public testing::TestWithParam<Batch>
{
};

constexpr int runsPerBatch = 4;
constexpr int batchesPerKind = 10;

std::vector<Batch> batches()
{
    std::vector<Batch> all;
    for (const FileKind kind : {FileKind::Preview, FileKind::Kernel})
        for (int number = 0; number < batchesPerKind; ++number)
            all.push_back({kind, number});
    return all;
}

long long fromEnvironment(const char* name, long long otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoll(value) : otherwise;
}

// Each batch runs its own seeds; GREYCAM_FUZZ_FIRST_SEED and GREYCAM_FUZZ_RUNS name others
// (scripts/fuzz-files.sh: many more, or one seed again).
TEST_P(FuzzedFile, EveryRunEndsAsTheReadmeSays)
{
    const Batch& batch = GetParam();
    const long long first = fromEnvironment("GREYCAM_FUZZ_FIRST_SEED", batch.number * runsPerBatch);
    const long long runs = fromEnvironment("GREYCAM_FUZZ_RUNS", runsPerBatch);
    for (long long seed = first; seed < first + runs; ++seed)
        fuzzOnce(batch.kind, std::uint64_t(seed));
}

// Batch 0 of each kind is the quick tier's, the others the full suite's (tests/fuzz/CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(Files, FuzzedFile, testing::ValuesIn(batches()),
                         [](const testing::TestParamInfo<Batch>& info) {
                             return nameOf(info.param);
                         });

// The mutator itself: a seed makes the same file every time (a failure can be replayed from
// its seed), and no kernel mutant names anything longer than the bound, megabyte lines
// included.
TEST(KernelMutants, AreTheSameForASeedAndKeepNamesShort)
{
    const std::string kernel = readFile(sourcePath("src/greyImageFilters.cl"));
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        const Mutant m = mutateKernel(kernel, seed);
        EXPECT_EQ(m.bytes, mutateKernel(kernel, seed).bytes) << seed;
        EXPECT_LE(longestWord(m.bytes), longestKernelWord) << seed << ": " << m.how;
    }
}

} // namespace
