#include "TessaloomCore/Storage/FontRegistry.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <system_error>

namespace tessaloom::FontRegistry {

namespace fs = std::filesystem;

namespace {

std::string lowercasedExtension(const fs::path& p) {
    return Text::asciiLowercased(p.extension().string());
}

// Files this process has handed to fontconfig's application font set; adding a
// file twice would list its faces twice.
std::mutex registeredMutex;
std::set<std::string>& registeredFiles() {
    static std::set<std::string> files;
    return files;
}

bool registerFile(const fs::path& file) {
    std::lock_guard lock(registeredMutex);
    if (registeredFiles().contains(file.string())) return true;
    FcConfig* config = FcConfigGetCurrent();
    if (!config || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) return false;
    registeredFiles().insert(file.string());
    return true;
}

}  // namespace

std::vector<std::string> postScriptNames(const fs::path& file) {
    std::vector<std::string> names;
    int count = 1;
    for (int id = 0; id < count; ++id) {
        int faces = 0;
        FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), id, nullptr, &faces);
        if (id == 0) count = faces;
        if (!pattern) continue;
        FcChar8* name = nullptr;
        if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name)
            names.emplace_back(reinterpret_cast<const char*>(name));
        FcPatternDestroy(pattern);
    }
    return names;
}

std::vector<std::string> registerDirectory(const fs::path& directory) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = lowercasedExtension(it->path());
        if (ext == ".otf" || ext == ".ttf") files.push_back(it->path());
    }
    if (ec) return {};
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

    std::vector<std::string> names;
    for (const auto& file : files) {
        if (!registerFile(file)) continue;
        for (auto& name : postScriptNames(file)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tessaloom::FontRegistry
