#include "TessaloomCore/Files/FolderSuggester.hpp"
#include "TessaloomCore/Files/FileSuggestionCopy.hpp"

#include "TessaloomCore/Files/FileFilingError.hpp"
#include "TessaloomCore/Files/FileMove.hpp"
#include "TessaloomCore/Platform/PathText.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tessaloom {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string withoutLineBreaks(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += ' ';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Spaces and tabs go; a line break the model wrote stays part of the text.
std::string trimmedSpaces(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.starts_with(root) &&
                            (root == "/" || path[root.size()] == '/'));
}

}  // namespace

FolderSuggester::FolderSuggester(TLDatabase& db, LLMClient& llm, std::string home, std::vector<std::string> roots,
                                 double minConfidence, int candidateLimit)
    : db_(&db),
      store_(db),
      llm_(&llm),
      home_(std::move(home)),
      roots_(std::move(roots)),
      minConfidence_(minConfidence),
      candidateLimit_(candidateLimit) {}

const ToolSpec& FolderSuggester::tool() {
    static const ToolSpec spec{
        "suggest_folder",
        "Choose the folder the file belongs in.",
        JSONValue(JSONValue::Object{
            {"type", "object"},
            {"properties",
             JSONValue::Object{
                 {"folder", JSONValue::Object{{"type", "string"},
                                              {"description", "exact path copied from CANDIDATES, or empty if none fits"}}},
                 {"confidence", JSONValue::Object{{"type", "number"}, {"description", "0 to 1"}}},
                 {"reason", JSONValue::Object{{"type", "string"},
                                              {"description", "one short Korean sentence the user will see"}}},
             }},
            {"required", JSONValue::Array{"folder", "confidence", "reason"}},
        })};
    return spec;
}

std::vector<std::string> FolderSuggester::learningKeys(const std::optional<std::string>& originURL,
                                                       const std::optional<std::string>& taskKey,
                                                       const std::string& /*fileName*/) {
    std::vector<std::string> keys;
    if (originURL) {
        if (auto url = URLParts::parse(*originURL); url && url->host && !url->host->empty()) {
            const std::string host = Text::lowercased(*url->host);
            const std::string path = percentDecoded(url->path).value_or(url->path);
            std::vector<std::string> segments;
            std::size_t at = 0;
            while (at <= path.size()) {
                const auto slash = path.find('/', at);
                auto piece = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
                if (!piece.empty()) segments.push_back(std::move(piece));
                if (slash == std::string::npos) break;
                at = slash + 1;
            }
            if (segments.size() >= 2) keys.push_back("origin:" + host + "/" + segments[0] + "/" + segments[1]);
            keys.push_back("host:" + host);
        }
    }
    if (taskKey) keys.push_back("task:" + *taskKey);
    return keys;
}

std::string FolderSuggester::expand(const std::string& path, const std::string& home) {
    if (!path.starts_with("~")) return path;
    return PathText::standardized(home) + path.substr(1);
}

std::optional<std::string> FolderSuggester::encodeContext(const Context& context) {
    nlohmann::json titles = nlohmann::json::array();
    for (std::size_t i = 0; i < context.recentTitles.size() && i < 12; ++i) titles.push_back(context.recentTitles[i]);
    nlohmann::json tasks = nlohmann::json::array();
    for (std::size_t i = 0; i < context.openTasks.size() && i < 6; ++i) tasks.push_back(context.openTasks[i].title);
    const nlohmann::json j = {{"titles", titles},
                              {"tasks", tasks},
                              {"task", context.currentTaskKey.value_or("")},
                              {"kind", context.kind == Context::Kind::recording ? "recording" : "download"}};
    std::string text;
    try {
        text = j.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
    // Slashes are written escaped, as earlier versions of this column hold them.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::optional<FolderSuggester::Context> FolderSuggester::decodeContext(const std::string& text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Context c;
    if (auto it = j.find("titles"); it != j.end() && it->is_array() &&
                                    std::all_of(it->begin(), it->end(), [](const auto& v) { return v.is_string(); }))
        for (const auto& v : *it) c.recentTitles.push_back(v.template get<std::string>());
    if (auto it = j.find("task"); it != j.end() && it->is_string() && !it->template get<std::string>().empty())
        c.currentTaskKey = it->template get<std::string>();
    if (auto it = j.find("kind"); it != j.end() && it->is_string() && *it == "recording")
        c.kind = Context::Kind::recording;
    return c;
}

std::string FolderSuggester::systemPrompt(Context::Kind kind) {
    if (kind == Context::Kind::recording)
        return "You file the transcript of a voice recording the user just made into one of the user's existing "
               "folders.\n"
               "Judge from what was said (CONTENT: the course, topic or project it is about), the file name, and what "
               "the user was looking at and working on while recording (window titles, recent tasks).\n"
               "CANDIDATES are real folders with a few of the files already inside. Pick the single best candidate: "
               "the folder of the same course, project or meeting series. Use the most specific folder that fits, not "
               "a parent.\n"
               "Earlier choices, if given, are hints about the user's habits, not rules.\n"
               "If no candidate clearly fits, return an empty folder with low confidence. Never invent a path: the "
               "folder must be copied exactly from CANDIDATES.\n"
               "Always answer by calling suggest_folder.";
    return "You file a newly downloaded document into one of the user's existing folders.\n"
           "Judge each file on its own from three things: the file name, where it was downloaded from (URL), and what "
           "the user was looking at and working on when it arrived (window titles, page addresses, text on screen, "
           "recent tasks).\n"
           "CANDIDATES are real folders with a few of the files already inside. Pick the single best candidate: the "
           "folder that already holds files of the same course, project or kind, or that matches the course/project "
           "the user was working on. Use the most specific folder that fits, not a parent.\n"
           "Earlier choices, if given, are hints about the user's habits, not rules; a different kind of file from "
           "the same page may belong elsewhere.\n"
           "If no candidate clearly fits, return an empty folder with low confidence. Never invent a path: the folder "
           "must be copied exactly from CANDIDATES.\n"
           "Always answer by calling suggest_folder.";
}

std::string FolderSuggester::userPrompt(const std::string& fileName, const std::optional<std::string>& originURL,
                                        const Context& context, const std::vector<Hint>& hints,
                                        const std::vector<FolderIndex::Folder>& candidates) const {
    const bool recording = context.kind == Context::Kind::recording;
    std::vector<std::string> lines;
    lines.push_back("FILE: " + fileName);
    if (recording) lines.push_back("THIS FILE IS: the transcript of a voice recording the user just made");
    if (originURL) lines.push_back("DOWNLOADED FROM: " + *originURL);
    if (context.contentExcerpt && !context.contentExcerpt->empty())
        lines.push_back("CONTENT (transcript excerpt): " + Text::prefix(withoutLineBreaks(*context.contentExcerpt), 800));
    if (!context.recentTitles.empty()) {
        std::vector<std::string> titles(context.recentTitles.begin(),
                                        context.recentTitles.begin() +
                                            static_cast<std::ptrdiff_t>(std::min<std::size_t>(12, context.recentTitles.size())));
        lines.push_back(std::string(recording ? "USER WAS LOOKING AT WHILE RECORDING: " : "USER WAS LOOKING AT: ") +
                        Text::joined(titles, " | "));
    }
    if (context.screenText && !context.screenText->empty())
        lines.push_back("TEXT ON SCREEN WHEN THE FILE ARRIVED: " + Text::prefix(*context.screenText, 800));
    if (!context.openTasks.empty()) {
        std::vector<std::string> tasks;
        for (std::size_t i = 0; i < context.openTasks.size() && i < 6; ++i) {
            const auto& t = context.openTasks[i];
            std::string s = t.title + " (" + t.taskType.value_or("-");
            if (!t.topics.empty()) s += "; " + Text::joined(t.topics, ", ");
            tasks.push_back(s + ")");
        }
        lines.push_back("USER'S RECENT TASKS: " + Text::joined(tasks, " | "));
    }
    for (const auto& h : hints)
        lines.push_back("EARLIER THE USER MOVED " + h.label + " TO: " + FileSuggestionCopy::homeDisplay(h.folder, home_) +
                        " (hint, not a rule)");
    lines.push_back("CANDIDATES (path — files inside):");
    for (const auto& c : candidates) {
        std::vector<std::string> samples(c.sampleFiles.begin(),
                                         c.sampleFiles.begin() +
                                             static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, c.sampleFiles.size())));
        std::string line = "- " + c.relativePath + " — " + (samples.empty() ? "(empty)" : Text::joined(samples, ", "));
        if (c.fileCount >= 6) line += " (+" + std::to_string(c.fileCount - 5) + ")";
        lines.push_back(std::move(line));
    }
    return Text::joined(lines, "\n");
}

std::optional<FileSuggestion> FolderSuggester::suggest(const std::string& filePath,
                                                       const std::optional<std::string>& downloadedFrom,
                                                       const FolderIndex& index, const Context& context,
                                                       std::stop_token stop) const {
    // The address goes into the prompt and the stored suggestion.
    const std::optional<std::string> originURL = URLCredentials::strippedOptional(downloadedFrom);
    const std::string fileName = PathText::lastComponent(filePath);
    if (store_.hasPending(filePath)) return std::nullopt;
    if (store_.recentlyUndone(filePath, context.now - 600)) return std::nullopt;
    // A file still arriving may yet change its name or vanish.
    if (FileMove::stillBeingWritten(filePath, settleInterval)) return std::nullopt;
    const std::string source = PathText::deletingLastComponent(filePath);

    std::vector<Hint> hints;
    for (const auto& key : learningKeys(originURL, context.currentTaskKey, fileName)) {
        const auto folder = store_.learnedFolder(key);
        if (!folder || *folder == source || !exists(*folder)) continue;
        if (std::any_of(hints.begin(), hints.end(), [&](const Hint& h) { return h.folder == *folder; })) continue;
        const char* label = key.starts_with("origin:") ? "a file from the same page"
                            : key.starts_with("host:") ? "a file from the same site"
                                                       : "a file downloaded while working on the same task";
        hints.push_back({label, *folder});
    }

    std::vector<std::string> words = context.recentTitles;
    for (const auto& t : context.openTasks) {
        words.push_back(t.title);
        words.insert(words.end(), t.topics.begin(), t.topics.end());
    }
    if (originURL) words.push_back(*originURL);
    if (context.screenText) words.push_back(Text::prefix(*context.screenText, 300));
    if (context.contentExcerpt) words.push_back(Text::prefix(*context.contentExcerpt, 300));

    auto candidates = index.rank(fileName, words, candidateLimit_);
    std::erase_if(candidates, [&](const FolderIndex::Folder& f) { return f.path == source; });
    for (const auto& h : hints) {
        if (std::any_of(candidates.begin(), candidates.end(), [&](const auto& f) { return f.path == h.folder; }))
            continue;
        const auto& all = index.folders();
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.path == h.folder; });
        if (it != all.end()) candidates.insert(candidates.begin(), *it);
    }
    if (candidates.empty()) return std::nullopt;

    const auto result = llm_->callFunction(systemPrompt(context.kind),
                                           userPrompt(fileName, originURL, context, hints, candidates), tool(), stop);

    const auto args = nlohmann::json::parse(result.arguments, nullptr, false);
    if (args.is_discarded() || !args.is_object()) return std::nullopt;
    std::string folder;
    if (auto it = args.find("folder"); it != args.end() && it->is_string()) folder = trimmedSpaces(it->get<std::string>());
    double confidence = 0;
    if (auto it = args.find("confidence"); it != args.end() && it->is_number()) confidence = it->get<double>();
    // The model is asked for 0 to 1; what it says beyond that is not more sure.
    confidence = std::isfinite(confidence) ? std::clamp(confidence, 0.0, 1.0) : 0.0;
    std::optional<std::string> reason;
    if (auto it = args.find("reason"); it != args.end() && it->is_string()) reason = Text::trimmed(it->get<std::string>());
    if (folder.empty() || confidence < minConfidence_) return std::nullopt;

    const std::string expanded = folder.starts_with("~") ? expand(folder, home_) : std::string();
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const FolderIndex::Folder& c) {
        return folder == c.path || folder == c.relativePath || (!expanded.empty() && expanded == c.path);
    });
    if (chosen == candidates.end()) return std::nullopt;

    FileSuggestion s;
    s.ts = context.now;
    s.path = filePath;
    s.fileName = fileName;
    s.originUrl = originURL;
    s.suggestedFolder = chosen->path;
    s.confidence = confidence;
    s.reason = reason;
    s.source = "llm";
    s.status = "pending";
    s.context = encodeContext(context);
    return store_.insert(std::move(s));
}

// ---- decisions ----

std::string FolderSuggester::destinationInsideRoots(const std::string& folder) const {
    namespace fs = std::filesystem;
    fs::path existing = PathText::standardized(folder);
    std::vector<fs::path> missing;
    while (!existing.empty() && !exists(existing.string())) {
        missing.push_back(existing.filename());
        if (existing == existing.parent_path()) break;
        existing = existing.parent_path();
    }
    const auto real = realPath(existing.string());
    if (!real) throw FileFilingError(FileFilingError::Case::outsideWatchedFolders, folder);
    for (const auto& root : roots_) {
        const auto realRoot = realPath(root);
        if (!realRoot || !inside(*real, *realRoot)) continue;
        fs::path dest = *real;
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) dest /= *it;
        return dest.string();
    }
    throw FileFilingError(FileFilingError::Case::outsideWatchedFolders, folder);
}

std::string FolderSuggester::decide(std::int64_t id, const std::optional<std::string>& chosenFolder,
                                    double now) const {
    auto s = store_.suggestion(id);
    if (!s) throw FileFilingError(FileFilingError::Case::noSuchFile, std::to_string(id));
    if (s->status != "pending") throw FileFilingError(FileFilingError::Case::alreadyDecided, s->path);
    struct stat st {};
    if (::lstat(s->path.c_str(), &st) != 0) throw FileFilingError(FileFilingError::Case::noSuchFile, s->path);
    // Only the plain file that was suggested moves: a link or a folder put
    // in its place since would carry along whatever it holds or points at.
    if (!S_ISREG(st.st_mode)) throw FileFilingError(FileFilingError::Case::notAFile, s->path);
    if (FileMove::stillBeingWritten(s->path, settleInterval))
        throw FileFilingError(FileFilingError::Case::stillDownloading, s->path);

    // The model's folder must stay among the user's own folders, whatever a
    // link along its path points at; a folder the user picked is theirs.
    const std::string target = chosenFolder ? *chosenFolder : destinationInsideRoots(s->suggestedFolder);
    const auto moved = FileMove::move(s->path, target, std::nullopt);

    FileSuggestion decided = *s;
    decided.status = "moved";
    decided.movedTo = moved.path;
    decided.decidedAt = now;
    decided.movedSize = moved.size;
    decided.movedModifiedNs = moved.modifiedNs;
    recordOrMoveBack(decided, "pending", moved.path, s->path);
    learn(*s, chosenFolder ? *chosenFolder : s->suggestedFolder, now);
    return moved.path;
}

std::string FolderSuggester::accept(std::int64_t id, double now) const { return decide(id, std::nullopt, now); }

std::string FolderSuggester::rejectAndMove(std::int64_t id, const std::string& folder, double now) const {
    return decide(id, folder, now);
}

void FolderSuggester::ignore(std::int64_t id, double now) const {
    auto s = store_.suggestion(id);
    if (!s) return;
    s->status = "ignored";
    s->decidedAt = now;
    store_.update(*s);
}

std::string FolderSuggester::undo(std::int64_t id, double now) const {
    auto s = store_.suggestion(id);
    if (!s || s->status != "moved" || !s->movedTo)
        throw FileFilingError(FileFilingError::Case::noSuchFile, std::to_string(id));
    const auto current = FileMove::identity(*s->movedTo);
    if (!current) throw FileFilingError(FileFilingError::Case::noSuchFile, *s->movedTo);
    if ((s->movedSize && *s->movedSize != current->size) ||
        (s->movedModifiedNs && *s->movedModifiedNs != current->modifiedNs))
        throw FileFilingError(FileFilingError::Case::changedSinceMove, *s->movedTo);

    const auto back = FileMove::move(*s->movedTo, PathText::deletingLastComponent(s->path), s->fileName);
    FileSuggestion undone = *s;
    undone.status = "undone";
    undone.decidedAt = now;
    recordOrMoveBack(undone, "moved", back.path, *s->movedTo);
    for (const auto& key : learningKeys(*s)) store_.forget(key);
    return back.path;
}

void FolderSuggester::recordOrMoveBack(const FileSuggestion& record, const std::string& expected,
                                       const std::string& movedPath, const std::string& formerPath) const {
    bool written = false;
    std::exception_ptr failure;
    try {
        written = store_.update(record, expected);
    } catch (...) {
        failure = std::current_exception();
    }
    if (written) return;
    // The record does not show the move, so the move is taken back.
    try {
        FileMove::move(movedPath, PathText::deletingLastComponent(formerPath), PathText::lastComponent(formerPath));
    } catch (...) {
    }
    if (failure) std::rethrow_exception(failure);
    throw FileFilingError(FileFilingError::Case::alreadyDecided, formerPath);
}

std::vector<std::string> FolderSuggester::learningKeys(const FileSuggestion& suggestion) {
    std::optional<std::string> taskKey;
    if (suggestion.context)
        if (auto c = decodeContext(*suggestion.context)) taskKey = c->currentTaskKey;
    return learningKeys(suggestion.originUrl, taskKey, suggestion.fileName);
}

void FolderSuggester::learn(const FileSuggestion& suggestion, const std::string& folder, double now) const {
    for (const auto& key : learningKeys(suggestion)) store_.learn(key, folder, now);
}

}  // namespace tessaloom
