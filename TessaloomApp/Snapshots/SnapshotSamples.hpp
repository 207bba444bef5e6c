#pragma once
#include "TessaloomApp/State/CleanupPreview.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"
#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"
#include "TessaloomCore/Models/Recording.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"

#include <string>
#include <vector>

namespace tessaloom {

class AppState;

// The invented but fixed sample values of the snapshot catalogue. Times
// follow the clock (a clock time of today, or an offset from now) so that the
// screens always show "today"; a few texts hold literal dates. Every call
// builds fresh values; none reads the user's data, a file or the network.
namespace SnapshotCatalog {

// Seconds since 1970 of today at that local clock time (now when the day has
// no such time).
double todayAt(int hour, int minute);

// Collector statuses: running with both grants, and the same paused.
CollectorStatus readyStatus();
CollectorStatus pausedStatus();
// The fixed e-mail address of the sample ChatGPT sign-in.
inline constexpr const char* kSampleEmail = "jiwoo.han@example.com";
// Signed in with the sample address on the "plus" plan.
CodexAuthStatus sampleSignIn();
// The quick-start page of the Flask documentation, as the samples cite it.
inline constexpr const char* kSampleDocumentation = "https://flask.palletsprojects.com/en/stable/quickstart/";

// The plus plan's usage: 28 % of the five-hour window and 57 % of the week used.
CodexUsage sampleUsage();
// "demo-judge", "demo-organize" and "demo-chat" with their Korean names.
std::vector<CodexModel> demoModels();
// A pending device-code sign-in that expires in 15 minutes.
DeviceCode sampleCode();
// `count` waiting suggestions (ids from 1, "file0.pdf" …) and `count`
// decided ones (ids from 100, "report0.pdf" …; the second ignored, the
// others moved into "/tmp/학교").
std::vector<FileSuggestion> pendingFiles(int count);
std::vector<FileSuggestion> decidedFiles(int count);

// Setups of a preview state: the first-run sheet at its sign-in step, at its
// permission step with `grants`, and the storage screens.
void loginStep(AppState& state);
void permissionStep(AppState& state, PermissionGrants grants);
void storageState(AppState& state);
// Ready with 62 observations today and 6 waiting; paused with 8 and 2 after
// the 14:05 batch that made two tasks and five materials.
void busyDay(AppState& state);
void pausedDay(AppState& state);

// The three sample tasks ("flask", "stats", "report", active today) and eight
// tasks with themes and task types.
std::vector<TaskSummary> sampleTasks();
// `sampleTasks` with fields, for the file suggestions' field chips.
std::vector<TaskSummary> filedTasks();
std::vector<TaskSummary> themedTasks();
// The weeks "2026-W39" and "2026-W38" and the month "2026-09" of the task
// "flask", in that order.
std::vector<Digest> sampleDigests();
// A first cleanup that asks for consent, with the two weekly digests.
CleanupPreview sampleCleanup();
// Forty batches newest first, five minutes apart from today 14:35 (ids 212
// down to 173); the newest failed when `failedFirst`, else it alone carries
// its prompts, answer and patches.
std::vector<BatchRecord> sampleBatches(bool failedFirst);
// The single-pass prompt of the newest sample batch: fourteen rows of the
// documentation page.
std::string samplePrompt();
// A ready lecture recording of 3,130 seconds started today 15:32.
Recording sampleRecording(const std::string& audioPath, const std::string& textPath);

}  // namespace SnapshotCatalog
}  // namespace tessaloom
