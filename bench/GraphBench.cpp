// Graph reads and exports on a generated graph of the size a year of use
// reaches: 5,000 tasks, 150,000 nodes and 1,500,000 edges in a real database
// file. Memory figures come from counting every C++ heap allocation in this
// program; SQLite's own page cache is not part of them.
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Export/GraphJSONExporter.hpp"
#include "TessaloomCore/Ontology/NodeDetail.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Resume/ResumePlanner.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Resume/TaskMaterials.hpp"
#include "YearGraph.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <new>
#include <random>
#include <sys/resource.h>

using namespace tessaloom;

// ---- allocation counter ----

// The replacement pair below allocates with malloc and frees with free; GCC
// sees operator new calls in this file end in free() and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};

void noteAllocation(void* p) {
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = heapNow.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Starts a measuring window; returns the heap in use at its start.
std::int64_t resetPeak() {
    const std::int64_t now = heapNow.load();
    heapPeak.store(now);
    return now;
}

double megabytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double maxRSSMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    noteAllocation(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    heapNow.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

// ---- the generated graph ----

namespace {

using bench_year::Fixture;
using bench_year::kHotResource;

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

static void BM_GraphOpenTasks(benchmark::State& state) {
    auto& f = fixture();
    std::size_t count = 0;
    for (auto _ : state) {
        auto tasks = f.db->read([](Connection& c) { return GraphTx(c).openTasks(40); });
        count = tasks.size();
        benchmark::DoNotOptimize(tasks);
    }
    state.counters["tasks"] = static_cast<double>(count);
    state.counters["generate_s"] = f.generateSeconds;
}
BENCHMARK(BM_GraphOpenTasks)->Unit(benchmark::kMillisecond);

static void BM_GraphNodeDetailOfHotResource(benchmark::State& state) {
    auto& f = fixture();
    int total = 0;
    for (auto _ : state) {
        auto d = f.db->read([](Connection& c) { return NodeDetailBuilder::build("Resource", kHotResource, c, 30); });
        total = d->sections.at(1).total;
        benchmark::DoNotOptimize(d);
    }
    state.counters["sessions"] = total;
}
BENCHMARK(BM_GraphNodeDetailOfHotResource)->Unit(benchmark::kMillisecond);

static void BM_GraphWholeRead(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t base = resetPeak();
        auto g = f.db->read([](Connection& c) { return GraphTx(c).subgraph(std::nullopt, true); });
        peak = std::max(peak, heapPeak.load() - base);
        benchmark::DoNotOptimize(g);
    }
    state.counters["peak_heap_MB"] = megabytes(peak);
}
BENCHMARK(BM_GraphWholeRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// The export alone, on a graph already read: what the page's refresh costs
// beyond holding the graph.
static void BM_GraphJSONExport(benchmark::State& state) {
    auto& f = fixture();
    const Subgraph whole = f.db->read([](Connection& c) { return GraphTx(c).subgraph(std::nullopt, true); });
    std::int64_t peak = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t base = resetPeak();
        std::string doc = GraphJSONExporter::exportGraph(whole, 1.7e9);
        peak = std::max(peak, heapPeak.load() - base);
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["nodes"] = static_cast<double>(whole.nodes.size());
    state.counters["links"] = static_cast<double>(whole.edges.size());
    state.counters["doc_MB"] = megabytes(static_cast<std::int64_t>(bytes));
    state.counters["peak_heap_MB"] = megabytes(peak);
}
BENCHMARK(BM_GraphJSONExport)->Unit(benchmark::kMillisecond)->Iterations(5);

// Read and export together, as the graph page asks for it.
static void BM_GraphReadAndJSONExport(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t base = resetPeak();
        std::string doc = [&] {
            const Subgraph whole = f.db->read([](Connection& c) { return GraphTx(c).subgraph(std::nullopt, true); });
            return GraphJSONExporter::exportGraph(whole, 1.7e9);
        }();
        peak = std::max(peak, heapPeak.load() - base);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["peak_heap_MB"] = megabytes(peak);
    state.counters["process_maxrss_MB"] = maxRSSMegabytes();
}
BENCHMARK(BM_GraphReadAndJSONExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The graph page's document as the app builds it: written while the rows are
// read, never holding the graph whole. Target: 1.5 s and 300 MB above idle.
static void BM_GraphStoredJSONExport(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t peak = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t base = resetPeak();
        std::string doc = f.db->read([](Connection& c) {
            GraphTx tx(c);
            return GraphJSONExporter::exportStored(tx, 1.7e9);
        });
        peak = std::max(peak, heapPeak.load() - base);
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_MB"] = megabytes(static_cast<std::int64_t>(bytes));
    state.counters["peak_heap_MB"] = megabytes(peak);
    state.counters["process_maxrss_MB"] = maxRSSMegabytes();
}
BENCHMARK(BM_GraphStoredJSONExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the graph page draws first: tasks, projects, themes and the links
// among them.
static void BM_GraphPageCoreJSON(benchmark::State& state) {
    auto& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string doc = f.db->read([](Connection& c) {
            GraphTx tx(c);
            return GraphJSONExporter::exportCore(tx, 1.7e9);
        });
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_KB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_GraphPageCoreJSON)->Unit(benchmark::kMillisecond);

// A node opened on the page: its 150 most visited links, for the resource
// touched by 10,000 sessions and for a task.
static void BM_GraphNeighbourhoodJSON(benchmark::State& state) {
    auto& f = fixture();
    const std::int64_t id = f.db->read([&](Connection& c) {
        return state.range(0) ? *c.scalarInt("SELECT id FROM nodes WHERE label = 'Resource' AND key = ?", kHotResource)
                              : *c.scalarInt("SELECT id FROM nodes WHERE label = 'Task' LIMIT 1 OFFSET 2500");
    });
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string doc = f.db->read([&](Connection& c) {
            GraphTx tx(c);
            return GraphJSONExporter::exportNeighbourhood(tx, id, 150, 1.7e9);
        });
        bytes = doc.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["doc_KB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_GraphNeighbourhoodJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The chat's project items over the year's tasks, each with its newest
// sessions and the resources its sessions touched, on a store SQLite has
// gathered no statistics of (as every store of the program).
static void BM_ProjectItemsOverTheYear(benchmark::State& state) {
    auto& f = fixture();
    std::size_t count = 0;
    for (auto _ : state) {
        auto items = ProjectStore(*f.db).items();
        count = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(count);
}
BENCHMARK(BM_ProjectItemsOverTheYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the tasks screen's reads ----

namespace {

std::int64_t busyTask() {
    static const std::int64_t id = bench_year::addBusyTask(*fixture().db);
    return id;
}

}  // namespace

// The task list of the whole year, as the app state builds it off the GUI thread.
static void BM_TaskListOfTheYear(benchmark::State& state) {
    auto& f = fixture();
    busyTask();
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = f.db->read([](Connection& c) {
            GraphTx tx(c);
            return TaskList::read(tx);
        });
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["tasks"] = static_cast<double>(count);
}
BENCHMARK(BM_TaskListOfTheYear)->Unit(benchmark::kMillisecond);

// What opening a task's detail reads: its sessions and its materials with the
// related tasks, for an ordinary task and for the task of 3,000 sessions.
static void BM_TaskDetailReads(benchmark::State& state) {
    auto& f = fixture();
    const std::int64_t task = state.range(0) ? busyTask()
                                             : f.db->read([](Connection& c) {
                                                   return *c.scalarInt("SELECT id FROM nodes WHERE label = 'Task' LIMIT 1 OFFSET 2500");
                                               });
    std::size_t sessions = 0, related = 0;
    for (auto _ : state) {
        f.db->read([&](Connection& c) {
            GraphTx tx(c);
            const auto list = TaskList::sessions(tx, task);
            const auto materials = TaskMaterials::read(tx, task);
            sessions = list.size();
            related = materials.related.size();
        });
    }
    state.counters["sessions"] = static_cast<double>(sessions);
    state.counters["related"] = static_cast<double>(related);
}
BENCHMARK(BM_TaskDetailReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The resume plan of the busy task (its five latest sessions).
static void BM_ResumePlanOfBusyTask(benchmark::State& state) {
    auto& f = fixture();
    const std::int64_t task = busyTask();
    std::size_t items = 0;
    for (auto _ : state) {
        const auto plan = f.db->read([&](Connection& c) {
            GraphTx tx(c);
            return ResumePlanner::plan(*tx.node(task), tx, "/home/me", [](const std::string&) { return true; });
        });
        items = plan.items.size();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ResumePlanOfBusyTask)->Unit(benchmark::kMillisecond);
