#include "TessaloomApp/Views/Library/LibraryLook.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Regex.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QCollator>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <fstream>
#include <iterator>

namespace tessaloom {

namespace fs = std::filesystem;

namespace LibraryLook {

QColor color(const QString& kind) {
    if (kind == QLatin1String("recording")) return recording;
    if (kind == QLatin1String("upload")) return upload;
    if (kind == QLatin1String("generated")) return generated;
    return note;
}

QString kindLabel(const QString& kind) {
    if (kind == QLatin1String("recording")) return QStringLiteral("녹음");
    if (kind == QLatin1String("upload")) return QStringLiteral("업로드");
    if (kind == QLatin1String("generated")) return QStringLiteral("생성한 결과물");
    return QStringLiteral("저장한 답변");
}

QString format(const QString& ext) {
    struct Row {
        std::initializer_list<const char*> extensions;
        const char* label;
    };
    static const Row rows[] = {
        {{"pdf"}, "PDF"},
        {{"doc", "docx"}, "Word 문서"},
        {{"html", "htm"}, "HTML 문서"},
        {{"md", "markdown"}, "Markdown 문서"},
        {{"txt"}, "텍스트"},
        {{"ppt", "pptx"}, "PowerPoint"},
        {{"xls", "xlsx"}, "Excel"},
        {{"hwp", "hwpx"}, "한글 문서"},
        {{"png", "jpg", "jpeg", "gif", "heic"}, "이미지"},
    };
    for (const auto& row : rows)
        for (const char* e : row.extensions)
            if (ext == QLatin1String(e)) return QString::fromUtf8(row.label);
    if (ext.isEmpty()) return QStringLiteral("파일");
    return ext.toUpper();
}

QString extension(const std::string& filename) {
    const auto name = fs::path(filename).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return QString::fromStdString(name.substr(dot + 1));
}

std::pair<QString, QColor> recordingStatus(const Recording& r) {
    switch (r.status) {
    case Recording::Status::recording: return {QStringLiteral("녹음 중"), Brand::gray};
    case Recording::Status::transcribing: return {QStringLiteral("받아쓰는 중"), Brand::gray};
    case Recording::Status::ready:
        if (r.hasTranscript()) return {QStringLiteral("완료"), Brand::tabText};
        return {QStringLiteral("내용 없음"), Brand::gray};
    case Recording::Status::failed: return {QStringLiteral("실패"), failed};
    }
    return {};
}

QString date(double seconds, const char* pattern) {
    static const std::string zone = DateText::currentTimeZoneId();
    return QString::fromStdString(RecordingText::date(seconds, pattern, zone));
}

QString symbol(const std::string& filename) {
    const auto ext = extension(filename).toLower();
    struct Row {
        std::initializer_list<const char*> extensions;
        const char* symbol;
    };
    static const Row rows[] = {
        {{"png", "jpeg", "jpg", "heic", "gif", "svg", "webp"}, "photo"},
        {{"pdf"}, "doc.richtext"},
        {{"csv", "xls", "xlsx", "tsv"}, "tablecells"},
        {{"ppt", "pptx", "key"}, "rectangle.on.rectangle"},
        {{"mp4", "mov", "webm"}, "film"},
        {{"m4a", "mp3", "wav"}, "waveform"},
        {{"html", "htm", "json"}, "chevron.left.forwardslash.chevron.right"},
        {{"zip", "tar", "gz"}, "archivebox"},
    };
    for (const auto& row : rows)
        for (const char* e : row.extensions)
            if (ext == QLatin1String(e)) return QString::fromLatin1(row.symbol);
    return QStringLiteral("doc.text");
}

QFont face(const char* name, qreal size) { return BrandFonts::face(QString::fromLatin1(name), size); }

QLabel* label(const QString& text, const char* font, qreal size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(face(font, size));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

}  // namespace LibraryLook

QString LibraryRemoval::text() const {
    return failure ? QStringLiteral("삭제하지 못했습니다. ") + *failure : QStringLiteral("삭제하는 중…");
}

QString LibraryEntry::id() const {
    if (const auto* i = item()) return QStringLiteral("item:") + QString::fromStdString(i->id);
    return QStringLiteral("recording:") + QString::number(recording()->id.value_or(0));
}

QString LibraryEntry::title() const {
    if (const auto* i = item()) return shownName(i->title);
    return shownName(recording()->displayTitle());
}

QString LibraryEntry::kind() const {
    if (const auto* i = item()) return QString::fromStdString(i->kind);
    return QStringLiteral("recording");
}

double LibraryEntry::date() const {
    if (const auto* i = item()) return i->createdAt;
    return recording()->startedAt;
}

QString label(LibrarySort sort) {
    switch (sort) {
    case LibrarySort::title: return QStringLiteral("제목");
    case LibrarySort::kind: return QStringLiteral("종류");
    case LibrarySort::modified: return QStringLiteral("수정일");
    }
    return {};
}

void sortEntries(std::vector<LibraryEntry>& entries, LibrarySort sort,
                 const std::function<double(const LibraryEntry&)>& modified) {
    struct Keyed {
        LibraryEntry entry;
        double time;
        QString id;
        QString key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) {
        const double time = modified(e);
        QString key = sort == LibrarySort::title  ? e.title()
                      : sort == LibrarySort::kind ? LibraryLook::kindLabel(e.kind())
                                                  : QString();
        QString id = e.id();
        keyed.push_back({std::move(e), time, std::move(id), std::move(key)});
    }
    // The order of the desktop's file browser: digits by value, letter case
    // only when nothing else differs.
    // Without a language of its own (the C locale) the system's collation
    // cannot compare numbers by value; the program's own language can.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::Korean, QLocale::SouthKorea) : QLocale());
    collator.setNumericMode(true);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& l, const Keyed& r) {
        if (sort != LibrarySort::modified) {
            const int c = collator.compare(l.key, r.key);
            if (c != 0) return c < 0;
        }
        if (l.time != r.time) return l.time > r.time;
        return l.id < r.id;
    });
    entries.clear();
    for (auto& k : keyed) entries.push_back(std::move(k.entry));
}

QString LibraryTextInfo::plainText(const QString& html) {
    std::string text = html.toStdString();
    const std::pair<const char*, const char*> patterns[] = {
        {"(?is)<head.*?</head>", " "},
        {"(?is)<style.*?</style>", " "},
        {"(?is)<script.*?</script>", " "},
        {"(?i)<br\\s*/?>|</(p|div|h[1-6]|li|tr)>", "\n"},
        {"(?s)<[^>]+>", " "},
    };
    for (const auto& [pattern, replacement] : patterns)
        if (auto replaced = Regex(pattern).replacingAll(text, replacement)) text = std::move(*replaced);
    QString out = QString::fromStdString(text);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return out;
}

LibraryTextInfo LibraryTextInfo::read(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad() || !Text::isValidUTF8(bytes)) return {};
    QString text = QString::fromStdString(bytes);
    if (text.trimmed().startsWith(QLatin1Char('<'))) text = plainText(text);
    LibraryTextInfo info;
    // Carriage returns end lines too, so text written on another system
    // still gives its first line rather than the whole text.
    const auto lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
    static const QString markers = QStringLiteral("#>*- \t");
    for (const auto& line : lines) {
        qsizetype from = 0, to = line.size();
        while (from < to && markers.contains(line[from])) ++from;
        while (to > from && markers.contains(line[to - 1])) --to;
        if (from < to) {
            info.first = line.mid(from, to - from);
            break;
        }
    }
    info.count = static_cast<int>(Text::graphemeCount(text.toStdString()));
    return info;
}

}  // namespace tessaloom
