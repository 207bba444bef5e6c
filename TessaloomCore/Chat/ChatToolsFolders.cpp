// Reading the folders and files a conversation is connected to.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/Chat/UncheckedFileRefusal.hpp"
#include "TessaloomCore/Platform/CredentialFiles.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <poppler-document.h>
#include <poppler-page.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <set>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaloom {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kScannedEntries = 5000;
constexpr std::size_t kListedPaths = 100;
constexpr std::uintmax_t kMaxFileBytes = 10'000'000;
constexpr std::uintmax_t kMaxTextBytes = 1'000'000;
constexpr std::int64_t kTextLines = 250;
constexpr int kPDFPages = 5;
constexpr std::size_t kExcerptCharacters = 20000;
constexpr int kMaxLinkHops = 40;

const char* const kSkippedFolders[] = {"node_modules", "build", "dist", "vendor", "DerivedData"};
// Documents read through the library's extractor.
const std::string_view kDocumentExtensions[] = {".docx", ".pptx", ".xlsx", ".rtf", ".doc"};

ChatToolError refused() {
    return ChatToolError::unavailable("연결한 자료 범위를 벗어나거나 인증 정보가 포함된 경로입니다.");
}

// What the credential places said of a file with several names: a second
// name of a file in them, or perhaps one, behind a folder that could not be
// read.
ChatToolError secondNameRefusal(const CredentialFiles::Answer& answer) {
    if (answer.is == CredentialFiles::Answer::Is::yes) return refused();
    return uncheckedFileRefusal(answer.unreadable, RefusedUse::readInChat);
}

[[noreturn]] void throwSystem(int err, const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// The absolute path without ".", ".." or a trailing slash; relative text
// counts from the working folder.
fs::path lexical(const std::string& text) {
    fs::path path(text);
    if (path.is_relative()) path = fs::current_path() / path;
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Every symbolic link resolved, component by component, so a link in a
// parent folder counts even when the last component does not exist (yet).
fs::path resolved(const fs::path& path) {
    std::deque<std::string> rest;
    for (const auto& part : path.relative_path()) rest.push_back(part.string());
    fs::path out = "/";
    int hops = 0;
    while (!rest.empty()) {
        const auto part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            out = out.parent_path();
            continue;
        }
        const auto next = out / part;
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(next, ec))) {
            out = next;
            continue;
        }
        if (++hops > kMaxLinkHops) throw refused();
        const auto target = fs::read_symlink(next, ec);
        if (ec) {
            out = next;
            continue;
        }
        std::vector<std::string> parts;
        for (const auto& p : target.relative_path()) parts.push_back(p.string());
        rest.insert(rest.begin(), parts.begin(), parts.end());
        if (target.is_absolute()) out = "/";
    }
    return out;
}

bool within(const fs::path& path, const fs::path& folder) {
    const auto& p = path.native();
    const auto& f = folder.native();
    if (f == "/") return true;
    return p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/');
}

// A path the guard admitted, with the connected folder it lies in: reads
// open it beneath that folder, so a link swapped in meanwhile cannot lead out.
struct Admitted {
    fs::path path;
    fs::path root;
    std::vector<fs::path> own;  // the app's own folders, whose second names are refused too
};

// The connected paths and the app's own folders, resolved once for a call.
class Guard {
public:
    Guard(const ChatScope& scope, const TLDatabase& db) {
        for (const auto& path : scope.paths) {
            if (path.find('\0') != std::string::npos) continue;
            try {
                const auto base = resolved(lexical(path));
                std::error_code ec;
                connected_.push_back({base, fs::is_directory(base, ec)});
            } catch (const ChatToolError&) {
                // A connected path caught in a loop of links admits nothing.
            }
        }
        const auto own = [&](const fs::path& folder) {
            if (!folder.empty() && folder.is_absolute()) own_.push_back(resolved(folder.lexically_normal()));
        };
        own(db.path() ? fs::path(*db.path()).parent_path() : db.libraryDirectory());
        own(TLDatabase::defaultDirectory());
        own(UserDefaults::defaultFile().parent_path());
    }

    Admitted admit(const std::string& text) const {
        // A NUL would end the path early at the system call.
        if (text.find('\0') != std::string::npos) throw refused();
        const auto plain = lexical(text);
        const auto real = resolved(plain);
        std::optional<fs::path> root;
        for (const auto& [base, folder] : connected_) {
            if (real == base) {
                root = folder ? base : base.parent_path();
                break;
            }
            if (folder && within(real, base)) {
                root = base;
                break;
            }
        }
        if (LibraryStore::isCredentialPath(plain) || LibraryStore::isCredentialPath(real)) throw refused();
        // The app's own database, library and recordings are not material for the chat.
        for (const auto& own : own_)
            if (within(real, own) || within(plain, own)) throw refused();
        if (!root) throw refused();
        return {real, *root, own_};
    }

private:
    std::vector<std::pair<fs::path, bool>> connected_;
    std::vector<fs::path> own_;
};

// Opens a regular file without following a link at its end, without
// blocking on a FIFO or device, and only beneath `root`.
class BeneathFile {
public:
    BeneathFile(const Admitted& admitted) {
        const int dir = ::open(admitted.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) throwSystem(errno, "cannot open the connected folder", admitted.root);
        auto relative = admitted.path.lexically_relative(admitted.root);
        if (relative.empty()) relative = ".";
        open_how how{};
        how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        fd_ = static_cast<int>(::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
        const int err = errno;
        ::close(dir);
        if (fd_ < 0) {
            if (err == EXDEV || err == ELOOP) throw refused();
            throwSystem(err, "cannot open the file", admitted.path);
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throwSystem(errno, "cannot read the file", admitted.path);
        regular_ = S_ISREG(info.st_mode);
        size_ = static_cast<std::uintmax_t>(info.st_size);
        if (regular_ && info.st_nlink > 1)
            if (const auto answer = CredentialFiles::isSecondName(info, Paths::home(), admitted.own)) {
                ::close(fd_);
                fd_ = -1;
                throw secondNameRefusal(answer);
            }
    }
    ~BeneathFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    BeneathFile(const BeneathFile&) = delete;
    BeneathFile& operator=(const BeneathFile&) = delete;

    bool regular() const { return regular_; }
    std::uintmax_t size() const { return size_; }

    // At most `limit` + 1 bytes, so a file that grew past its checked size shows.
    std::string read(std::uintmax_t limit, const fs::path& path) const {
        std::string data;
        char chunk[65536];
        while (data.size() <= limit) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwSystem(errno, "cannot read the file", path);
            if (n == 0) break;
            data.append(chunk, static_cast<std::size_t>(n));
        }
        return data;
    }

private:
    int fd_ = -1;
    bool regular_ = false;
    std::uintmax_t size_ = 0;
};

std::string textPage(const std::string& data, std::int64_t start) {
    std::string out;
    std::int64_t number = 1;
    std::size_t begin = 0;
    while (number - start < kTextLines) {  // never start + 250: start may be the largest integer
        const auto end = data.find('\n', begin);
        const auto line = std::string_view(data).substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (number >= start) {
            if (!out.empty()) out += '\n';
            out += std::to_string(number) + ": ";
            out += line;
        }
        if (end == std::string::npos) break;
        begin = end + 1;
        ++number;
    }
    return out;
}

std::string pdfPages(const std::string& data, std::int64_t start) {
    const auto failed = [] { return ChatToolError::unavailable("PDF를 읽을 수 없거나 페이지 범위를 벗어났습니다."); };
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!document) throw failed();
    // No page of a password-protected PDF can be read, not even their count:
    // its first page says so once, and a page after it is past what there is
    // to read, so that a model paging on stops there.
    if (document->is_locked()) {
        if (start > 1) throw failed();
        return "암호로 보호된 PDF라 텍스트를 추출하지 못했습니다.";
    }
    if (document->pages() < start) throw failed();
    std::vector<std::string> pages;
    const auto last = std::min<std::int64_t>(document->pages(), start + kPDFPages - 1);
    for (auto number = start; number <= last; ++number) {
        std::string text;
        if (std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(number - 1))); page) {
            const auto bytes = page->text().to_utf8();
            text = Text::sanitizedUTF8(std::string_view(bytes.data(), bytes.size()));
            // Poppler ends every page with a line break and a form feed.
            while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
        }
        pages.push_back("[" + std::to_string(number) + "쪽]\n" + (text.empty() ? "추출 가능한 텍스트 없음" : text));
    }
    return Text::joined(pages, "\n");
}

// The text of an office document, read by the library's own extractor from
// a private copy: the extractor opens files by name, and the connected one
// may have been swapped for a link since it was checked.
std::string documentText(const std::string& data, const std::string& extension) {
    std::string pattern = (fs::temp_directory_path() / "ombrik-read-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throwSystem(errno, "cannot create a private folder", pattern);
    const fs::path folder = pattern;
    const fs::path copy = folder / ("document" + extension);
    std::pair<std::string, std::string> extracted;
    try {
        {
            std::ofstream out(copy, std::ios::binary);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            if (!out.flush()) throwSystem(EIO, "cannot copy the file", copy);
        }
        extracted = FileTextExtractor::read(copy);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (extracted.first.empty()) throw ChatToolError::unavailable("문서 내용을 추출하지 못했습니다.");
    if (LibraryStore::holdsPrivateKey(extracted.first)) throw refused();
    return std::move(extracted.first);
}

}  // namespace

fs::path ChatTools::allowedURL(const std::string& path) const { return Guard(scope_, db_).admit(path).path; }

std::string ChatTools::listFiles(const std::string& path, const std::string& query) const {
    if (path.empty()) return Text::joined(scope_.paths, "\n");
    const Guard guard(scope_, db_);
    const auto root = guard.admit(path).path;
    const auto status = fs::status(root);
    if (!fs::exists(status)) throwSystem(ENOENT, "no such file", root);
    if (!fs::is_directory(status)) return root.string();

    const auto needle = Text::caseFold(query);
    std::vector<std::string> listed;
    std::size_t scanned = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) throwSystem(EACCES, "cannot list the folder", root);
    for (; it != fs::recursive_directory_iterator() && listed.size() < kListedPaths; it.increment(ec)) {
        if (ec) throwSystem(ec.value(), "cannot list the folder", root);
        const auto& entry = *it;
        const auto name = entry.path().filename().string();
        if (name.starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (++scanned > kScannedEntries) break;
        if (std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) != std::end(kSkippedFolders)) {
            it.disable_recursion_pending();
            continue;
        }
        try {
            guard.admit(entry.path().string());
        } catch (const ChatToolError&) {
            it.disable_recursion_pending();
            continue;
        }
        // A link to a folder is neither listed nor entered: the walk stays
        // free of cycles, and the folder it names is listed where it lies.
        if (entry.is_directory()) continue;
        const auto& text = entry.path().native();
        if (needle.empty() || Text::caseFold(text).find(needle) != std::string::npos) listed.push_back(text);
    }
    return Text::joined(listed, "\n") + "\n(최대 5,000개 항목 탐색 / 100개 반환. 없으면 검색 폴더를 좁히세요.)";
}

ChatSource ChatTools::readFile(const std::string& path, std::int64_t start) const {
    const auto admitted = Guard(scope_, db_).admit(path);
    const BeneathFile file(admitted);
    if (!file.regular() || file.size() > kMaxFileBytes)
        throw ChatToolError::unavailable("10MB 이하의 일반 파일만 읽을 수 있습니다.");
    start = std::max<std::int64_t>(start, 1);
    const auto& url = admitted.path;
    const auto extension = Text::asciiLowercased(url.extension().string());
    std::string text;
    if (extension == ".pdf") {
        const auto data = file.read(kMaxFileBytes, url);
        if (data.size() > kMaxFileBytes) throw ChatToolError::unavailable("10MB 이하의 일반 파일만 읽을 수 있습니다.");
        text = pdfPages(data, start);
    } else if (std::find(std::begin(kDocumentExtensions), std::end(kDocumentExtensions), extension) !=
               std::end(kDocumentExtensions)) {
        const auto data = file.read(kMaxFileBytes, url);
        if (data.size() > kMaxFileBytes) throw ChatToolError::unavailable("10MB 이하의 일반 파일만 읽을 수 있습니다.");
        text = textPage(documentText(data, extension), start);
    } else {
        const auto tooLarge = [] { return ChatToolError::unavailable("텍스트 파일은 1MB 이하로 연결하세요."); };
        if (file.size() > kMaxTextBytes) throw tooLarge();
        const auto data = file.read(kMaxTextBytes, url);
        if (data.size() > kMaxTextBytes) throw tooLarge();
        if (!Text::isValidUTF8(data)) throwSystem(EILSEQ, "the file is not UTF-8 text", url);
        if (LibraryStore::holdsPrivateKey(data)) throw refused();
        text = textPage(data, start);
    }
    const auto number = std::to_string(start);
    return {"file:" + url.string() + ":" + number, url.filename().string() + " · " + number + "부터", url.string(),
            Text::prefix(text, kExcerptCharacters)};
}

}  // namespace tessaloom
