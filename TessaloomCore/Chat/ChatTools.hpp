#pragma once
#include "TessaloomCore/Chat/ChatModelClient.hpp"
#include "TessaloomCore/Chat/ChatRecords.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/WebAddress.hpp"
#include "TessaloomCore/Chat/WebAllowList.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

struct HTTPRequest;
class JSONValue;

struct ChatToolOutput {
    std::string text;                // what the model reads
    std::vector<ChatSource> sources;  // what the answer may cite
};

// What a run may reach beyond the database. Empty for a run that reads only
// local records.
struct ChatToolAccess {
    // Web search through the OpenAI API; empty when not available.
    std::string searchKey;
    std::string searchModel;
    // Connector id ("gmail", "github", "notion", …) to its current access
    // token, refreshed when due; empty when the connector is not signed in.
    // Called from any thread, anew for every request.
    std::function<std::string(const std::string& id)> connectorToken;
    // Connector id to the resource saved with its credential (a folder,
    // channel, workspace or list of request ids).
    std::function<std::string(const std::string& id)> connectorResource;
    // Connectors read through their remote MCP server.
    std::set<std::string> remoteConnectors;
    // The run's cancellation: long reads and child processes end with it.
    std::stop_token stop;
    // The addresses web_read may fetch in this run; the runner fills it.
    std::shared_ptr<WebAllowList> webAllowList = std::make_shared<WebAllowList>();
    // Where web_read connects, and the services' API roots. Only tests
    // change them, to reach their own loopback servers.
    WebNetwork webNetwork;
    std::string openAIAPI = "https://api.openai.com";
    std::string githubAPI = "https://api.github.com";
};

// The tool context of one chat run: which tools the conversation's scope
// offers, and their execution. Holds nothing between calls.
class ChatTools {
public:
    ChatTools(TLDatabase& db, ChatScope scope, ChatToolAccess access = {}, Clock clock = systemClock());

    const ContextSearch& search() const { return search_; }
    const ChatScope& scope() const { return scope_; }
    const LibraryStore& library() const { return library_; }
    const ChatToolAccess& access() const { return access_; }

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

    // The one JSON fetch of the tools and connectors: status 200–299 and at
    // most 2,000,000 bytes, else ChatToolError; transport and JSON errors
    // pass through. `refuseRedirects` makes a redirect the (failing) answer;
    // `stop` (the run's) ends the transfer at once.
    static JSONValue json(const HTTPRequest& request, bool refuseRedirects = false, std::stop_token stop = {});

    // Outside reads, each defined beside its service. All throw
    // ChatToolError with the Korean text the model and the user see.
    // A public https address that is safe to fetch, normalised.
    static std::string webURL(const std::string& text);
    ChatToolOutput openAISearch(const std::string& query) const;
    ChatToolOutput webRead(const std::string& url) const;
    // A page's readable text: script and style elements, then every tag,
    // each become one blank; runs of blanks and tabs shrink to one. Linear in
    // the page's length; throws CancellationError when `stop` is requested.
    static std::string htmlText(const std::string& html, std::stop_token stop = {});
    ChatToolOutput github(const std::string& repository, const std::string& path, const std::string& pull) const;
    ChatToolOutput githubSearch(const std::string& query) const;
    ChatToolOutput githubList(const std::string& repository, const std::string& path) const;
    ChatToolOutput gmailSearch(const std::string& query, int limit) const;
    ChatToolOutput gmailRead(const std::string& id, bool allowSnippet) const;
    ChatToolOutput driveSearch(const std::string& query, bool onlyReadable) const;
    ChatToolOutput driveRead(const std::string& id) const;
    ChatToolOutput notionSearch(const std::string& query, bool onlyPages) const;
    ChatToolOutput notionRead(const std::string& id) const;
    // `<connector>_tools` or `<connector>_read` of a remote MCP connector,
    // with the call's decoded arguments; one session for this call alone.
    ChatToolOutput remoteRead(const std::string& connector, const std::string& toolName,
                              const std::map<std::string, std::string>& arguments) const;
    // Whether the connected service gives readable content with the stored
    // credential; throws what the reads throw.
    bool checkConnector(const std::string& id) const;

    // Connected folders and files. `allowedURL` admits a path only inside a
    // connected path and away from credentials and the app's own data; it
    // returns the path with every symbolic link resolved.
    std::filesystem::path allowedURL(const std::string& path) const;
    std::string listFiles(const std::string& path, const std::string& query) const;
    ChatSource readFile(const std::string& path, std::int64_t start) const;

    // Git history of a connected repository root.
    ChatToolOutput inspectRepository(const std::string& path) const;
    ChatToolOutput readRevision(const std::string& path, const std::string& commit, const std::string& file) const;
    // Runs /usr/bin/git read-only in `root` with a locked-down configuration
    // and environment: at most 15 s, the first 24,000 bytes of its output.
    // Ends git and throws CancellationError when `stop` is requested.
    static std::string git(const std::filesystem::path& root, const std::vector<std::string>& arguments,
                           std::stop_token stop = {});

private:
    double date(const std::string& text, double fallback, bool endOfDay) const;

    TLDatabase& db_;
    ChatScope scope_;
    ContextSearch search_;
    LibraryStore library_;
    ChatToolAccess access_;
    Clock clock_;
};

}  // namespace tessaloom
