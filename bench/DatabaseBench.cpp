#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

using namespace tessaloom;

// Every test and preview pays for this: a new in-memory database with all
// schema steps applied.
static void BM_InMemoryDatabaseCreation(benchmark::State& state) {
    for (auto _ : state) {
        auto db = TLDatabase::inMemory();
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_InMemoryDatabaseCreation)->Unit(benchmark::kMillisecond);
