#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;
class Connection;

struct ChatLibraryItem {
    std::string id;  // also the name of the item's folder
    std::string title;
    std::string filename;
    std::string kind;  // "upload", "generated" or "note"
    double createdAt = 0;
    std::optional<double> updatedAt;
    std::string extractionNote;
    std::optional<std::string> originID;  // an artifact id, or "message:<id>"

    ChatLibraryItem() = default;
    ChatLibraryItem(std::string title, std::string filename, std::string kind);  // fresh id, created now
    bool operator==(const ChatLibraryItem&) const = default;
    std::string toJSON() const;
    static ChatLibraryItem fromJSON(std::string_view json);
};

// The chat's reference library: imported files, saved answers and collected
// artifacts, each in a folder of its own named by its id, with its text kept
// in the database for searching.
class LibraryStore {
public:
    // The searchable text of a stored file and a note about its extraction.
    struct Extraction {
        std::string text;
        std::string note;
    };
    using Extractor = std::function<Extraction(const std::filesystem::path& file, std::stop_token stop)>;

    // The folder defaults to the database's library folder; imported files
    // are read by `extract` (the document reader by default).
    explicit LibraryStore(TLDatabase& db, std::optional<std::filesystem::path> directory = std::nullopt,
                          Extractor extract = {});

    const std::filesystem::path& directory() const { return directory_; }
    std::vector<ChatLibraryItem> items() const;
    std::filesystem::path url(const ChatLibraryItem& item) const;
    double modifiedAt(const ChatLibraryItem& item) const;

    // A failed extraction keeps the file with a note; a cancelled one keeps
    // nothing and throws CancellationError.
    ChatLibraryItem importFile(const std::filesystem::path& file, std::stop_token stop = {}) const;
    ChatLibraryItem saveArtifact(const ChatArtifact& artifact) const;
    ChatLibraryItem saveResponse(const ConversationMessage& message, const std::string& title) const;
    // Stores the artifacts of finished answers that were not stored or
    // deleted before, and links each to its conversation. An artifact that
    // fails to store is skipped; the first such failure is thrown at the end.
    void collectArtifacts(const std::vector<ConversationMessage>& messages) const;
    void rename(const std::string& id, const std::string& title) const;
    // The item's files that could not go yet (FilesToRemove::remove).
    std::vector<std::string> remove(const ChatLibraryItem& item) const;

    void attachToProject(const std::string& itemID, const std::string& projectID) const;
    void attachToConversation(const std::string& itemID, const std::string& conversationID) const;
    void detachFromProject(const std::string& itemID, const std::string& projectID) const;
    void detachFromConversation(const std::string& itemID, const std::string& conversationID) const;
    std::vector<std::string> projectIDs(const std::string& itemID) const;
    std::vector<std::string> sourceIDs(const std::optional<std::string>& conversationID,
                                       const std::optional<std::string>& projectID) const;
    // The items linked to the conversation or to the project, read inside
    // the caller's transaction; a missing id matches nothing.
    static std::vector<std::string> sourceIDs(const std::optional<std::string>& conversationID,
                                              const std::optional<std::string>& projectID, Connection& c);
    std::map<std::string, std::vector<ChatFocus>> itemFocuses() const;
    std::optional<ChatLibraryItem> find(const std::string& originID) const;

    // At most 8 readable items matching any word of the query, newest first.
    std::vector<ChatSource> search(const std::string& query, const std::vector<std::string>& ids,
                                   bool notesOnly) const;
    // One page of a readable item's text. Throws ChatToolError for an item
    // not among `ids` or no longer stored.
    ChatSource read(const std::string& id, const std::vector<std::string>& ids, std::int64_t start) const;

    // Why an import of this (resolved) path is refused, if it is: files that
    // hold credentials never enter the library.
    static bool isCredentialPath(const std::filesystem::path& resolved);
    // Whether the text holds a private key in one of its usual armours.
    static bool holdsPrivateKey(std::string_view text);
    // The file name of an artifact: its title made safe as a name.
    static std::string artifactFilename(const ChatArtifact& artifact);

private:
    ChatLibraryItem write(ChatLibraryItem item, std::string_view data, std::optional<std::filesystem::file_time_type> modified,
                          const std::function<Extraction(const std::filesystem::path&)>& extract) const;

    TLDatabase& db_;
    std::filesystem::path directory_;
    Extractor extract_;
};

}  // namespace tessaloom
