// The set-up scripts as a newcomer meets them: the kernel checker installs Oclgrind or says in
// one line how to (never blaming the kernel), each tier of the tests asks apt for what it runs,
// sudo asks for the password at a terminal and is not left waiting for one nobody can type, a
// suite says how far it is, the Windows zip opens as one, and Wine starts unrandomised.
// apt-get, dpkg-query, sudo, id and wine64 are fakes earlier on PATH (this machine's packages
// stay as they are, and the runs are as an ordinary user where a case says so); the checker is
// the real one on the real Oclgrind.
#include "ChildProcess.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

Lines linesOf(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string listed(const Lines& lines)
{
    std::string text = "\nthe lines:";
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

struct ScriptRun
{
    std::optional<int> status;
    Lines lines; // standard error's
};

// A command in a process group of its own: in no terminal's foreground, as under timeout or
// in the background, wherever the suite itself runs.
ScriptRun run(const std::vector<std::string>& command,
              const std::vector<std::pair<std::string, std::string>>& environment)
{
    ChildOptions options;
    options.workDir = sourcePath("");
    options.setEnv = environment;
    options.ownGroup = true;
    ChildProcess child(command, options);
    ScriptRun result;
    result.status = child.wait(std::chrono::minutes(2));
    result.lines = linesOf(child.standardError());
    return result;
}

struct TerminalRun
{
    std::optional<int> status;
    std::string shown; // all the terminal showed
};

// A command at a terminal, as a shell at it starts one: the shell (the terminal's session
// leader) puts it in a process group of its own and makes that the terminal's foreground
// group. The first time the terminal shows PROMPT, ANSWER is typed.
TerminalRun runAtATerminal(const std::vector<std::string>& command,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::string& prompt, const std::string& answer)
{
    // Made before the fork: the children only call what is safe after one.
    std::vector<std::string> strings;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        const bool replaced =
            std::any_of(environment.begin(), environment.end(), [&](const auto& setting) {
                return text.rfind(setting.first + "=", 0) == 0;
            });
        if (!replaced)
            strings.push_back(text);
    }
    for (const auto& [name, value] : environment)
        strings.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (std::string& text : strings)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = command;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string workDir = sourcePath("");

    int terminal = -1;
    const pid_t shell = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (shell < 0)
        return {};
    if (shell == 0) {
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            // (Asked from outside the foreground, the terminal would stop the asker.)
            struct sigaction ignore = {}, before = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGTTOU, &ignore, &before);
            tcsetpgrp(STDIN_FILENO, getpid());
            sigaction(SIGTTOU, &before, nullptr);
            if (chdir(workDir.c_str()) == 0)
                execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        setpgid(job, job);
        int status = 0;
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    // Until every end of the terminal is closed (read fails), answering the prompt once.
    TerminalRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool answered = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        run.shown.append(buffer, static_cast<std::size_t>(got));
        if (!answered && run.shown.find(prompt) != std::string::npos) {
            answered = write(terminal, answer.data(), answer.size()) ==
                       static_cast<ssize_t>(answer.size());
        }
    }
    // Past the deadline the shell is killed, and the terminal hangs its job up.
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (late)
        kill(shell, SIGKILL);
    close(terminal);
    int status = 0;
    if (waitpid(shell, &status, 0) == shell && !late && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

std::string oclgrindMissing(const std::string& library)
{
    return "Oclgrind, the OpenCL simulator kernels are checked on, is not installed (no " +
           library + "): install it with \"sudo apt-get install oclgrind\".";
}

// The checker itself, given a vendors folder as scripts/check-kernel.sh makes one.
TEST(KernelCheckerDevice, AMissingOclgrindLibraryIsNamedWithItsPackageNotBlamedOnTheKernel)
{
    TempDir dir;
    dir.write("vendors/oclgrind.icd", dir / "lib/liboclgrind-rt-icd.so\n");
    const ScriptRun checked = run({GREYCAM_KERNEL_CHECKER, sourcePath("src/greyImageFilters.cl")},
                                  {{"OCL_ICD_VENDORS", dir / "vendors"}});
    EXPECT_EQ(checked.status, 2);
    EXPECT_EQ(checked.lines, Lines{oclgrindMissing(dir / "lib/liboclgrind-rt-icd.so")});
}

TEST(KernelCheckerDevice, AnotherDeviceIsNamedNotBlamedOnTheKernel)
{
    if (!std::filesystem::exists("/etc/OpenCL/vendors/pocl.icd"))
        GTEST_SKIP() << "PoCL is not installed";
    TempDir dir;
    dir.write("vendors/pocl.icd", readFile("/etc/OpenCL/vendors/pocl.icd"));
    const ScriptRun checked = run({GREYCAM_KERNEL_CHECKER, sourcePath("src/greyImageFilters.cl")},
                                  {{"OCL_ICD_VENDORS", dir / "vendors"}});
    EXPECT_EQ(checked.status, 2);
    ASSERT_EQ(checked.lines.size(), 1u) << listed(checked.lines);
    const std::string start = "The OpenCL device is \"";
    const std::string end = "\", not Oclgrind's: run the checker through scripts/check-kernel.sh.";
    const std::string& line = checked.lines[0];
    EXPECT_TRUE(line.size() > start.size() + end.size() && line.rfind(start, 0) == 0 &&
                line.compare(line.size() - end.size(), end.size(), end) == 0)
        << line;
}

void writeProgram(const TempDir& dir, const std::string& name, const std::string& text)
{
    dir.write(name, "#!/usr/bin/env bash\n" + text);
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
}

// A machine's package tools, as fakes in DIR/bin that log to DIR/log what they are asked:
// dpkg-query knows every package as installed but those in FAKE_MISSING ("all": none);
// apt-get "installs" a package by saying so as apt does, and Oclgrind by linking the real
// library where FAKE_OCLGRIND names it; id -u says FAKE_UID; sudo needs no password when
// FAKE_SUDO is "nopasswd"; where it is "password", sudo -n fails and sudo asks for one on
// /dev/tty, once (as the real one remembers it), logging what it was given; else it cannot
// ask for one (no terminal).
void fakePackageTools(const TempDir& dir)
{
    writeProgram(dir, "bin/dpkg-query", R"sh(
package=${!#}
if [ "$FAKE_MISSING" = all ] || [[ " $FAKE_MISSING " == *" $package "* ]]; then
  echo "dpkg-query: no packages found matching $package" >&2
  exit 1
fi
printf 'install ok installed'
)sh");
    writeProgram(dir, "bin/apt-get", R"sh(
echo "apt-get $*" >>"$FAKE_LOG"
[ "$1" = install ] || exit 0
shift 4 # -y -q --no-install-recommends
echo "0 upgraded, $# newly installed, 0 to remove and 0 not upgraded."
echo "Need to get $#0 kB of archives."
i=0
for p in "$@"; do
  i=$((i + 1))
  echo "Get:$i http://deb.debian.org/debian bookworm/main amd64 $p amd64 1.0 [10 kB]"
done
echo "Fetched $#0 kB in 0s (100 kB/s)"
for p in "$@"; do
  echo "Preparing to unpack .../$p.deb ..."
  echo "Unpacking $p:amd64 (1.0) ..."
done
for p in "$@"; do
  echo "Setting up $p:amd64 (1.0) ..."
  if [ "$p" = oclgrind ] && [ -n "$FAKE_OCLGRIND" ]; then
    mkdir -p "$(dirname "$FAKE_OCLGRIND")" && ln -s "$REAL_OCLGRIND" "$FAKE_OCLGRIND"
  fi
done
)sh");
    writeProgram(dir, "bin/id", R"sh(
[ "$1" = -u ] && { echo "$FAKE_UID"; exit; }
exec /usr/bin/id "$@"
)sh");
    writeProgram(dir, "bin/sudo", R"sh(
if [ "$FAKE_SUDO" = password ] && [ "$1" = -n ]; then
  echo "sudo: a password is required" >&2
  exit 1
elif [ "$FAKE_SUDO" = password ] && [ ! -e "$FAKE_LOG.remembered" ]; then
  if ! { exec 3<>/dev/tty; } 2>/dev/null; then
    echo "sudo: a terminal is required to read the password" >&2
    exit 1
  fi
  printf '[sudo] password for %s: ' "$(id -un)" >&3
  IFS= read -r -s -t 60 password <&3 || { echo "sudo: no password was given" >&2; exit 1; }
  echo >&3
  echo "sudo was given the password $password" >>"$FAKE_LOG"
  touch "$FAKE_LOG.remembered"
elif [ "$FAKE_SUDO" != nopasswd ] && [ "$FAKE_SUDO" != password ]; then
  echo "sudo: a terminal is required to read the password" >&2
  exit 1
fi
[ "$1" != -n ] || shift
[ "$1" = true ] || echo "sudo $*" >>"$FAKE_LOG"
exec "$@"
)sh");
}

std::vector<std::pair<std::string, std::string>> fakeMachine(const TempDir& dir,
                                                             const std::string& uid)
{
    return {
        {"PATH", dir / "bin:" + std::getenv("PATH")}, {"FAKE_LOG", dir / "log"}, {"FAKE_UID", uid}};
}

struct InstallCase
{
    const char* name;
    std::string uid;
    std::string sudo;
    std::string missing; // the packages dpkg-query does not know as installed
    int status;
    Lines log;   // what apt-get and sudo were asked
    Lines shown; // on standard error, in a row (each time as "T"); then, last:
    std::string last;
};

class CheckerOnAMachine : public testing::TestWithParam<InstallCase>
{
};

// Each time, as the scripts write it ("3 s", "2 min 05 s"), as "T".
std::string withTimesAsT(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; std::getline(in, word, ' ');)
        words.push_back(word);
    const auto number = [&](std::size_t i) {
        return i < words.size() && !words[i].empty() &&
               std::all_of(words[i].begin(), words[i].end(), ::isdigit);
    };
    const auto seconds = [&](std::size_t i) {
        return i < words.size() && (words[i] == "s" || words[i] == "s,");
    };
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += i == 0 ? "" : " ";
        std::string word = words[i];
        const std::size_t unit =
            number(i) && words.size() > i + 2 && words[i + 1] == "min" && number(i + 2) ? i + 3
                                                                                        : i + 1;
        if (number(i) && seconds(unit)) {
            word = words[unit] == "s," ? "T," : "T";
            i = unit;
        }
        text += word;
    }
    return text;
}

const std::string install = "install -y -q --no-install-recommends oclgrind";
const std::string library = "lib/liboclgrind-rt-icd.so";

// scripts/check-kernel.sh where Oclgrind's library is missing, on one frame.
TEST_P(CheckerOnAMachine, InstallsOclgrindOrSaysInOneLineHow)
{
    const InstallCase& machine = GetParam();
    TempDir dir;
    fakePackageTools(dir);
    auto environment = fakeMachine(dir, machine.uid);
    environment.insert(environment.end(), {{"GREYCAM_KERNEL_CHECKER", GREYCAM_KERNEL_CHECKER},
                                           {"GREYCAM_OCLGRIND_LIBRARY", dir / library},
                                           {"FAKE_OCLGRIND", dir / library},
                                           {"REAL_OCLGRIND", GREYCAM_OCLGRIND_ICD},
                                           {"FAKE_SUDO", machine.sudo},
                                           {"FAKE_MISSING", machine.missing}});
    const ScriptRun checked =
        run({sourcePath("scripts/check-kernel.sh"), "--frames", "1x1"}, environment);
    EXPECT_EQ(checked.status, machine.status) << listed(checked.lines);
    EXPECT_EQ(linesOf(std::filesystem::exists(dir / "log") ? readFile(dir / "log") : ""),
              machine.log);
    const std::string last =
        machine.last == library ? oclgrindMissing(dir / library) : machine.last;
    if (machine.status == 2) {
        EXPECT_EQ(checked.lines, Lines{last});
        return;
    }
    Lines lines;
    std::transform(checked.lines.begin(), checked.lines.end(), std::back_inserter(lines),
                   withTimesAsT);
    EXPECT_NE(std::search(lines.begin(), lines.end(), machine.shown.begin(), machine.shown.end()),
              lines.end())
        << listed(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), last);
}

const Lines installing = {
    "Missing packages: oclgrind",
    "==> Reading the package lists (apt-get update)",
    "<== Reading the package lists (apt-get update): done in T",
    "==> Installing 1 package and what they need",
    "    0 upgraded, 1 newly installed, 0 to remove and 0 not upgraded.",
    "    Need to get 10 kB of archives.",
    "    downloaded 1 of 1: oclgrind",
    "    Fetched 10 kB in 0s (100 kB/s)",
    "    unpacked 1 of 1: oclgrind",
    "    Setting up oclgrind:amd64 (1.0) ...",
    "<== Installing 1 package and what they need: done in T",
};
const std::string clean = "Clean: no problem in 1 frames.";

INSTANTIATE_TEST_SUITE_P(
    Install, CheckerOnAMachine,
    testing::Values(
        InstallCase{"AsRoot",
                    "0",
                    "",
                    "oclgrind",
                    0,
                    {"apt-get update -q", "apt-get " + install},
                    installing,
                    clean},
        InstallCase{"ThroughSudoWithoutAPassword",
                    "1000",
                    "nopasswd",
                    "oclgrind",
                    0,
                    {"sudo apt-get update -q", "apt-get update -q", "sudo apt-get " + install,
                     "apt-get " + install},
                    installing,
                    clean},
        InstallCase{"WhereSudoCannotAskForThePassword",
                    "1000",
                    "password",
                    "oclgrind",
                    2,
                    {},
                    {},
                    "Missing packages, and sudo cannot ask for the password here (no terminal): "
                    "run sudo apt-get install oclgrind at a terminal, then this again."},
        // The package there, its library not: nothing to install; the checker names the library.
        InstallCase{"PackageThereLibraryNot", "1000", "password", "", 2, {}, {}, library}),
    [](const testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

// scripts/install-deps.sh as a person at a terminal starts it: in the terminal's foreground,
// sudo can ask for the password there, and does; the install goes on.
TEST(InstallAtATerminal, SudoAsksForThePasswordThere)
{
    TempDir dir;
    fakePackageTools(dir);
    auto environment = fakeMachine(dir, "1000");
    environment.insert(environment.end(),
                       {{"FAKE_SUDO", "password"}, {"FAKE_MISSING", "oclgrind"}});
    const TerminalRun ran = runAtATerminal({sourcePath("scripts/install-deps.sh"), "--oclgrind"},
                                           environment, "[sudo] password for ", "secret\n");
    EXPECT_EQ(ran.status, 0) << ran.shown;
    EXPECT_EQ(ran.shown.find("sudo cannot ask"), std::string::npos) << ran.shown;
    EXPECT_EQ(linesOf(std::filesystem::exists(dir / "log") ? readFile(dir / "log") : ""),
              (Lines{"sudo was given the password secret", "sudo apt-get update -q",
                     "apt-get update -q", "sudo apt-get " + install, "apt-get " + install}))
        << ran.shown;
}

struct TierCase
{
    const char* name;
    std::string option;
    std::vector<std::string> asked;    // packages apt-get is asked for
    std::vector<std::string> notAsked; // and packages it is not
};

class TierOnAFreshMachine : public testing::TestWithParam<TierCase>
{
};

// The window managers and sessions tests/support/Desktop.cpp starts: the quick tier runs
// openbox's tests alone, the whole suite every one.
const std::vector<std::string> otherDesktops = {
    "xfwm4",       "mutter",       "kwin-x11",         "icewm",         "fluxbox", "weston",
    "gnome-shell", "kwin-wayland", "plasma-workspace", "plasma-desktop"};
const std::vector<std::string> quickTiers = {"openbox", "oclgrind", "xvfb", "xdotool",
                                             "libgtest-dev", "libbenchmark-dev", "clang-format",
                                             "unzip",
                                             // xmodmap and setxkbmap, which the key table
                                             // maps keys and layouts with
                                             "x11-xserver-utils", "x11-xkb-utils"};

TEST_P(TierOnAFreshMachine, AsksAptForWhatItRuns)
{
    TempDir dir;
    fakePackageTools(dir);
    dir.write("cache/greycam/mesa-opencl-icd/version", "1\n");
    auto environment = fakeMachine(dir, "0");
    // Mesa's OpenCL unpacked already, in a cache of the case's own.
    environment.insert(environment.end(),
                       {{"FAKE_MISSING", "all"}, {"XDG_CACHE_HOME", dir / "cache"}});
    const ScriptRun installed =
        run({sourcePath("scripts/install-deps.sh"), GetParam().option}, environment);
    EXPECT_EQ(installed.status, 0) << listed(installed.lines);
    const Lines log = linesOf(readFile(dir / "log"));
    ASSERT_EQ(log.size(), 2u) << listed(log);
    std::istringstream words(log[1]);
    std::vector<std::string> asked{std::istream_iterator<std::string>(words), {}};
    for (const std::string& package : GetParam().asked)
        EXPECT_NE(std::find(asked.begin(), asked.end(), package), asked.end()) << package;
    for (const std::string& package : GetParam().notAsked)
        EXPECT_EQ(std::find(asked.begin(), asked.end(), package), asked.end()) << package;
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Tiers, TierOnAFreshMachine,
    testing::Values(TierCase{"Quick", "--quick-tests", quickTiers, otherDesktops},
                    TierCase{"Whole", "--tests", joined(quickTiers, otherDesktops), {}},
                    // scripts/check-kernel.sh's: greycam's build and the simulator.
                    TierCase{"KernelChecker",
                             "--oclgrind",
                             {"oclgrind", "cmake", "libopencv-dev"},
                             {"openbox", "xvfb", "libgtest-dev", "gnome-shell", "mutter"}}),
    [](const testing::TestParamInfo<TierCase>& info) { return info.param.name; });

struct BesideCase
{
    const char* name;
    int firstStatus; // the background run's; a run after it ends with 0
    std::optional<int> status;
    Lines lines; // standard error's, times as T
};

class InstallBeside : public testing::TestWithParam<BesideCase>
{
};

// scripts/test.sh's install beside the builds (scripts/beside.sh), with a fake install that
// ends with the case's status once, then with 0: its stage lines when it is joined; all its
// lines and its status where it failed; run again in the foreground where sudo could not ask
// for the password in the background (status 2).
TEST_P(InstallBeside, ShowsItsLinesWhenJoinedAndRunsAgainWhereSudoCouldNotAsk)
{
    TempDir dir;
    dir.write("status", std::to_string(GetParam().firstStatus) + "\n");
    writeProgram(dir, "install", R"sh(
echo "==> Installing 2 packages" >&2
echo "    Setting up x" >&2
status=$(cat "$(dirname "$0")/status")
echo 0 >"$(dirname "$0")/status"
exit "$status"
)sh");
    const ScriptRun joined = run({"bash", "-c",
                                  "set -eu; source scripts/progress.sh; source scripts/beside.sh; "
                                  "beside_start \"$1/log\" \"$1/install\"; "
                                  "beside_join Packages \"$1/log\" \"$1/install\"",
                                  "-", dir.path()},
                                 {});
    EXPECT_EQ(joined.status, GetParam().status);
    Lines lines;
    for (const std::string& line : joined.lines)
        lines.push_back(withTimesAsT(line));
    EXPECT_EQ(lines, GetParam().lines) << listed(joined.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InstallBeside,
    testing::Values(
        BesideCase{"Installed",
                   0,
                   0,
                   {"    ==> Installing 2 packages", "<== Packages, beside the builds: done in T"}},
        BesideCase{"Failed",
                   1,
                   1,
                   {"    ==> Installing 2 packages", "        Setting up x",
                    "<== Packages, beside the builds: FAILED after T (status 1)"}},
        BesideCase{"SudoCouldNotAsk",
                   2,
                   0,
                   {"<== Packages: sudo could not ask for the password beside the builds; "
                    "installing them here",
                    "==> Installing 2 packages", "    Setting up x"}}),
    [](const testing::TestParamInfo<BesideCase>& info) { return info.param.name; });

// The time said for the install beside is its own: the script spent 3 s before starting it
// (its step before), the install next to none, so "done in" says less than 3 s.
TEST(InstallBesideTime, DoneInIsTheInstallsOwnNotTheScripts)
{
    TempDir dir;
    writeProgram(dir, "install", "echo '==> Installing 2 packages' >&2\n");
    const ScriptRun joined = run({"bash", "-c",
                                  "set -eu; source scripts/progress.sh; source scripts/beside.sh; "
                                  "sleep 3; beside_start \"$1/log\" \"$1/install\"; "
                                  "beside_join Packages \"$1/log\" \"$1/install\"",
                                  "-", dir.path()},
                                 {});
    EXPECT_EQ(joined.status, 0);
    const std::string done = "<== Packages, beside the builds: done in ";
    ASSERT_EQ(joined.lines.size(), 2u) << listed(joined.lines);
    EXPECT_EQ(joined.lines[0], "    ==> Installing 2 packages");
    const Lines under = {done + "0 s", done + "1 s", done + "2 s"};
    EXPECT_NE(std::find(under.begin(), under.end(), joined.lines[1]), under.end())
        << joined.lines[1];
}

// For the fakes that go on only once their last line was shown: waits (a minute at most) until
// the file $watched holds the text given, else ends with 99.
const std::string awaitWatched = R"sh(
await() {
  for ((i = 0; i < 600; i++)); do grep -q -- "$1" "$watched" && return; sleep 0.1; done
  exit 99
}
)sh";

// A suite run through tests_alive (scripts/progress.sh) with a fake ctest: its lines pass
// through as they come, and every second here (every minute by default) a line on standard
// error says how many tests are done of how many, and which of those running started first.
// The fake waits for each line it needs before it goes on, and ends with its own status.
TEST(SuiteProgress, SaysTheTestsDoneAndTheLongestRunningWhileCTestRuns)
{
    TempDir dir;
    const std::string tests = R"sh(Test project /nowhere
    Start 1: Fast.One
    Start 2: Slow.Two
1/4 Test #1: Fast.One .........................   Passed    0.01 sec
    Start 3: Later.Three
    Start 4: Last.Four
2/4 Test #3: Later.Three ......................   Passed    1.10 sec
3/4 Test #4: Last.Four ........................***Failed    0.20 sec
4/4 Test #2: Slow.Two .........................   Passed    3.00 sec
)sh";
    dir.write("tests", tests);
    writeProgram(dir, "bin/ctest", R"sh(
[[ " $* " != *" -N "* ]] || { echo "Total Tests: 4"; exit; }
lines=$(dirname "$0")/../tests
watched=$(dirname "$0")/../progress
)sh" + awaitWatched + R"sh(sed -n 1,4p "$lines"
await "1 of 4 tests done"
sed -n 5p "$lines"
await ", 2 running"
sed -n '6,$p' "$lines"
exit 7
)sh");
    const ScriptRun suite =
        run({"bash", "-c",
             "source scripts/progress.sh && tests_alive Suite --test-dir "
             "nowhere -j4 >\"$1/out\" 2>\"$1/progress\"",
             "-", dir.path()},
            {{"PATH", dir / "bin:" + std::getenv("PATH")}, {"GREYCAM_PROGRESS_EVERY", "1"}});
    EXPECT_EQ(suite.status, 7);
    EXPECT_EQ(readFile(dir / "out"), tests);
    Lines progress;
    for (const std::string& line : linesOf(readFile(dir / "progress")))
        progress.push_back(withTimesAsT(line));
    const auto shown = [&](const std::string& line) {
        return std::find(progress.begin(), progress.end(), line) != progress.end();
    };
    const std::string oneDone = "    Suite: 1 of 4 tests done after T, ";
    EXPECT_TRUE(shown(oneDone + "1 running, the longest Slow.Two for T")) << listed(progress);
    EXPECT_TRUE(shown(oneDone + "2 running, the longest Slow.Two for T")) << listed(progress);
    for (const std::string& line : progress)
        EXPECT_TRUE(line.rfind("    Suite: ", 0) == 0 &&
                    line.find(" of 4 tests done after T") != std::string::npos)
            << line;
}

// A suite's end as scripts/test.sh shows it, from the real CTest's JUnit file: the counts, each
// skip with GoogleTest's reason, each failure by name; the run's totals; and the tests that no
// tier label would leave out of the quick tier unseen.
class SuiteEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        dir.write("suite/CTestTestfile.cmake", R"cmake(
add_test(Pass.One /bin/sh -c "exit 0")
set_tests_properties(Pass.One PROPERTIES LABELS quick)
add_test(Skip.Two /bin/sh -c "printf 'x.cpp:3: Skipped\\nno Wine & no <display> here\\n[  SKIPPED ] Skip.Two\\n'")
set_tests_properties(Skip.Two PROPERTIES LABELS full SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(Fail.Three /bin/sh -c "exit 1")
set_tests_properties(Fail.Three PROPERTIES LABELS quick)
add_test(Unlabelled.Four /bin/sh -c "exit 0")
)cmake");
    }
    ScriptRun shell(const std::string& commands) const
    {
        return run({"bash", "-c", "source scripts/progress.sh; " + commands, "-", dir.path()}, {});
    }
    TempDir dir;
};

TEST_F(SuiteEnd, SaysItsCountsSkipsWithTheirReasonsAndFailures)
{
    const ScriptRun ended =
        shell("ctest --test-dir \"$1/suite\" -L . --output-junit \"$1/suite.xml\" >/dev/null 2>&1; "
              "suite_summary Suite \"$1/suite.xml\" \"$1/totals\"; "
              "suite_summary Other \"$1/none.xml\" \"$1/totals\"; run_totals \"$1/totals\" >&2");
    EXPECT_EQ(ended.lines,
              (Lines{"Suite: 3 tests, 1 passed, 1 failed, 1 skipped",
                     "    skipped Skip.Two: no Wine & no <display> here", "    FAILED  Fail.Three",
                     "Other: no results (CTest wrote no " + dir / "none.xml)",
                     "1 passed, 2 failed, 1 skipped"}))
        << listed(ended.lines);
}

TEST_F(SuiteEnd, ATestWithNoTierLabelIsNamed)
{
    const ScriptRun checked = shell("tiers_labelled \"$1/suite\"");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.lines,
              (Lines{"Tests with no tier label (LABELS quick or full where they are declared):",
                     "    Unlabelled.Four"}));
}

TEST_F(SuiteEnd, AFailedStepSaysTheStepsItNeverBegan)
{
    const ScriptRun failed =
        shell("set -e; steps_plan \"the build\" \"the suite\" \"the other\"; "
              "trap '[ $? -eq 0 ] || steps_left' EXIT; step \"the build\"; false");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.lines, Lines{"Not run after the failure: the suite; the other"});
}

// With every step begun, a failing run still ends with its counts: the end runs as an exit
// trap, where a bare return would carry the run's failure on and cut the end short.
TEST_F(SuiteEnd, AFailureAfterEveryStepStillEndsWithTheCounts)
{
    const ScriptRun failed =
        shell("set -e; steps_plan \"the suite\"; echo \"3 1 0\" >\"$1/totals\"; "
              "trap '[ $? -eq 0 ] || steps_left; run_totals \"$1/totals\" >&2' EXIT; "
              "step \"the suite\"; false");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.lines, Lines{"3 passed, 1 failed, 0 skipped"});
}

// The Windows build's folder packed by scripts/pack-windows.sh, as build-windows.sh packs it:
// a zip a zip reader opens, holding the folder and exactly what the install lays out.
TEST(WindowsZip, OpensAsAZipHoldingTheInstalledFolder)
{
    TempDir dir;
    const Lines files = {"greycam-win64/LICENSE", "greycam-win64/greycam.exe",
                         "greycam-win64/preview.png", "greycam-win64/src/greyImageFilters.cl"};
    for (const std::string& file : files)
        dir.write("built/" + file, "the bytes of " + file + "\n");
    const ScriptRun packed =
        run({sourcePath("scripts/pack-windows.sh"), dir / "built/greycam-win64"}, {});
    ASSERT_EQ(packed.status, 0) << listed(packed.lines);
    const ScriptRun opened =
        run({GREYCAM_UNZIP, "-q", dir / "built/greycam-win64.zip", "-d", dir / "opened"}, {});
    ASSERT_EQ(opened.status, 0) << listed(opened.lines);
    Lines found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "opened"))
        if (!entry.is_directory())
            found.push_back(std::filesystem::relative(entry.path(), dir / "opened").string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, files);
    for (const std::string& file : found)
        EXPECT_EQ(readFile(dir / "opened/" + file), "the bytes of " + file + "\n") << file;
}

// Wine started through scripts/wine-run.sh with address randomisation off, with Wine's messages
// caught or with the caller's WINEDEBUG: a fake wine64, found on PATH before Debian's, reads its
// own personality (hexadecimal; ADDR_NO_RANDOMIZE is 0x0040000) and fails where the bit is clear.
class WineStartThroughTheScript : public testing::TestWithParam<std::string>
{
};

TEST_P(WineStartThroughTheScript, HasAddressRandomisationOff)
{
    if (run({"bash", "-c", "setarch \"$(uname -m)\" -R true"}, {}).status != 0)
        GTEST_SKIP() << "setarch -R is refused here: Wine starts randomised (wine-run.sh says so)";
    TempDir dir;
    writeProgram(dir, "bin/wine64", R"sh(
personality=$(</proc/self/personality)
if (( (0x$personality & 0x0040000) == 0 )); then
  echo "wine64 started with address randomisation on (personality $personality)" >&2
  exit 1
fi
echo "wine64 $*" >&2
)sh");
    const ScriptRun started = run({"env", GetParam(), "PATH=" + dir / "bin:" + std::getenv("PATH"),
                                   sourcePath("scripts/wine-run.sh"), "program.exe", "an argument"},
                                  {});
    EXPECT_EQ(started.status, 0) << listed(started.lines);
    EXPECT_EQ(started.lines, Lines{"wine64 program.exe an argument"});
}

INSTANTIATE_TEST_SUITE_P(Wine, WineStartThroughTheScript,
                         testing::Values("--unset=WINEDEBUG", "WINEDEBUG=-all"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "WINEDEBUG=-all" ? "CallersWinedebug"
                                                                   : "WinesMessagesCaught";
                         });

// A build's progress (percent_of in scripts/progress.sh) shows each tenth as the build reaches
// it: the fake build below writes its next line only once the last one has been shown.
TEST(BuildProgress, EachTenthIsShownAsTheBuildReachesIt)
{
    TempDir dir;
    writeProgram(dir, "build", R"sh(
watched=$(dirname "$0")/shown
)sh" + awaitWatched + R"sh(echo "[  5%] Building C object a.o"
await "libpng: 5%"
echo "[ 48%] Building C object b.o"
echo "a.c:1: error: none"
await "error: none"
echo "[100%] Linking C static library libpng.a"
)sh");
    const ScriptRun built =
        run({"bash", "-c",
             "source scripts/progress.sh; \"$1/build\" | percent_of libpng 2>\"$1/shown\"; "
             "status=${PIPESTATUS[0]}; cat \"$1/shown\" >&2; exit \"$status\"",
             "-", dir.path()},
            {});
    EXPECT_EQ(built.status, 0) << "a line was held back until the build went on";
    EXPECT_EQ(built.lines, (Lines{"    libpng: 5%", "    libpng: 48%", "a.c:1: error: none",
                                  "    libpng: 100%"}));
}

} // namespace
