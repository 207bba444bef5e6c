#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class GraphTx;

// What to reopen to take up a task or one session of it where the user left
// off: project folders, files, web pages and applications, the proposed ones
// ticked and first.
struct ResumePlan {
    enum class Kind { folder, file, url, app };

    struct Item {
        Kind kind = Kind::file;
        // folder and file: the absolute path; url: the resource key (an
        // address); app: the application's desktop-file id.
        std::string target;
        std::string title;
        // The editor, the browser or the application itself; absent for
        // other files and when none was chosen.
        std::optional<std::string> appBundle;
        double seconds = 0;
        double lastAt = 0;
        bool selected = false;

        bool operator==(const Item&) const = default;
        // "file:/home/me/app/index.ts"
        std::string id() const;
    };

    std::string title;
    std::vector<Item> items;

    bool operator==(const ResumePlan&) const = default;
    std::vector<Item> selectedItems() const;
};

std::string_view toString(ResumePlan::Kind kind);
std::optional<ResumePlan::Kind> resumeKind(std::string_view raw);

// Builds resume plans from the work graph inside the caller's read
// transaction. Reads nothing but the graph: the caller hands in the home
// folder and the test whether a path exists.
namespace ResumePlanner {

struct Options {
    int maxFiles = 6;
    int maxURLs = 6;
    double minFileSeconds = 20;
    double minURLSeconds = 30;
    double minAppSeconds = 60;
    int recentSessions = 5;
    double recentWindow = 600;
    int maxDefaultItems = 4;
};

using FileExists = std::function<bool(const std::string& path)>;

// Applications never offered, those that open web pages and those that open
// code files and project folders: the Mac's identifiers and the Linux
// desktop-file ids of the same applications.
const std::set<std::string, std::less<>>& ignoredApps();
const std::set<std::string, std::less<>>& browsers();
const std::set<std::string, std::less<>>& editors();

// The task's latest `recentSessions` sessions. Throws the graph's errors.
ResumePlan plan(const GraphNode& task, GraphTx& tx, const std::string& home, const FileExists& fileExists,
                const Options& options = {});
ResumePlan planSession(const GraphNode& session, GraphTx& tx, const std::string& home,
                       const FileExists& fileExists, const Options& options = {});
ResumePlan build(const std::string& title, const std::vector<GraphNode>& sessions, GraphTx& tx,
                 const std::string& home, const FileExists& fileExists, const Options& options = {});
// Ticks the proposed items and puts them first, latest first.
std::vector<ResumePlan::Item> markLastUsed(std::vector<ResumePlan::Item> items, const Options& options = {});

}  // namespace ResumePlanner

}  // namespace tessaloom
