#include "TessaloomCore/Storage/BundledResources.hpp"

#include <string>
#include <system_error>

namespace tessaloom::BundledResources {

namespace fs = std::filesystem;

std::optional<fs::path> installedFolder(const fs::path& executable) {
    const fs::path bin = executable.parent_path();
    if (bin.filename() != "bin") return std::nullopt;
    fs::path folder = bin.parent_path() / "share" / "ombrik";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

std::optional<fs::path> url(std::string_view name,
                            std::optional<std::string_view> extension,
                            std::optional<std::string_view> subdirectory,
                            const fs::path& executable,
                            const std::function<fs::path()>& module) {
    fs::path root;
    if (auto installed = installedFolder(executable))
        root = *installed;
    else if (module)
        root = module();
    if (root.empty()) return std::nullopt;

    std::string file(name);
    if (extension && !extension->empty()) {
        file += '.';
        file += *extension;
    }
    fs::path candidate = root;
    if (subdirectory && !subdirectory->empty()) candidate /= fs::path(std::string(*subdirectory));
    candidate /= file;

    std::error_code ec;
    if (!fs::exists(candidate, ec)) return std::nullopt;
    return candidate;
}

std::optional<fs::path> url(std::string_view name,
                            std::optional<std::string_view> extension,
                            std::optional<std::string_view> subdirectory) {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return url(name, extension, subdirectory, executable, [] { return fs::path(TESSALOOM_RESOURCES_DIR); });
}

}  // namespace tessaloom::BundledResources
