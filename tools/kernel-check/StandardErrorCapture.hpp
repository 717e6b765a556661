#pragma once
// What a call writes to standard error (file descriptor 2), by anyone in the process: the
// OpenCL runtime under test writes its findings there from threads of its own. When the
// process ends during the call (a failed OpenCL call ends it with status 1), what was captured
// goes to the real standard error, so that the report of the failure is not lost.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

class StandardErrorCapture
{
public:
    StandardErrorCapture()
        : file(std::tmpfile())
    {
        if (file == nullptr)
            throw std::runtime_error("no temporary file to capture standard error in");
        flushStreams();
        saved = ::dup(2);
        ::dup2(::fileno(file), 2);
        active() = this;
        static const bool registered = (std::atexit([] {
                                            if (active() != nullptr)
                                                std::cerr << exitFilter()(active()->release());
                                        }),
                                        true);
        (void)registered;
    }
    ~StandardErrorCapture() { release(); }

    // What the text captured goes through when the process ends during a capture.
    static std::string (*&exitFilter())(const std::string&)
    {
        static std::string (*filter)(const std::string&) = [](const std::string& text) {
            return text;
        };
        return filter;
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Ends the capture (once) and returns what was written meanwhile.
    std::string release()
    {
        if (file == nullptr)
            return "";
        flushStreams();
        ::dup2(saved, 2);
        ::close(saved);
        std::string text;
        std::rewind(file);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, got);
        std::fclose(file);
        file = nullptr;
        active() = nullptr;
        return text;
    }

private:
    static StandardErrorCapture*& active()
    {
        static StandardErrorCapture* capture = nullptr;
        return capture;
    }
    static void flushStreams()
    {
        std::cerr.flush();
        std::fflush(stderr);
    }

    std::FILE* file;
    int saved = -1;
};

template <class Call>
std::string capturedStandardError(Call&& call)
{
    StandardErrorCapture capture;
    call();
    return capture.release();
}
