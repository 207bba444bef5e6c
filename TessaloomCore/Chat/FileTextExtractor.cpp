#include "TessaloomCore/Chat/FileTextExtractor.hpp"

#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <expat.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <zip.h>

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace tessaloom::FileTextExtractor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextCap = 2'000'000;
constexpr std::size_t kMemberByteCap = 8'000'000;
constexpr std::size_t kOfficeStop = 1'999'999;
constexpr auto kReaderTimeLimit = std::chrono::seconds(30);

constexpr const char* kUnreadable = "문서 내용을 추출하지 못했습니다.";
constexpr const char* kTooLarge = "문서의 압축 해제 내용이 너무 큽니다.";

bool hasLetter(std::string_view utf8) {
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    for (int32_t i = 0; i < u.length();) {
        const UChar32 ch = u.char32At(i);
        if (u_isalpha(ch)) return true;
        i += U16_LENGTH(ch);
    }
    return false;
}

// The text runs of one Office XML part: body text, the shared-string table
// of a workbook, and cell values with shared strings resolved.
struct XMLText {
    std::string text;
    std::vector<std::string> strings;
    const std::vector<std::string>* shared = nullptr;
    bool capturing = false;
    std::string value;
    bool sharedCell = false;
    bool inString = false;
    std::string stringValue;

    static std::string_view local(const char* name) {
        std::string_view n(name);
        const auto colon = n.rfind(':');
        return colon == std::string_view::npos ? n : n.substr(colon + 1);
    }

    void start(const char* name, const char** attributes) {
        const auto n = local(name);
        if (n == "c") {
            sharedCell = false;
            for (int i = 0; attributes[i]; i += 2)
                if (local(attributes[i]) == "t" && std::string_view(attributes[i + 1]) == "s") sharedCell = true;
        } else if (n == "si") {
            inString = true;
            stringValue.clear();
        } else if (n == "t" || n == "v") {
            capturing = true;
            value.clear();
        }
    }

    void end(const char* name) {
        const auto n = local(name);
        if (n == "t" || n == "v") {
            std::string run = value;
            if (n == "v" && sharedCell) {
                std::string_view digits(value);
                if (digits.starts_with('+')) digits.remove_prefix(1);
                long long index = -1;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
                if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size() && index >= 0 &&
                    static_cast<std::size_t>(index) < shared->size())
                    run = (*shared)[static_cast<std::size_t>(index)];
            }
            (inString ? stringValue : text) += run;
            capturing = false;
        } else if (n == "si") {
            strings.push_back(stringValue);
            inString = false;
        } else if (n == "c" || n == "tab") {
            text += '\t';
        } else if (n == "p" || n == "row" || n == "br") {
            text += '\n';
        }
    }

    static std::optional<XMLText> parse(std::string_view xml, const std::vector<std::string>& shared) {
        XMLText state;
        state.shared = &shared;
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate("UTF-8"), XML_ParserFree);
        if (!parser) return std::nullopt;
        XML_SetUserData(parser.get(), &state);
        XML_SetElementHandler(
            parser.get(),
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                static_cast<XMLText*>(data)->start(name, attributes);
            },
            [](void* data, const XML_Char* name) { static_cast<XMLText*>(data)->end(name); });
        XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* s, int len) {
            auto* self = static_cast<XMLText*>(data);
            if (self->capturing) self->value.append(s, static_cast<std::size_t>(len));
        });
        if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK)
            return std::nullopt;
        return state;
    }
};

class ZipArchive {
public:
    explicit ZipArchive(const fs::path& file) {
        int error = 0;
        archive_ = zip_open(file.c_str(), ZIP_RDONLY, &error);
        if (!archive_) throw ChatToolError::unavailable(kUnreadable);
    }
    ~ZipArchive() { zip_discard(archive_); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const auto count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
        return out;
    }

    // The member's bytes; refused once they pass the cap, whatever size the
    // archive claims, so a crafted member cannot fill memory.
    std::string member(const std::string& name) const {
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive_, name.c_str(), 0), zip_fclose);
        if (!file) throw ChatToolError::unavailable(kUnreadable);
        std::string out;
        char buffer[65536];
        for (;;) {
            const auto n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) throw ChatToolError::unavailable(kUnreadable);
            if (n == 0) break;
            if (out.size() + static_cast<std::size_t>(n) > kMemberByteCap) throw ChatToolError::unavailable(kTooLarge);
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return Text::sanitizedUTF8(out);
    }

private:
    zip_t* archive_ = nullptr;
};

// Names in the order a file browser shows them: "slide2" before "slide10".
void sortNaturally(std::vector<std::string>& names) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        std::sort(names.begin(), names.end());
        return;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
}

std::string office(const fs::path& file, const std::string& ext) {
    ZipArchive archive(file);
    const auto names = archive.names();
    std::vector<std::string> selected;
    for (const auto& name : names) {
        bool take;
        if (ext == "docx") take = name == "word/document.xml" || name == "word/footnotes.xml" || name == "word/endnotes.xml";
        else if (ext == "pptx") take = name.starts_with("ppt/slides/slide") && name.ends_with(".xml");
        else take = name.starts_with("xl/worksheets/sheet") && name.ends_with(".xml");
        if (take) selected.push_back(name);
    }
    std::vector<std::string> shared;
    if (ext == "xlsx" && std::find(names.begin(), names.end(), "xl/sharedStrings.xml") != names.end()) {
        if (auto parsed = XMLText::parse(archive.member("xl/sharedStrings.xml"), {})) shared = std::move(parsed->strings);
    }
    sortNaturally(selected);
    std::vector<std::string> parts;
    std::size_t total = 0;
    for (const auto& member : selected) {
        if (total > kOfficeStop) break;
        const auto parsed = XMLText::parse(archive.member(member), shared);
        if (!parsed) continue;
        parts.push_back("[" + member + "]\n" + parsed->text);
        total += Text::graphemeCount(parts.back());
    }
    return Text::joined(parts, "\n\n");
}

std::optional<std::string> pdf(const fs::path& file, bool& imageOnly) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) return std::nullopt;
    std::vector<std::string> entries;
    bool letters = false;
    for (int i = 0; i < document->pages(); ++i) {
        std::string text;
        if (std::unique_ptr<poppler::page> page(document->create_page(i)); page) {
            const auto bytes = page->text().to_utf8();
            text = Text::sanitizedUTF8(std::string_view(bytes.data(), bytes.size()));
            // Poppler ends every page with a line break and a form feed.
            while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
        }
        letters = letters || hasLetter(text);
        entries.push_back("[" + std::to_string(i + 1) + "쪽]\n" + text);
    }
    imageOnly = !letters;
    return Text::joined(entries, "\n");
}

// A document reader of the system run as a child with fixed arguments and a
// time limit; its standard output is the text.
std::string runReader(const fs::path& program, std::vector<std::string> arguments) {
    ChildProcess child({program, std::move(arguments), {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, std::nullopt, false});
    const auto deadline = std::chrono::steady_clock::now() + kReaderTimeLimit;
    std::string out;
    for (;;) {
        auto line = child.readLine(deadline);
        if (!line) break;
        out += *line + "\n";
        if (out.size() > kMemberByteCap) {
            child.terminate();
            child.wait(deadline);
            throw ChatToolError::unavailable(kTooLarge);
        }
    }
    if (child.wait(deadline) != 0) throw ChatToolError::unavailable(kUnreadable);
    return Text::sanitizedUTF8(out);
}

// Readers get an absolute path, so that no file name can pass for an option.
std::string rtf(const fs::path& file) {
    auto out = runReader("/usr/bin/unrtf", {"--text", "--nopict", fs::absolute(file).string()});
    // unrtf opens its text with a block of "###" comment lines and a rule.
    const auto rule = out.find("-----------------\n");
    if (out.starts_with("###") && rule != std::string::npos) out.erase(0, rule + 18);
    return Text::trimmed(out);
}

std::string wordDocument(const fs::path& file) {
    return Text::trimmed(runReader("/usr/bin/catdoc", {"-d", "utf-8", "-w", fs::absolute(file).string()}));
}

}  // namespace

std::pair<std::string, std::string> read(const fs::path& file, const Readers& readers) {
    auto ext = Text::asciiLowercased(file.extension().string());
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);

    std::optional<std::string> text;
    if (ext == "pdf") {
        bool imageOnly = false;
        text = pdf(file, imageOnly);
        if (text && imageOnly)
            return {"", "이미지로 된 PDF입니다. 원본은 보관되지만 본문 검색에는 텍스트가 있는 PDF가 필요합니다."};
    }
    if (!text) {
        if (ext == "docx" || ext == "pptx" || ext == "xlsx") {
            text = office(file, ext);
        } else if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tiff" || ext == "heic" || ext == "webp" ||
                   ext == "gif") {
            if (!readers.recognizeText) throw ChatToolError::unavailable(kUnreadable);
            text = readers.recognizeText(file);
        } else if (ext == "rtf") {
            text = rtf(file);
        } else if (ext == "doc") {
            text = wordDocument(file);
        } else {
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            text = in.bad() || !Text::isValidUTF8(bytes) ? std::string() : std::move(bytes);
        }
    }
    if (text->empty()) return {"", "원본을 보관했습니다. 이 파일에서 검색 가능한 텍스트를 추출하지 못했습니다."};
    auto cut = Text::prefix(*text, kTextCap);
    if (cut.size() < text->size()) return {std::move(cut), "검색용 텍스트는 처음 200만 자까지 보관합니다."};
    return {std::move(cut), ""};
}

}  // namespace tessaloom::FileTextExtractor
