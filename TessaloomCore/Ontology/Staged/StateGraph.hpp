#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <any>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tessaloom {

// A mistake in building or running a state graph: a duplicate or reserved
// node name, an empty or second edge table, an edge to nowhere, a label the
// table does not hold.
class StateGraphError : public Error {
public:
    explicit StateGraphError(std::string detail) : detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }
    std::string description() const override { return "작업 흐름 그래프 오류: " + detail_; }

private:
    std::string detail_;
};

// A small state-graph workflow runner: named nodes that return partial
// updates of a key-value state, one conditional edge per node, a start edge
// and an end marker. A key a node returns replaces the state's value for that
// key. Nodes and conditions run one after another on the caller's thread;
// their errors reach the caller unchanged.
//
// `State` is built from the key-value map by the factory and hands its map
// back through a member `data`.
template <class State>
class StateGraph {
public:
    using Values = std::map<std::string, std::any>;
    using Factory = std::function<State(Values)>;
    using Action = std::function<Values(const State&)>;
    using Condition = std::function<std::string(const State&)>;

    static constexpr std::string_view start = "__start__";
    static constexpr std::string_view end = "__end__";

    explicit StateGraph(Factory factory) : factory_(std::move(factory)) {}

    void addNode(const std::string& id, Action action) {
        if (id == end || id == start) throw StateGraphError("예약된 이름은 단계가 될 수 없음: " + id);
        if (!nodes_.emplace(id, std::move(action)).second) throw StateGraphError("같은 이름의 단계가 둘: " + id);
    }

    void addEdgeFromStart(const std::string& target) { entry_ = target; }

    void addConditionalEdge(const std::string& source, Condition condition,
                            std::map<std::string, std::string> targets) {
        if (targets.empty()) throw StateGraphError("갈 곳이 없는 단계: " + source);
        if (!edges_.emplace(source, Edge{std::move(condition), std::move(targets)}).second)
            throw StateGraphError("나가는 간선이 둘인 단계: " + source);
    }

    class Compiled {
    public:
        State invoke(Values initial) const {
            State state = graph_.factory_(std::move(initial));
            std::string current = graph_.entry_;
            while (current != end) {
                const auto& action = graph_.nodes_.at(current);
                Values values = state.data;
                for (auto& [key, value] : action(state)) values[key] = std::move(value);
                state = graph_.factory_(std::move(values));
                const auto edge = graph_.edges_.find(current);
                if (edge == graph_.edges_.end()) throw StateGraphError("나가는 간선이 없는 단계: " + current);
                const std::string label = edge->second.condition(state);
                const auto next = edge->second.targets.find(label);
                if (next == edge->second.targets.end())
                    throw StateGraphError("단계 " + current + "에 없는 경로: " + label);
                current = next->second;
            }
            return state;
        }

    private:
        friend class StateGraph;
        explicit Compiled(StateGraph graph) : graph_(std::move(graph)) {}
        StateGraph graph_;
    };

    // Checks that every node has a way out and that the start edge and every
    // edge lead to a node or the end.
    Compiled compile() const {
        if (entry_.empty()) throw StateGraphError("시작 간선이 없음");
        if (!nodes_.contains(entry_)) throw StateGraphError("없는 단계로 가는 시작 간선: " + entry_);
        for (const auto& [id, action] : nodes_)
            if (!edges_.contains(id)) throw StateGraphError("나가는 간선이 없는 단계: " + id);
        for (const auto& [source, edge] : edges_) {
            if (!nodes_.contains(source)) throw StateGraphError("없는 단계에서 나가는 간선: " + source);
            for (const auto& [label, target] : edge.targets)
                if (target != end && !nodes_.contains(target))
                    throw StateGraphError("없는 단계로 가는 간선: " + source + " → " + target);
        }
        return Compiled(*this);
    }

private:
    struct Edge {
        Condition condition;
        std::map<std::string, std::string> targets;
    };
    Factory factory_;
    std::map<std::string, Action> nodes_;
    std::map<std::string, Edge> edges_;
    std::string entry_;
};

}  // namespace tessaloom
