#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tessaloom {

class GraphTx;

// What one task has gathered in the work graph, read afresh on every call:
// the resources its sessions touched (references and outputs), the
// applications they used, its topics, the problems hit, its items for later,
// and the other tasks that share named materials with it.
struct TaskMaterials {
    struct Item {
        std::string name;  // the node's title
        std::string key;   // the node's key
        bool operator==(const Item&) const = default;
    };
    struct Related {
        std::int64_t taskId = 0;
        std::string title;
        std::vector<std::string> shared;  // in this task's order
        bool operator==(const Related&) const = default;
    };

    std::vector<Item> references;
    std::vector<Item> outputs;
    std::vector<Item> apps;
    std::vector<Item> topics;
    std::vector<Item> problems;
    std::vector<Item> later;
    std::vector<Related> related;

    bool operator==(const TaskMaterials&) const = default;
    bool isEmpty() const;

    // The deliverable subtypes of the resource taxonomy.
    static const std::set<std::string, std::less<>>& outputSubtypes();
    static constexpr std::size_t topicsMax = 8;

    // Inside the caller's read transaction; throws the graph's errors.
    static TaskMaterials read(GraphTx& tx, std::int64_t taskId);
    // The six lists of one task, `related` left empty.
    static TaskMaterials own(GraphTx& tx, std::int64_t taskId);
    // The names tasks are compared by: references, outputs, topics, once each.
    static std::vector<std::string> keys(const TaskMaterials& materials);
    // Whether the task belongs to the catch-all theme "기타".
    static bool isMisc(GraphTx& tx, std::int64_t taskId);
};

}  // namespace tessaloom
