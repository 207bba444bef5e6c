#pragma once
#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Recording/IncrementalTranscription.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaloom {

class AudioRecording;
class CodexAuthManager;
class SecretVault;
class SuggestionNotifier;
class UserDefaults;
class Workspace;
struct ChatStateOptions;

// Where the app state keeps its files; the defaults are the user's own.
struct AppStateOptions {
    std::optional<std::string> databasePath;  // TLDatabase::defaultPath() when absent
    UserDefaults* defaults = nullptr;         // UserDefaults::standard() when absent
    std::shared_ptr<SecretVault> vault;       // the Secret Service when absent
    CollectorEnvironment collectorEnvironment;
    // The ChatGPT sign-in and the host of its model list, usage and
    // responses; the user's own sign-in file and the ChatGPT web host when
    // absent.
    std::shared_ptr<CodexAuthManager> codexAuth;
    std::optional<std::string> codexHost;
    // How long a verified model list of one account is trusted before a
    // launch verifies the models again.
    double modelListTTL = 12 * 3600;
    // Loop periods in seconds; tests shorten them.
    double refreshInterval = 5;
    double batchInterval = 60;
    // The first batch after the services start; `batchInterval` when absent.
    std::optional<double> firstBatchDelay;
    double maintenanceInterval = 600;
    // How long after a keyring that did not answer, or was not there, the
    // keys it did not read or keep are asked for again.
    double keyringRetryInterval = 60;
    // What the maintenance pass asks before it consolidates: seconds since the
    // user's last input (the X display's when absent) and whether the power
    // allows the work (the kernel's power supplies when absent).
    std::function<double()> secondsSinceLastInput;
    std::function<bool()> allowsMaintenance;

    // Voice recordings: the recorder and its permission check (the desktop's
    // sound server when absent), the engines of the live transcription and
    // the whole-file transcriber behind it (the shared Whisper engine, then
    // the speech recogniser, when absent), the folder of transcript files
    // ("Documents/OMBRIK 녹음" of the home folder when absent) and the period
    // of the audio expiry.
    std::shared_ptr<AudioRecording> recorder;
    std::shared_ptr<RecordingPermissions> recordingPermissions;
    std::function<void()> livePrewarm;
    IncrementalTranscription::ChunkTranscriber liveChunk;
    std::shared_ptr<Transcribing> fileTranscriber;
    std::optional<std::filesystem::path> recordingTextFolder;
    double recordingExpiryInterval = 86400;
    // Whether the speech model is in place, and what fetches it when the user
    // asks (the desktop's one download of the model when absent).
    std::function<bool()> speechModelPresent;
    std::function<void()> fetchSpeechModel;
    // File-filing suggestions. The notifier announces them (none: nothing is
    // announced); `revealFile` shows a file in the file manager (the
    // desktop's when absent). A download is looked at this long after it was
    // reported.
    std::shared_ptr<SuggestionNotifier> notifier;
    std::function<void(const std::string& path)> revealFile;
    double downloadSettleSeconds = 1.5;
    // Opens what a resume or a graph item names (the desktop's when absent).
    std::shared_ptr<Workspace> workspace;
    // Adjusts the chat controller's options before it is made (the
    // connectors are this state's own unless it sets others).
    std::function<void(ChatStateOptions&)> prepareChat;
    // The first reads of the stored lists (the chat's conversations,
    // projects and library, the collection of the results already in the
    // conversations, the task list, the screenshot folders' clean-up, the
    // removal of the files an earlier run left) wait
    // for `firstReads().start()`; they go at once otherwise. The program holds
    // them, and the filling of search indexes an update left, while its
    // window draws its first frame.
    bool firstReadsWait = false;
    // Called on the worker that removes what an earlier run listed for
    // removal and left (one of the first reads), before it judges the list;
    // tests hold the removal here.
    std::function<void()> beforeLeftovers;
};

}  // namespace tessaloom
