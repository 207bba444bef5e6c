#include "TessaloomCore/Chat/FileTextExtractor.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <expat.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <zip.h>

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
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
// All members read from one archive together: many small members can share
// one compressed stream, so the cap of one member alone bounds nothing.
constexpr std::size_t kArchiveByteCap = 64'000'000;
constexpr std::size_t kOfficeStop = 1'999'999;
// Office text is counted run by run, which can count a character split over
// two runs twice: the slack keeps the cut of the final text exact.
constexpr std::size_t kCharacterSlack = 4096;
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr std::uint64_t kReaderMemory = 1ull << 30;
constexpr const char* kPrlimit = "/usr/bin/prlimit";

constexpr const char* kUnreadable = "문서 내용을 추출하지 못했습니다.";
constexpr const char* kTooLarge = "문서의 압축 해제 내용이 너무 큽니다.";

// What one extraction may spend: time, and the bytes it inflates from an
// archive. Cancellation is checked wherever the time is.
class Budget {
public:
    explicit Budget(std::stop_token stop) : stop_(std::move(stop)) {}

    void check() const {
        throwIfCancelled(stop_);
        if (std::chrono::steady_clock::now() > deadline_) throw ChatToolError::unavailable(kUnreadable);
    }
    void inflated(std::size_t bytes) {
        inflated_ += bytes;
        if (inflated_ > kArchiveByteCap) throw ChatToolError::unavailable(kTooLarge);
    }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    const std::stop_token& stop() const { return stop_; }

private:
    std::stop_token stop_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kTimeLimit;
    std::size_t inflated_ = 0;
};

// Binary content that happens to be valid UTF-8 (a run of NUL bytes, mostly
// control characters) is no text to search.
bool looksBinary(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos) return true;
    std::size_t characters = 0, controls = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        UChar32 ch = 0;
        U8_NEXT(utf8.data(), i, utf8.size(), ch);
        ++characters;
        if (u_charType(ch) == U_CONTROL_CHAR && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f') ++controls;
    }
    return controls * 2 > characters;
}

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
    // Characters `text` may still take; none: no bound. Checked as runs are
    // appended, so that a cell that repeats a long shared string cannot grow
    // the text past the cap before the member ends.
    std::size_t* room = nullptr;
    XML_Parser parser = nullptr;

    void emit(std::string_view run) {
        if (!room) {
            text += run;
            return;
        }
        if (*room == 0) return;
        const auto n = run.size() == 1 ? 1 : Text::graphemeCount(run);
        if (n < *room) {
            text += run;
            *room -= n;
            return;
        }
        text += Text::prefix(run, *room);
        *room = 0;
        XML_StopParser(parser, XML_FALSE);
    }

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
            if (inString) stringValue += run;
            else emit(run);
            capturing = false;
        } else if (n == "si") {
            strings.push_back(stringValue);
            inString = false;
        } else if (n == "c" || n == "tab") {
            emit("\t");
        } else if (n == "p" || n == "row" || n == "br") {
            emit("\n");
        }
    }

    // `room`, when given, bounds the characters of `text` and is spent by
    // them; a part cut short by it still counts as parsed.
    static std::optional<XMLText> parse(std::string_view xml, const std::vector<std::string>& shared,
                                        std::size_t* room = nullptr) {
        XMLText state;
        state.shared = &shared;
        state.room = room;
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate("UTF-8"), XML_ParserFree);
        if (!parser) return std::nullopt;
        state.parser = parser.get();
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
        if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK &&
            XML_GetErrorCode(parser.get()) != XML_ERROR_ABORTED)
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

    // The member's bytes; refused once they pass the cap of a member or of
    // the whole archive, whatever size the archive claims, so a crafted
    // member cannot fill memory or keep the reader inflating.
    std::string member(const std::string& name, Budget& budget) const {
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive_, name.c_str(), 0), zip_fclose);
        if (!file) throw ChatToolError::unavailable(kUnreadable);
        std::string out;
        char buffer[65536];
        for (;;) {
            budget.check();
            const auto n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) throw ChatToolError::unavailable(kUnreadable);
            if (n == 0) break;
            if (out.size() + static_cast<std::size_t>(n) > kMemberByteCap) throw ChatToolError::unavailable(kTooLarge);
            budget.inflated(static_cast<std::size_t>(n));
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

// What a reader calls a part of an Office file, for the line that opens it:
// the body of a Word document needs none, so its text starts with its first
// paragraph; the archive's member names mean nothing to a reader.
std::string partLabel(const std::string& member) {
    if (member == "word/document.xml") return {};
    if (member == "word/footnotes.xml") return "각주";
    if (member == "word/endnotes.xml") return "미주";
    const auto name = fs::path(member).stem().string();
    const auto digits = name.find_first_of("0123456789");
    const auto number = digits == std::string::npos ? std::string() : " " + name.substr(digits);
    if (member.starts_with("ppt/")) return "슬라이드" + number;
    return "시트" + number;
}

std::string office(const fs::path& file, const std::string& ext, Budget& budget) {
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
        if (auto parsed = XMLText::parse(archive.member("xl/sharedStrings.xml", budget), {}))
            shared = std::move(parsed->strings);
    }
    sortNaturally(selected);
    std::vector<std::string> parts;
    // Enough for the cap and the one character past it that tells the
    // reader the text was cut.
    const std::size_t allowance = kTextCap + 1 + kCharacterSlack;
    std::size_t room = allowance;
    for (const auto& member : selected) {
        if (allowance - room > kOfficeStop || room == 0) break;
        const auto bytes = archive.member(member, budget);
        const auto parsed = XMLText::parse(bytes, shared, &room);
        if (!parsed) continue;
        const auto label = partLabel(member);
        const auto header = label.empty() ? std::string() : "[" + label + "]\n";
        room -= std::min(room, Text::graphemeCount(header) + (parts.empty() ? 0 : 2));
        parts.push_back(header + parsed->text);
    }
    return Text::joined(parts, "\n\n");
}

std::optional<std::string> pdf(const fs::path& file, bool& imageOnly, const Budget& budget) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) return std::nullopt;
    std::vector<std::string> entries;
    bool letters = false;
    std::size_t characters = 0;
    for (int i = 0; i < document->pages(); ++i) {
        budget.check();
        // Past the cap the rest is cut anyway; a page of letters was seen,
        // so the note is decided. (Pages are counted one by one: a page that
        // ends in CR and the line feed that joins it make one character.)
        if (letters && characters > kTextCap + entries.size()) break;
        std::string text;
        if (std::unique_ptr<poppler::page> page(document->create_page(i)); page) {
            const auto bytes = page->text().to_utf8();
            text = Text::sanitizedUTF8(std::string_view(bytes.data(), bytes.size()));
            // Poppler ends every page with a line break and a form feed.
            while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
        }
        letters = letters || hasLetter(text);
        entries.push_back("[" + std::to_string(i + 1) + "쪽]\n" + text);
        characters += Text::graphemeCount(entries.back()) + 1;
    }
    imageOnly = !letters;
    return Text::joined(entries, "\n");
}

// A document reader of the system run as a child with fixed arguments, the
// extraction's time limit and a bound on its memory (set by util-linux's
// prlimit, which then becomes the reader); its standard output is the text.
std::string runReader(const fs::path& program, const std::vector<std::string>& arguments, const Budget& budget) {
    std::vector<std::string> limited = {"--as=" + std::to_string(kReaderMemory), "--", program.string()};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    ChildProcess child({kPrlimit, std::move(limited), {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, std::nullopt, false});
    const auto deadline = budget.deadline();
    std::string out;
    for (;;) {
        auto line = child.readLine(deadline, budget.stop());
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
std::string rtf(const fs::path& file, const Budget& budget) {
    auto out = runReader("/usr/bin/unrtf", {"--text", "--nopict", fs::absolute(file).string()}, budget);
    // unrtf opens its text with a block of "###" comment lines and a rule.
    const auto rule = out.find("-----------------\n");
    if (out.starts_with("###") && rule != std::string::npos) out.erase(0, rule + 18);
    return Text::trimmed(out);
}

std::string wordDocument(const fs::path& file, const Budget& budget) {
    return Text::trimmed(runReader("/usr/bin/catdoc", {"-d", "utf-8", "-w", fs::absolute(file).string()}, budget));
}

}  // namespace

namespace {

std::string extracted(const fs::path& file, const std::string& ext, const Readers& readers, Budget& budget,
                      bool& imageOnlyPDF) {
    if (ext == "pdf") {
        if (auto text = pdf(file, imageOnlyPDF, budget)) return std::move(*text);
    }
    if (ext == "docx" || ext == "pptx" || ext == "xlsx") return office(file, ext, budget);
    if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tiff" || ext == "heic" || ext == "webp" ||
        ext == "gif") {
        if (!readers.recognizeText) throw ChatToolError::unavailable(kUnreadable);
        auto text = readers.recognizeText(file, budget.stop());
        budget.check();  // a stopped reading gave only part of the text
        return text;
    }
    if (ext == "rtf") return rtf(file, budget);
    if (ext == "doc") return wordDocument(file, budget);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return in.bad() || !Text::isValidUTF8(bytes) ? std::string() : std::move(bytes);
}

}  // namespace

std::pair<std::string, std::string> read(const fs::path& file, const Readers& readers, std::stop_token stop) {
    auto ext = Text::asciiLowercased(file.extension().string());
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);

    Budget budget(std::move(stop));
    bool imageOnlyPDF = false;
    std::string text;
    try {
        text = extracted(file, ext, readers, budget, imageOnlyPDF);
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        // Out of memory, a library's own failure: the note the user reads is
        // Korean like every other.
        throw ChatToolError::unavailable(kUnreadable);
    }
    if (imageOnlyPDF)
        return {"", "이미지로 된 PDF입니다. 원본은 보관되지만 본문 검색에는 텍스트가 있는 PDF가 필요합니다."};
    if (text.empty() || looksBinary(text))
        return {"", "원본을 보관했습니다. 이 파일에서 검색 가능한 텍스트를 추출하지 못했습니다."};
    auto cut = Text::prefix(text, kTextCap);
    if (cut.size() < text.size()) return {std::move(cut), "검색용 텍스트는 처음 200만 자까지 보관합니다."};
    return {std::move(cut), ""};
}

}  // namespace tessaloom::FileTextExtractor
