#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

class Connection;
class Statement;

// One sample of the frontmost context.
struct Observation {
    std::optional<std::int64_t> id;           // set by the store on insert
    double ts = 0;                            // when the sample was taken
    std::string trigger;                      // "app_activate", "window_change" or "periodic"
    std::string appBundle;                    // application id of the frontmost app
    std::string appName;
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    std::optional<std::string> docPath;
    std::optional<std::int64_t> textId;       // text_snapshots row of the window text
    std::optional<std::string> screenshotPath;
    std::optional<std::int64_t> batchId;      // absent until a batch run processed it
    std::optional<std::int64_t> taskId;       // graph node of the assigned task
    bool resourceRelevant = true;
    bool offTask = false;
    std::optional<std::string> taskReason;
    std::optional<std::int64_t> screenHash;   // unsigned difference hash, same bits
    std::optional<std::int64_t> cardId;       // screen card covering this sample

    static constexpr const char* databaseTableName = "observations";

    // Bundle id, title, address and document path (absent ones as ""),
    // joined with U+001F: equal keys are the same activity context.
    std::string contextKey() const;

    static Observation fromRow(const Statement& row);
    // Plain INSERT of every field; sets `id` to the new row id.
    void insert(Connection& c);
    bool operator==(const Observation&) const = default;
};

}  // namespace tessaloom
