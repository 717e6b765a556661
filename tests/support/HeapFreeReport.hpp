#pragma once
// A report of the test libraries that are loaded into greycam (the OpenCL layer, the OpenCV
// probe), put together and written at process exit without the heap: by then an OpenCL runtime
// may have damaged it (Oclgrind writes to its own freed thread-local memory when the program's
// static objects release theirs), and the next allocation would abort the process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class HeapFreeReport
{
public:
    void add(const char* text)
    {
        const std::size_t length = std::strlen(text);
        const std::size_t room = sizeof buffer - used;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(buffer + used, text, taken);
        used += taken;
    }
    void add(const std::string& text) { add(text.c_str()); }
    void add(long number)
    {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%ld", number);
        add(digits);
    }
    // "key: item<separator>item...", then a line end.
    void line(const char* key, const std::vector<std::string>& items, const char* separator = " ")
    {
        add(key);
        add(": ");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                add(separator);
            add(items[i]);
        }
        add("\n");
    }
    void writeTo(const char* path) const
    {
        const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0)
            return;
        for (std::size_t done = 0; done < used;) {
            const ssize_t written = ::write(file, buffer + done, used - done);
            if (written <= 0)
                break;
            done += std::size_t(written);
        }
        ::close(file);
    }

private:
    char buffer[1 << 16];
    std::size_t used = 0;
};
