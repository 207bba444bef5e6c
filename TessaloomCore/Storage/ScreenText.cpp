#include "TessaloomCore/Storage/ScreenText.hpp"

#include "TessaloomCore/Ontology/RuleClassifier.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom::ScreenText {

std::string trimmed(std::string_view text, std::string_view appBundle, std::string_view appName) {
    // Bytes never outnumber characters, so a short text skips the count.
    if (text.size() <= editorLimit || !RuleClassifier::isEditor(appBundle, appName)) return std::string(text);
    if (Text::graphemeCount(text) <= editorLimit) return std::string(text);
    return Text::prefix(text, editorLimit);
}

}  // namespace tessaloom::ScreenText
