#pragma once
// An app state over a database of the year's graph, with settings of its
// own in a folder removed afterwards. Shared by the benchmarks of screens.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "support/EmptyVault.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace bench_year {

struct App {
    std::filesystem::path folder;
    std::unique_ptr<tessaloom::UserDefaults> defaults;
    std::unique_ptr<tessaloom::AppState> state;

    App(const std::string& databasePath, const std::string& name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<tessaloom::UserDefaults>(folder / "defaults.json");
        tessaloom::AppStateOptions options;
        options.databasePath = databasePath;
        options.defaults = defaults.get();
        options.vault = std::make_shared<tessaloom::testing::EmptyVault>();
        state = std::make_unique<tessaloom::AppState>(options);
        state->tasks().refreshTasksNow();
    }
    ~App() {
        state.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace bench_year
