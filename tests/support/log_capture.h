// Collects what the program logs while a test runs, so a test can look for
// the exact message a failure must give.
#pragma once

#include <cstdio>
#include <string>

#include "core/log.h"

class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) { log_set_file(file_); }
    ~LogCapture()
    {
        log_set_file(stdout);
        std::fclose(file_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() const
    {
        std::fflush(file_);
        long end = std::ftell(file_);
        std::string s(static_cast<size_t>(end), '\0');
        std::rewind(file_);
        size_t n = std::fread(s.data(), 1, s.size(), file_);
        s.resize(n);
        std::fseek(file_, 0, SEEK_END);
        return s;
    }
    bool contains(const std::string &needle) const { return text().find(needle) != std::string::npos; }
    // How many times the needle was logged (a message repeated is a fault too).
    size_t count(const std::string &needle) const
    {
        std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            n++;
        return n;
    }

private:
    FILE *file_;
};
