#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/Recording.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// Titles and summarises a transcribed recording with one forced tool call,
// and writes its transcript as a markdown file.
class RecordingTitler {
public:
    static constexpr std::size_t headChars = 4000;     // transcript characters sent to the model
    static constexpr std::size_t excerptChars = 800;   // transcript characters of the excerpt
    // File names stay well under the 255-byte limit of common file systems,
    // with room for " (n)" and ".md".
    static constexpr std::size_t maxNameBytes = 200;

    struct Naming {
        std::string title;
        std::optional<std::string> summary;
        bool operator==(const Naming&) const = default;
    };

    explicit RecordingTitler(std::shared_ptr<LLMClient> llm) : llm_(std::move(llm)) {}

    // A failed or unusable answer gives the time-stamped title; only a stop
    // is passed on (CancellationError), so that no stand-in title is kept
    // for a recording whose naming was merely interrupted.
    Naming name(const std::string& transcript, double startedAt, double duration, const std::string& timeZone,
                std::stop_token stop = {}) const;

    static ToolSpec tool();
    static const std::string& systemPrompt();
    static std::string userPrompt(const std::string& transcript, double startedAt, double duration,
                                  const std::string& timeZone);
    static std::optional<Naming> parse(std::string_view arguments);
    static std::string fallbackTitle(double startedAt, const std::string& timeZone);

    // Writes a new file in the folder and returns its path; never replaces an
    // existing file (a second file of the same name gets " (2)", …).
    static std::filesystem::path write(const Recording& recording, const std::filesystem::path& folder,
                                       const std::string& timeZone);
    static std::string fileName(const std::string& title, double startedAt, const std::string& timeZone);
    static std::string sanitize(std::string_view title);
    static std::string markdown(const std::string& title, const std::optional<std::string>& summary,
                                const std::vector<std::string>& utterances, double startedAt, double duration,
                                const std::string& timeZone);
    static std::string excerpt(const std::optional<std::string>& summary, const std::string& transcript);

private:
    std::shared_ptr<LLMClient> llm_;
};

}  // namespace tessaloom
