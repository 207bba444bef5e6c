#include "TessaloomCore/Chat/LibraryStore.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/Chat/UncheckedFileRefusal.hpp"
#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/CredentialFiles.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaloom {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxImportBytes = 50'000'000;

ChatToolError credentialRefusal() {
    return ChatToolError::unavailable("인증 정보가 포함된 파일은 보관함에 추가할 수 없습니다.");
}

// A file with several names is refused as what the credential places said of
// it: a second name of a file in them, or perhaps one, behind a folder that
// could not be read.
ChatToolError secondNameRefusal(const CredentialFiles::Answer& answer) {
    if (answer.is == CredentialFiles::Answer::Is::yes) return credentialRefusal();
    return uncheckedFileRefusal(answer.unreadable, RefusedUse::addToLibrary);
}

// An open file, closed when it goes.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t kStemCharacters = 120;
// Linux allows 255 bytes for a file name; Korean takes three bytes a
// character, so the stem is also held to 200 bytes to leave room for the
// extension.
constexpr std::size_t kStemBytes = 200;
constexpr std::size_t kSearchWords = 24;

double toSeconds(fs::file_time_type t) {
    const auto system = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

std::vector<std::string> letterWords(std::string_view text) {
    return Text::words(text, [](char32_t c) {
        const auto ch = static_cast<UChar32>(c);
        return u_hasBinaryProperty(ch, UCHAR_ALPHABETIC) || u_isdigit(ch) || u_charType(ch) == U_LETTER_NUMBER ||
               u_charType(ch) == U_OTHER_NUMBER;
    });
}

}  // namespace

ChatLibraryItem::ChatLibraryItem(std::string title, std::string filename, std::string kind)
    : id(Crypto::uuidString()),
      title(std::move(title)),
      filename(std::move(filename)),
      kind(std::move(kind)),
      createdAt(systemNow()) {}

std::string ChatLibraryItem::toJSON() const {
    ojson j{{"id", id}, {"title", title}, {"filename", filename}, {"kind", kind}, {"createdAt", createdAt}};
    if (updatedAt) j["updatedAt"] = *updatedAt;
    j["extractionNote"] = extractionNote;
    if (originID) j["originID"] = *originID;
    return j.dump();
}

ChatLibraryItem ChatLibraryItem::fromJSON(std::string_view text) {
    const json j = json::parse(text);
    ChatLibraryItem item;
    item.id = j.at("id").get<std::string>();
    item.title = j.at("title").get<std::string>();
    item.filename = j.at("filename").get<std::string>();
    item.kind = j.at("kind").get<std::string>();
    item.createdAt = j.at("createdAt").get<double>();
    if (auto it = j.find("updatedAt"); it != j.end() && !it->is_null()) item.updatedAt = it->get<double>();
    item.extractionNote = j.at("extractionNote").get<std::string>();
    if (auto it = j.find("originID"); it != j.end() && !it->is_null()) item.originID = it->get<std::string>();
    return item;
}

LibraryStore::LibraryStore(TLDatabase& db, std::optional<fs::path> directory, Extractor extract)
    : db_(db), directory_(directory ? *directory : db.libraryDirectory()), extract_(std::move(extract)) {
    if (!extract_)
        extract_ = [](const fs::path& file, std::stop_token stop) {
            auto [text, note] = FileTextExtractor::read(file, {}, std::move(stop));
            return Extraction{std::move(text), std::move(note)};
        };
}

std::vector<ChatLibraryItem> LibraryStore::items() const {
    return db_.read([](Connection& c) {
        auto q = c.prepare("SELECT payload FROM app_library ORDER BY created_at DESC, rowid DESC");
        std::vector<ChatLibraryItem> out;
        while (q.step()) out.push_back(ChatLibraryItem::fromJSON(q.text(0)));
        return out;
    });
}

fs::path LibraryStore::url(const ChatLibraryItem& item) const { return directory_ / item.id / item.filename; }

double LibraryStore::modifiedAt(const ChatLibraryItem& item) const {
    std::error_code ec;
    const auto time = fs::last_write_time(url(item), ec);
    if (ec) return item.updatedAt.value_or(item.createdAt);
    const auto seconds = toSeconds(time);
    return item.updatedAt && *item.updatedAt > seconds ? *item.updatedAt : seconds;
}

bool LibraryStore::isCredentialPath(const fs::path& resolved) {
    static const std::vector<std::string> exact = {
        ".git", ".ssh", ".aws", ".gnupg", ".codex", ".claude", "keychains", "auth.json", "codex-auth.json",
        "credentials", "credentials.json", ".env",
        // Linux credential stores and browser profiles.
        ".netrc", ".git-credentials", ".pgpass", ".npmrc", ".pypirc", ".azure", ".password-store", ".envrc",
        ".mozilla", ".thunderbird", "rclone.conf",
        // Private keys wherever they lie (a project's deploy folder too);
        // their ".pub" halves are public.
        "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519", "id_ecdsa_sk", "id_ed25519_sk",
        // Command histories hold the passwords and tokens typed on a command line.
        ".bash_history", ".zsh_history", ".zhistory", ".histfile", ".sh_history", ".ksh_history", "fish_history",
        ".python_history", ".node_repl_history", ".psql_history", ".mysql_history", ".sqlite_history"};
    static const std::vector<std::vector<std::string>> sequences = {
        {".docker", "config.json"}, {".kube", "config"},        {".config", "gh"},
        {".config", "gcloud"},      {".local", "share", "keyrings"}, {".config", "google-chrome"},
        {".config", "chromium"},    {".config", "bravesoftware"},    {".config", "microsoft-edge"},
        {".config", "vivaldi"},     {".config", "opera"},            {"snap", "firefox"},
        {"snap", "chromium"},       {".config", "rclone"}};
    std::vector<std::string> parts;
    for (const auto& part : resolved) {
        const auto name = Text::asciiLowercased(part.string());
        if (name.empty() || name == "/") continue;
        parts.push_back(name);
    }
    for (const auto& name : parts) {
        if (std::find(exact.begin(), exact.end(), name) != exact.end()) return true;
        if (name.starts_with(".env.") || name.ends_with(".env")) return true;
        for (const char* end : {".pem", ".key", ".p12", ".pfx", ".kdbx"})
            if (name.ends_with(end)) return true;
    }
    for (const auto& sequence : sequences)
        if (std::search(parts.begin(), parts.end(), sequence.begin(), sequence.end()) != parts.end()) return true;
    return false;
}

bool LibraryStore::holdsPrivateKey(std::string_view text) {
    // PuTTY's own key files have no armour line.
    if (text.starts_with("PuTTY-User-Key-File-") || text.find("\nPuTTY-User-Key-File-") != std::string_view::npos)
        return true;
    // "-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
    // "-----BEGIN PGP PRIVATE KEY BLOCK-----" and the rest of the family.
    constexpr std::string_view begin = "-----BEGIN ";
    for (auto at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at + begin.size())) {
        const auto line = text.substr(at + begin.size(), 64);
        if (line.substr(0, line.find('\n')).find("PRIVATE KEY") != std::string_view::npos) return true;
    }
    return false;
}

std::string LibraryStore::artifactFilename(const ChatArtifact& artifact) {
    const auto& f = artifact.format;
    std::string ext = "txt";
    if (f == "markdown") ext = "md";
    else if (f == "json" || f == "html" || f == "csv" || f == "svg") ext = f;
    std::string stem;
    for (char ch : artifact.title) stem += (ch == '/' || ch == ':' || ch == '\n' || ch == '\\') ? '-' : ch;
    if (stem.empty()) return "result." + ext;
    stem = Text::prefix(stem, kStemCharacters);
    for (auto n = Text::graphemeCount(stem); stem.size() > kStemBytes && n > 0;) stem = Text::prefix(stem, --n);
    return stem + "." + ext;
}

ChatLibraryItem LibraryStore::write(ChatLibraryItem item, std::string_view data,
                                    std::optional<fs::file_time_type> modified,
                                    const std::function<Extraction(const fs::path&)>& extract) const {
    const auto folder = directory_ / item.id;
    fs::create_directories(folder);
    for (const auto& own : {directory_, folder}) fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    try {
        AtomicFile::write(url(item), data);
        if (modified) fs::last_write_time(url(item), *modified);
        auto extraction = extract(url(item));
        item.extractionNote = extraction.note;
        const auto payload = item.toJSON();
        db_.write([&](Connection& c) {
            c.run("INSERT INTO app_library VALUES (?, ?, ?, ?, ?)", item.id, item.createdAt, item.originID, payload,
                  extraction.text);
            if (item.originID) c.run("DELETE FROM library_deleted_origins WHERE origin_id = ?", *item.originID);
        });
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    return item;
}

ChatLibraryItem LibraryStore::importFile(const fs::path& file, std::stop_token stop) const {
    const auto resolved = fs::canonical(file);
    if (isCredentialPath(resolved)) throw credentialRefusal();
    // The app's own database, library and keys are not material for the chat.
    const auto ownFolder = directory_.parent_path();
    if (!ownFolder.empty()) {
        std::error_code ec;
        const auto own = fs::weakly_canonical(ownFolder, ec);
        if (!ec && std::mismatch(own.begin(), own.end(), resolved.begin(), resolved.end()).first == own.end())
            throw credentialRefusal();
    }
    // What the kernel and the devices show as files (the session's
    // environment, a process's memory, a disk) is no document of the user's.
    if (const auto top = std::next(resolved.begin());
        top != resolved.end() && (*top == "proc" || *top == "sys" || *top == "dev"))
        throw ChatToolError::unavailable("시스템 폴더(/proc, /sys, /dev)의 항목은 보관함에 추가할 수 없습니다.");
    const auto unreadable = [&] {
        return fs::filesystem_error("cannot read the file", resolved, std::error_code(errno, std::generic_category()));
    };
    const auto tooLarge = [] {
        return ChatToolError::unavailable("50MB 이하의 파일을 선택하세요. 폴더는 원본 연결로 추가할 수 있습니다.");
    };
    // A pipe, a socket or a device is refused by its type before it is
    // opened (opening one can wait for a writer or wake a device); the file
    // is then opened without blocking and judged again by what was opened:
    // the same guard as the folder tools' reads.
    const auto judge = [&](const struct stat& info) {
        if (S_ISDIR(info.st_mode)) throw tooLarge();
        if (!S_ISREG(info.st_mode))
            throw ChatToolError::unavailable("파이프, 소켓, 장치 같은 특수 파일은 보관함에 추가할 수 없습니다.");
        if (static_cast<std::uintmax_t>(info.st_size) > kMaxImportBytes) throw tooLarge();
    };
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) throw unreadable();
    judge(info);
    const OpenFile opened{::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    const int fd = opened.fd;
    if (fd < 0) throw unreadable();
    if (::fstat(fd, &info) != 0) throw unreadable();
    judge(info);
    if (info.st_nlink > 1)
        if (const auto answer = CredentialFiles::isSecondName(info, Paths::home(),
                                                              {ownFolder, UserDefaults::defaultFile().parent_path()}))
            throw secondNameRefusal(answer);
    std::string data;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw unreadable();
        if (n == 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
        if (data.size() > kMaxImportBytes) throw tooLarge();  // grew since it was looked at
    }
    if (holdsPrivateKey(data)) throw credentialRefusal();
    const auto modified = fs::last_write_time(resolved);
    const auto name = resolved.filename().string();
    return write(ChatLibraryItem(name, name, "upload"), data, modified, [&](const fs::path& stored) {
        Extraction extraction;
        try {
            extraction = extract_(stored, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (const Error& e) {
            return Extraction{"", "원본은 보관했습니다. 본문 추출 실패: " + e.description()};
        } catch (const std::exception&) {
            return Extraction{"", "원본은 보관했습니다. 본문 추출 실패: 문서 내용을 추출하지 못했습니다."};
        }
        // A key inside a document (a note, a zipped office file) is a key too.
        if (holdsPrivateKey(extraction.text)) throw credentialRefusal();
        return extraction;
    });
}

std::optional<ChatLibraryItem> LibraryStore::find(const std::string& originID) const {
    return db_.read([&](Connection& c) -> std::optional<ChatLibraryItem> {
        auto q = c.prepare("SELECT payload FROM app_library WHERE origin_id = ?");
        q.bind(1, originID);
        if (!q.step()) return std::nullopt;
        return ChatLibraryItem::fromJSON(q.text(0));
    });
}

ChatLibraryItem LibraryStore::saveArtifact(const ChatArtifact& artifact) const {
    if (auto existing = find(artifact.id)) return *existing;
    ChatLibraryItem item(artifact.title, artifactFilename(artifact), "generated");
    item.originID = artifact.id;
    return write(std::move(item), artifact.content, std::nullopt,
                 [&](const fs::path&) { return Extraction{artifact.content, ""}; });
}

ChatLibraryItem LibraryStore::saveResponse(const ConversationMessage& message, const std::string& title) const {
    if (message.status != "complete" || message.role != "assistant" || message.text.empty())
        throw ChatToolError::unavailable("완료된 답변만 자료로 저장할 수 있습니다.");
    const auto origin = "message:" + message.id;
    if (auto existing = find(origin)) return *existing;
    ChatLibraryItem item(title, "note.md", "note");
    item.originID = origin;
    return write(std::move(item), message.text, std::nullopt,
                 [&](const fs::path&) { return Extraction{message.text, ""}; });
}

void LibraryStore::collectArtifacts(const std::vector<ConversationMessage>& messages) const {
    std::exception_ptr first;
    for (const auto& message : messages) {
        if (message.role != "assistant" || message.status != "complete") continue;
        for (const auto& artifact : message.artifacts) {
            try {
                const bool deleted = db_.read([&](Connection& c) {
                    return c.scalarInt("SELECT EXISTS(SELECT 1 FROM library_deleted_origins WHERE origin_id = ?)",
                                       artifact.id)
                               .value_or(0) == 1;
                });
                if (deleted) continue;
                const auto item = saveArtifact(artifact);
                attachToConversation(item.id, message.conversationID);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
    }
    if (first) std::rethrow_exception(first);
}

void LibraryStore::rename(const std::string& id, const std::string& title) const {
    const auto trimmedTitle = Text::trimmed(title);
    if (trimmedTitle.empty()) return;
    db_.write([&](Connection& c) {
        auto q = c.prepare("SELECT payload FROM app_library WHERE id = ?");
        q.bind(1, id);
        if (!q.step()) return;
        auto item = ChatLibraryItem::fromJSON(q.text(0));
        if (item.title == trimmedTitle) return;
        item.title = trimmedTitle;
        item.updatedAt = systemNow();
        c.run("UPDATE app_library SET payload = ? WHERE id = ?", item.toJSON(), id);
    });
}

std::vector<std::string> LibraryStore::remove(const ChatLibraryItem& item) const {
    // The folder goes after the row that lists it, so an item is never
    // listed without its file.
    const std::vector<std::string> folder{(directory_ / item.id).string()};
    db_.write([&](Connection& c) {
        if (item.originID) c.run("INSERT OR IGNORE INTO library_deleted_origins VALUES (?)", *item.originID);
        c.run("DELETE FROM app_library WHERE id = ?", item.id);
        FilesToRemove::note(c, folder);
    });
    auto left = FilesToRemove::remove(db_, folder, {directory_});
    db_.scrubLog();
    return left;
}

void LibraryStore::attachToProject(const std::string& itemID, const std::string& projectID) const {
    db_.write([&](Connection& c) { c.run("INSERT OR IGNORE INTO library_project_sources VALUES (?, ?)", projectID, itemID); });
}

void LibraryStore::attachToConversation(const std::string& itemID, const std::string& conversationID) const {
    db_.write([&](Connection& c) {
        c.run("INSERT OR IGNORE INTO library_conversation_sources VALUES (?, ?)", conversationID, itemID);
    });
}

void LibraryStore::detachFromProject(const std::string& itemID, const std::string& projectID) const {
    db_.write([&](Connection& c) {
        c.run("DELETE FROM library_project_sources WHERE project_id = ? AND item_id = ?", projectID, itemID);
    });
}

void LibraryStore::detachFromConversation(const std::string& itemID, const std::string& conversationID) const {
    db_.write([&](Connection& c) {
        c.run("DELETE FROM library_conversation_sources WHERE conversation_id = ? AND item_id = ?", conversationID,
              itemID);
    });
}

std::vector<std::string> LibraryStore::projectIDs(const std::string& itemID) const {
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT project_id FROM library_project_sources WHERE item_id = ?");
        q.bind(1, itemID);
        std::vector<std::string> out;
        while (q.step()) out.push_back(q.text(0));
        return out;
    });
}

std::vector<std::string> LibraryStore::sourceIDs(const std::optional<std::string>& conversationID,
                                                 const std::optional<std::string>& projectID) const {
    return db_.read([&](Connection& c) { return sourceIDs(conversationID, projectID, c); });
}

std::vector<std::string> LibraryStore::sourceIDs(const std::optional<std::string>& conversationID,
                                                 const std::optional<std::string>& projectID, Connection& c) {
    auto q = c.prepare("SELECT item_id FROM library_conversation_sources WHERE conversation_id = ?\n"
                       "UNION SELECT item_id FROM library_project_sources WHERE project_id = ?");
    q.bindAll(conversationID, projectID);
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

std::map<std::string, std::vector<ChatFocus>> LibraryStore::itemFocuses() const {
    return db_.read([](Connection& c) {
        auto q = c.prepare("SELECT s.item_id, c.payload FROM library_conversation_sources s\n"
                           "JOIN app_conversations c ON c.id = s.conversation_id ORDER BY c.updated_at DESC");
        std::map<std::string, std::vector<ChatFocus>> out;
        while (q.step()) {
            const auto item = q.text(0);
            if (out.contains(item)) continue;
            std::vector<ChatFocus> focus;
            try {
                const auto payload = json::parse(q.text(1));
                const auto scope = payload.find("scope");
                if (scope == payload.end() || !scope->is_object()) continue;
                const auto focuses = scope->find("focuses");
                if (focuses == scope->end()) continue;
                focus = ChatScope::fromJSON(json{{"focuses", *focuses}}.dump()).focus;
            } catch (const json::exception&) {
                continue;
            }
            if (!focus.empty()) out[item] = std::move(focus);
        }
        return out;
    });
}

std::vector<ChatSource> LibraryStore::search(const std::string& query, const std::vector<std::string>& ids,
                                             bool notesOnly) const {
    if (ids.empty()) return {};
    auto words = letterWords(query);
    if (words.size() > kSearchWords) words.resize(kSearchWords);
    std::string condition = words.empty() ? "1" : "";
    for (std::size_t i = 0; i < words.size(); ++i)
        condition += (i ? " OR " : "") + std::string("instr(lower(text || ' ' || json_extract(payload, '$.title')), lower(?)) > 0");
    std::string placeholders;
    for (std::size_t i = 0; i < ids.size(); ++i) placeholders += i ? ",?" : "?";
    const auto sql = "SELECT id, payload, text FROM app_library WHERE id IN (" + placeholders + ") AND (" + condition +
                     ") " + (notesOnly ? "AND json_extract(payload, '$.kind') = 'note'" : "") +
                     " ORDER BY created_at DESC LIMIT 8";
    return db_.read([&](Connection& c) {
        auto q = c.prepare(sql);
        int i = 0;
        for (const auto& id : ids) q.bind(++i, id);
        for (const auto& word : words) q.bind(++i, word);
        std::vector<ChatSource> out;
        while (q.step()) {
            const auto item = ChatLibraryItem::fromJSON(q.text(1));
            const auto text = q.text(2);
            std::size_t p = 0;
            for (const auto& word : words)
                if (auto at = Text::findCaseless(text, word)) {
                    p = *at;
                    break;
                }
            out.push_back({"library:" + item.id, item.title, url(item).string(),
                           Text::slice(text, p > 200 ? p - 200 : 0, 1600)});
        }
        return out;
    });
}

ChatSource LibraryStore::read(const std::string& id, const std::vector<std::string>& ids, std::int64_t start) const {
    std::string itemID = id;
    if (id.starts_with("library:")) {
        const auto rest = id.substr(8);
        itemID = rest.substr(0, rest.find(':'));
    }
    if (std::find(ids.begin(), ids.end(), itemID) == ids.end())
        throw ChatToolError::unavailable("이 대화에 연결되지 않은 자료입니다.");
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT payload, text FROM app_library WHERE id = ?");
        q.bind(1, itemID);
        if (!q.step()) throw ChatToolError::unavailable("자료가 삭제되었습니다.");
        const auto item = ChatLibraryItem::fromJSON(q.text(0));
        const auto text = q.text(1);
        const auto s = std::max<std::int64_t>(start, 1);
        const auto page = Text::slice(text, static_cast<std::size_t>(s - 1), 18000);
        const auto excerpt = fmt::format("{}\n\n[전체 {}자 · {}부터 · 다음 시작 위치 {}]\n{}", page,
                                         Text::graphemeCount(text), s,
                                         s + static_cast<std::int64_t>(Text::graphemeCount(page)), item.extractionNote);
        return ChatSource{fmt::format("library:{}:{}", item.id, s), item.title, url(item).string(), excerpt};
    });
}

}  // namespace tessaloom
