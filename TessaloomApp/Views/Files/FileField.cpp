#include "TessaloomApp/Views/Files/FileField.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"

namespace tessaloom {

FileFieldMap fileFields(const std::map<std::int64_t, std::string>& taskFields, const std::vector<TaskSummary>& tasks) {
    // The first of a repeated name wins.
    std::map<QString, QColor> colors;
    for (const auto& stat : TaskText::fieldStats(tasks)) colors.try_emplace(stat.name, stat.color);
    FileFieldMap out;
    for (const auto& [id, field] : taskFields) {
        const QString name = QString::fromStdString(field);
        const auto color = colors.find(name);
        out.emplace(id, FileField{name, color == colors.end() ? Brand::sub : color->second});
    }
    return out;
}

}  // namespace tessaloom
