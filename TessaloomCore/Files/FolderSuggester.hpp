#pragma once
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Files/FolderIndex.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;

// Proposes the one existing folder a new download or transcript belongs in,
// and carries out the user's decision on it: move, move elsewhere, ignore,
// undo. Learns the folders the user chose by page, site and task.
class FolderSuggester {
public:
    struct Context {
        enum class Kind { download, recording };

        std::vector<std::string> recentTitles;
        std::optional<std::string> screenText;
        std::vector<TaskDigest> openTasks;
        std::optional<std::string> currentTaskKey;
        double now = 0;
        std::optional<std::string> contentExcerpt;
        Kind kind = Kind::download;

        bool operator==(const Context&) const = default;
    };

    // `roots` are the watched folders, absolute: a suggested folder is only
    // accepted where its real path lies inside one of them.
    FolderSuggester(TLDatabase& db, LLMClient& llm, std::string home, std::vector<std::string> roots,
                    double minConfidence = 0.6, int candidateLimit = 25);

    // Blocking; run it off the GUI thread. None when no suggestion is made.
    // Throws DatabaseError and the model client's errors.
    std::optional<FileSuggestion> suggest(const std::string& filePath, const std::optional<std::string>& originURL,
                                          const FolderIndex& index, const Context& context,
                                          std::stop_token stop = {}) const;

    // The decisions return the file's new path. They throw FileFilingError for
    // the file system's refusals and DatabaseError; a decision whose record
    // cannot be written puts the file back where it was.
    std::string accept(std::int64_t id, double now) const;
    std::string rejectAndMove(std::int64_t id, const std::string& folder, double now) const;
    void ignore(std::int64_t id, double now) const;
    std::string undo(std::int64_t id, double now) const;

    static const ToolSpec& tool();
    static std::vector<std::string> learningKeys(const std::optional<std::string>& originURL,
                                                 const std::optional<std::string>& taskKey,
                                                 const std::string& fileName);
    static std::string expand(const std::string& path, const std::string& home);
    static std::optional<std::string> encodeContext(const Context& context);
    static std::optional<Context> decodeContext(const std::string& text);

    // The prompts of one choice, for the model and for tests.
    static std::string systemPrompt(Context::Kind kind);
    struct Hint {
        std::string label;
        std::string folder;
    };
    std::string userPrompt(const std::string& fileName, const std::optional<std::string>& originURL,
                           const Context& context, const std::vector<Hint>& hints,
                           const std::vector<FolderIndex::Folder>& candidates) const;

    const FileSuggestionStore& store() const { return store_; }
    const std::string& home() const { return home_; }
    double minConfidence() const { return minConfidence_; }
    int candidateLimit() const { return candidateLimit_; }
    // How long a file must keep its size before it counts as fully arrived.
    std::chrono::milliseconds settleInterval{250};

private:
    std::string decide(std::int64_t id, const std::optional<std::string>& chosenFolder, double now) const;
    std::string destinationInsideRoots(const std::string& folder) const;
    // Writes the record if its status is still `expected`; otherwise moves the
    // file at `movedPath` back to `formerPath` and throws.
    void recordOrMoveBack(const FileSuggestion& record, const std::string& expected, const std::string& movedPath,
                          const std::string& formerPath) const;
    static std::vector<std::string> learningKeys(const FileSuggestion& suggestion);
    void learn(const FileSuggestion& suggestion, const std::string& folder, double now) const;

    TLDatabase* db_;
    FileSuggestionStore store_;
    LLMClient* llm_;
    std::string home_;
    std::vector<std::string> roots_;
    double minConfidence_;
    int candidateLimit_;
};

}  // namespace tessaloom
