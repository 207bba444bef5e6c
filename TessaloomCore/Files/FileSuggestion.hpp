#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

class Statement;

// One suggestion where to file a new download or transcript: a row of
// `file_suggestions`. Statuses: "pending", then "moved", "ignored" or "gone";
// "moved" may become "undone".
struct FileSuggestion {
    std::optional<std::int64_t> id;  // set by the store on insert
    double ts = 0;                   // when the suggestion was made
    std::string path;                // the file when suggested; never changed
    std::string fileName;
    std::optional<std::string> originUrl;
    std::string suggestedFolder;
    double confidence = 0;
    std::optional<std::string> reason;
    std::string source = "llm";
    std::string status = "pending";
    std::optional<std::string> movedTo;
    std::optional<double> decidedAt;
    std::optional<std::string> context;  // JSON of the suggestion context
    // Size and modification time (nanoseconds since 1970) of the file as it
    // was moved, so that undo only brings back the file it moved.
    std::optional<std::int64_t> movedSize;
    std::optional<std::int64_t> movedModifiedNs;

    bool operator==(const FileSuggestion&) const = default;

    static FileSuggestion fromRow(const Statement& row);
};

}  // namespace tessaloom
