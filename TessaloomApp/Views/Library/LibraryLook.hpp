#pragma once
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Models/Recording.hpp"

#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QLabel;
class QWidget;

namespace tessaloom {

// Kind colours, the order of the kinds and the labels the library screens
// share.
namespace LibraryLook {

inline constexpr QColor recording{110, 90, 77};
inline constexpr QColor upload{163, 142, 127};
inline constexpr QColor generated{196, 181, 168};
inline constexpr QColor note{225, 216, 208};
inline constexpr QColor failed{181, 80, 63};
inline const std::array<QString, 4> order{QStringLiteral("recording"), QStringLiteral("upload"),
                                          QStringLiteral("generated"), QStringLiteral("note")};

// A kind's colour; every kind it does not know takes the note colour.
QColor color(const QString& kind);
// "녹음", "업로드", "생성한 결과물", and "저장한 답변" for any other kind.
QString kindLabel(const QString& kind);
// The format label of a file extension, compared exactly ("pdf" gives
// "PDF", an unknown one comes back upper-cased, none gives "파일").
QString format(const QString& extension);
// The extension of a file name: what follows its last dot, empty when none.
QString extension(const std::string& filename);
// The status of a recording as the lists show it, with its colour.
std::pair<QString, QColor> recordingStatus(const Recording& recording);
// "M월 d일 HH:mm" (or another pattern) in the current time zone.
QString date(double seconds, const char* pattern = "M월 d일 HH:mm");
// The system symbol that stands for a file of that name.
QString symbol(const std::string& filename);
// A brand face by its PostScript name.
QFont face(const char* name, qreal size);
// A plain-text label in a brand face and colour.
QLabel* label(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent);

}  // namespace LibraryLook

// One row of the library lists: a library item or a voice recording.
struct LibraryEntry {
    std::variant<ChatLibraryItem, Recording> value;

    const ChatLibraryItem* item() const { return std::get_if<ChatLibraryItem>(&value); }
    const Recording* recording() const { return std::get_if<Recording>(&value); }
    // "item:<id>" or "recording:<id>" (0 for a recording not stored yet).
    QString id() const;
    // The title as the rows show it and sort it: a file's name, as names
    // from outside are shown (`shownName`).
    QString title() const;
    // "recording", or the item's kind.
    QString kind() const;
    // An item's creation time, a recording's start.
    double date() const;
};

// A delete of an entry under way (no failure), or the last one, failed.
struct LibraryRemoval {
    std::optional<QString> failure;  // Korean, as the state gives it
    bool operator==(const LibraryRemoval&) const = default;

    // What the entry's row says in place of its details.
    QString text() const;
};

// The callbacks the library page hands to every list and row.
struct LibraryActions {
    std::function<void(const LibraryEntry&)> open;
    std::function<void(const ChatLibraryItem&)> exportItem;
    std::function<void(const ChatLibraryItem&)> remove;
    std::function<void(const ChatLibraryItem&)> rename;
    std::function<std::filesystem::path(const ChatLibraryItem&)> url;
    std::function<double(const LibraryEntry&)> modified;
    std::function<int(const ChatLibraryItem&)> projectCount;
    // How the entry's delete stands, when one runs or the last one failed.
    std::function<std::optional<LibraryRemoval>(const LibraryEntry&)> removal;
};

// The orders of the library page.
enum class LibrarySort { title, kind, modified };
QString label(LibrarySort sort);

// Sorts entries by the order, each ending with the modified time (newest
// first) and the entry's id; the modified time of each entry is read once.
void sortEntries(std::vector<LibraryEntry>& entries, LibrarySort sort,
                 const std::function<double(const LibraryEntry&)>& modified);

// The first meaningful line and the length of a saved text.
struct LibraryTextInfo {
    QString first;
    int count = 0;
    bool operator==(const LibraryTextInfo&) const = default;

    // An unreadable file (missing, a link, not UTF-8) gives an empty line
    // and 0.
    static LibraryTextInfo read(const std::filesystem::path& file);
    // The text of an HTML page without its markup.
    static QString plainText(const QString& html);
};

}  // namespace tessaloom
