/*
 * Writes the headless backend's output to standard output and flushes after each write so it shows
 * at once. On a terminal, Progress redraws the bar in place after a carriage return and sets
 * progressLineOpen_. The next Line then ends that bar's line first, so its text never lands on the
 * bar.
 */
#include "platform/appkit/HeadlessConsole.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace Platform::AppKit {

namespace {
constexpr int kBarWidth = 30;
}  // namespace

HeadlessConsole::HeadlessConsole() : terminal_(isatty(STDOUT_FILENO) == 1) {}

void HeadlessConsole::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HeadlessConsole::Line(const std::string& text) {
    std::string out;
    if (progressLineOpen_) out += '\n';
    progressLineOpen_ = false;
    Write(out + text + '\n');
}

void HeadlessConsole::Progress(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Integer division rounds down: 50% fills 15 of the 30 cells, and 99% fills 29.
    int filled = percent * kBarWidth / 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " + number;
    if (terminal_) {
        Write("\r" + bar);
        progressLineOpen_ = true;
    } else {
        Write(bar + '\n');
    }
}

}  // namespace Platform::AppKit
