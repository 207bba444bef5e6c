#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The developer mode that transcribes one audio file with one engine,
// outside the app, and writes what happened and how long it took to a plain
// text file. Started by the program entry when TESSALOOM_TRANSCRIBE_TRACE
// holds "audio path[|output path]"; TESSALOOM_TRANSCRIBE_ENGINE ("live",
// "apple", else Whisper), TESSALOOM_TRANSCRIBE_GAIN and
// TESSALOOM_TRANSCRIBE_SPEED tune it.
namespace tessaloom::TranscribeTrace {

struct Target {
    std::filesystem::path audio;
    std::filesystem::path output;
};
Target target(const std::string& argument);

// A whole text in C-locale decimal notation, else absent.
std::optional<double> number(const char* text);

// "== utterances N (raw M)" and the cleaned lines.
std::string result(const std::vector<std::string>& raw);

// Runs the trace and writes the file; returns when it is written.
void execute(const std::string& argument, double timeoutSeconds = 1800);

// Runs the trace and ends the process with status 0.
[[noreturn]] void run(const std::string& argument);

}  // namespace tessaloom::TranscribeTrace
