#pragma once
#include "TessaloomCore/Chat/ChatModelClient.hpp"
#include "TessaloomCore/Chat/ChatRecords.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <map>
#include <string>
#include <vector>

namespace tessaloom {

struct ChatToolOutput {
    std::string text;                // what the model reads
    std::vector<ChatSource> sources;  // what the answer may cite
};

// The tool context of one chat run: which tools the conversation's scope
// offers, and their execution. Holds nothing between calls.
class ChatTools {
public:
    ChatTools(TLDatabase& db, ChatScope scope, Clock clock = systemClock());

    const ContextSearch& search() const { return search_; }
    const ChatScope& scope() const { return scope_; }
    const LibraryStore& library() const { return library_; }

    std::vector<ToolSpec> specs() const;
    // Runs one offered tool. Throws ChatToolError, JSON errors for
    // arguments that are not an object of strings, and database errors.
    ChatToolOutput execute(const ChatToolCall& call) const;
    // Up to 12 sources from earlier material for the latest question.
    std::vector<ChatSource> rememberedSources(const std::vector<ConversationMessage>& history) const;
    std::vector<std::string> currentLibraryIDs() const;

    // Every parameter is a required string.
    static ToolSpec spec(const std::string& name, const std::string& description,
                         const std::map<std::string, std::string>& parameters);
    static ChatToolOutput output(std::vector<ChatSource> sources);

private:
    double date(const std::string& text, double fallback, bool endOfDay) const;

    TLDatabase& db_;
    ChatScope scope_;
    ContextSearch search_;
    LibraryStore library_;
    Clock clock_;
};

}  // namespace tessaloom
