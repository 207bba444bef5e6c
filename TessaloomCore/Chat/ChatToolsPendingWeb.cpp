// Web and GitHub reads that are not built yet. Each answers with a plain
// refusal the model can pass on; this file goes when they are built.
#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"

namespace tessaloom {
namespace {
[[noreturn]] void notReady() { throw ChatToolError::unavailable("이 도구는 아직 준비되지 않았습니다."); }
}  // namespace

std::string ChatTools::webURL(const std::string&) { notReady(); }
ChatToolOutput ChatTools::openAISearch(const std::string&) const { notReady(); }
ChatToolOutput ChatTools::webRead(const std::string&) const { notReady(); }
ChatToolOutput ChatTools::github(const std::string&, const std::string&, const std::string&) const { notReady(); }
ChatToolOutput ChatTools::githubSearch(const std::string&) const { notReady(); }
ChatToolOutput ChatTools::githubList(const std::string&, const std::string&) const { notReady(); }

}  // namespace tessaloom
