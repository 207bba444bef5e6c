#pragma once
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The bodies of the schema steps, in the order the one migrator registers
// them. Steps owned by later stores keep their bodies here so that no
// database records a step whose tables are missing.
namespace tessaloom::Migrations {

std::vector<MigrationStep> steps();

void v1(Connection&);
void v2BatchPrompts(Connection&);
void v3ReadableViews(Connection&);
void v4ChatMessages(Connection&);
void v5ChatBatch(Connection&);
void v6FileSuggestions(Connection&);
void v7RowTasks(Connection&);
void v8OffTask(Connection&);
void v9TaskReason(Connection&);
void v10ScreenCards(Connection&);

// Chat store: conversations, messages, automations, record search.
void v11ContextChat(Connection&);
// Project store.
void v12ChatProjects(Connection&);
// Library store.
void v13ProjectLibrary(Connection&);
// Search over completed chat messages.
void v14CompleteChatSearch(Connection&);
// Consolidation: ledger, digests, shared prompt texts.
void v15Consolidation(Connection&);
// Recordings.
void v16Recordings(Connection&);
// Chat pins.
void v17ChatPins(Connection&);
// Event suggestions.
void v17EventSuggestions(Connection&);
// Weekly review proposals.
void v18ReviewProposals(Connection&);
// Chat skills.
void v19ChatSkills(Connection&);
void v20ChatSkillDeletions(Connection&);
void v21ChatSkillPins(Connection&);
// What a filing move left behind, so that undo knows the file it moved.
void v22FileSuggestionMoves(Connection&);
// Pruning deletes text snapshots by the thousand; each deletion asks which
// observations still show the text.
void v23ObservationTextIndex(Connection&);
// Record search without scans: trigram indexes over where each observation
// was (window title, address, document path) and over conversation titles,
// messages and graph nodes by time.
void v24ContextSearchIndexes(Connection&);
// Addresses stored before credentials were stripped on the way in: the
// observations' addresses, the downloads' and filing suggestions' origins,
// the screen cards' addresses and the locations chat answers cite lose their
// tokens, codes and signatures.
void v25AddressCredentials(Connection&);
// Page keys made while a route fragment kept its parameters' values lose
// them; a node whose clean key is taken folds into the node that has it.
void v26ResourceKeyCredentials(Connection&);
// Record search for words of fewer than three characters: bigram indexes
// over the screen texts, the observations' places, the screen cards' texts
// and the complete messages.
void v27ShortWordIndexes(Connection&);
// The same for the rest of what record search reads: graph nodes, coding
// assistant messages, digests and recordings.
void v28MoreShortWordIndexes(Connection&);
// Reads that would otherwise grow with a year of use: the observations
// waiting for a batch, kept as a count by triggers ("observation_tallies");
// the order of conversations and of tasks by time, and the session that
// ended last, from indexes.
void v29YearScaleReads(Connection&);
void v30GraphWriteIndexes(Connection&);
// The files and folders an erase leaves behind, written in the erase's own
// write and removed after it, or at the next open when the program died
// before it had removed them.
void v31FilesToRemove(Connection&);
void v32NamedPathFolders(Connection&);
// The pictures' folder index read byte by byte, so that a path in any
// encoding has its folder; the folders' listings kept with the time each was
// taken, so that one taken as its folder changed is taken again.
void v33BytePictureFolders(Connection&);
// A row deleted from a table that others refer to has its referrers looked
// up, an erase or a prune asks which of its pictures a remaining row still
// shows, and an erase which resources no edge of a few kinds reaches any
// more: each from an index, not by reading a whole table or a page's every
// edge.
void v34ReferenceIndexes(Connection&);

// The searchable text of a chat message as the message index keeps it: its
// text, a line feed, then each artifact's title and content. `payload` is
// the SQL expression of the message's JSON payload.
std::string messageSearchText(std::string_view payload);

// A screen card's searchable text as record search matches it and its
// bigram index keeps it: activity, content and address joined by blanks.
// `row` is the SQL name of the card row.
std::string cardSearchText(std::string_view row);

// Where an observation was, as record search matches it and its index keeps
// it: window title, address and document path joined by blanks. `row` is the
// SQL name of the observation row ("o", "new").
std::string observationPlaceText(std::string_view row);

// A graph node's searchable text: title, key and properties joined by blanks.
std::string nodeSearchText(std::string_view row);
// A coding assistant message's searchable text: its text and folder.
std::string chatMessageSearchText(std::string_view row);
// A digest's searchable text: title and body.
std::string digestSearchText(std::string_view row);
// A recording's searchable text: title, summary and transcript.
std::string recordingSearchText(std::string_view row);

// The indexes that answer words of fewer than three characters, one for
// each table whose texts record search reads.
inline constexpr const char* shortWordIndexes[] = {
    "text_snapshots_bigrams", "observations_place_bigrams", "screen_cards_bigrams", "app_messages_bigrams",
    "nodes_bigrams",          "chat_messages_bigrams",      "digests_bigrams",      "recordings_bigrams",
    "app_conversation_titles_bigrams"};

// A delete only marks an index's entry as gone: its words stay in the file,
// in the segments that hold it, until those are merged into one. Merging a
// year's index at once holds the writer for seconds, so the merge goes in
// steps: this starts it, taking in every segment the index has (the
// caller's deletes among them), and `stepSearchIndexMerge` carries it on.
// The merge under way is kept in the index itself, so a program killed
// before its end leaves it to be carried on at the next open. On the
// writer, in or outside a write.
void mergeSearchIndexes(Connection& c, std::span<const char* const> indexes);
// Carries the index's merge on by a step of a few hundred kilobytes; false
// when nothing was left to merge. Inside the caller's write.
bool stepSearchIndexMerge(Connection& c, const std::string& index);
// Every full-text index of the store.
std::vector<std::string> searchIndexes(Connection& c);

// A short-word index made over a table that already held rows is filled
// after the step, a slice at a time, outside start-up: "short_word_fill"
// keeps, for each such index, the rows it holds so far ("done": every id up
// to it) and the largest id when it was made ("boundary"; rows after it come
// in through the triggers). Until its row is gone, search answers through
// the table itself.
//
// Fills pending indexes row by row, inside the caller's write transaction,
// until `budgetSeconds` have passed or the texts taken in reach
// `budgetBytes` (at least one row either way), or nothing is left. Returns
// the rows filled and the bytes of their texts.
struct ShortWordFill {
    std::int64_t rows = 0;
    std::size_t bytes = 0;
};
ShortWordFill fillShortWordIndexes(Connection& c, double budgetSeconds,
                                   std::size_t budgetBytes = std::numeric_limits<std::size_t>::max());
// The indexes still being filled.
std::vector<std::string> pendingShortWordIndexes(Connection& c);
// The rows left to fill over every pending index (by id range), for progress.
std::int64_t shortWordRowsLeft(Connection& c);

// The shipped skill catalogue ("Skills/catalog.json" among the resources).
std::filesystem::path skillCatalogPath();
// Pins the first six skills of the catalogue at `catalogue`, in its order.
// A missing catalogue is refused with the chat's own message; a catalogue
// that does not read as a list of skills fails with its decoding error.
void seedSkillPins(Connection&, const std::filesystem::path& catalogue);

}  // namespace tessaloom::Migrations
