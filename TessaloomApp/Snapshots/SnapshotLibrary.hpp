#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Models/Recording.hpp"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;

// Sample libraries of the library screens: hand-made ones for the kind pages
// and generated ones for the home dashboard.
namespace SnapshotCatalog {

// The fields of work of a generated library; the task of field index f has
// the id f + 1 and the key "t" followed by that id, the last stands for work
// without a field.
inline constexpr std::array<const char*, 6> kLibraryFields{"산출물작성", "정보수집", "학습", "행정처리",
                                                           "커뮤니케이션", "분야 없음"};

// Seven recordings of the last four days, three of them failed (ids 7 to 1).
std::vector<Recording> libraryRecordings();
// Library A: two generated pages of 27 days ago.
std::vector<ChatLibraryItem> generatedLibrary();
// Library B: two uploaded files and two saved answers, with the text of each
// item's file.
struct SampleItem {
    ChatLibraryItem item;
    std::string content;
};
std::vector<SampleItem> uploadsAndNotes();

// A generated library: `counts` recordings, uploads, generated results and
// saved answers; their fields spread by `fieldShares` (copies of each field
// index, shuffled by a fixed seed, handed out from the end; field 0 once they
// run out). Dates are fixed in October 2026, or spread over `spanDays` days
// before yesterday with most of them recent.
struct LibraryHome {
    std::unique_ptr<TLDatabase> database;  // holds the recordings; none when it could not be opened
    std::vector<ChatLibraryItem> items;    // uploads, then generated results, then saved answers
    std::map<std::string, std::vector<ChatFocus>> itemFocuses;  // by item id: the item's task
};
LibraryHome libraryHome(std::array<int, 4> counts, const std::vector<int>& fieldShares, double spanDays,
                        bool fixedDates);

}  // namespace SnapshotCatalog
}  // namespace tessaloom
