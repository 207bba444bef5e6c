#pragma once
#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace tessaloom {

// What the features other than the collectors need of the desktop, as the
// small tiles of the first-run permissions page show it. It stores nothing:
// every sheet starts from the desktop's answers. Linux asks the user for
// none of these, so a request does what the desktop allows: starting a
// service the bus knows, listing a folder, writing the login item, fetching
// the speech model, or opening the desktop's settings.
class OnboardingPermissions : public QObject {
    Q_OBJECT
public:
    // In the order of the tiles and of `requestAll`.
    enum class Item { notifications, microphone, speech, downloads, documents, calendar, loginItem, codingLogs, secrets };
    static constexpr std::array<Item, 9> allItems = {Item::notifications, Item::microphone, Item::speech,
                                                     Item::downloads,     Item::documents,  Item::calendar,
                                                     Item::loginItem,     Item::codingLogs, Item::secrets};
    static std::string_view rawValue(Item item);
    static std::optional<Item> itemFromRaw(std::string_view raw);
    // Folder grants come only from a listing that worked; nothing reads them again.
    static bool isFolder(Item item);

    // The fixed answer of a `TESSALOOM_ONBOARDING_GRANTED` value: comma-separated
    // raw values, matched exactly; none when the variable is unset.
    static std::optional<std::set<Item>> fixedFromRaw(const char* raw);

    // How the desktop is read and asked, both off the main thread (a read
    // may wait on the bus or the sound server). `read` is never called for
    // folder items; `ask` returns true when it found the access it asked for.
    // `collectors` reads the collectors' two grants with the tiles (also
    // under a fixed answer, which covers only the tiles);
    // `enableAccessibility` switches accessibility on and says how it went;
    // `requestScreenRecording` asks for screen recording.
    struct Desktop {
        std::function<bool(Item)> read;
        std::function<bool(Item, bool openSettingsOnFail)> ask;
        std::function<PermissionGrants()> collectors;
        std::function<CollectorAccess::Enabled(bool openSettingsOnFail)> enableAccessibility;
        std::function<void()> requestScreenRecording;
    };
    static Desktop linuxDesktop();

    // The program's: the environment's fixed answer, else the desktop.
    explicit OnboardingPermissions(QObject* parent = nullptr);
    OnboardingPermissions(std::optional<std::set<Item>> fixed, Desktop desktop, QObject* parent = nullptr);
    ~OnboardingPermissions() override;

    const std::set<Item>& granted() const { return granted_; }
    // The collectors' grants as last read; none before the first read or
    // without a `collectors` reader.
    const std::optional<PermissionGrants>& collectorGrants() const { return collectorGrants_; }
    const std::optional<std::set<Item>>& fixed() const { return fixed_; }
    // Accessibility is being switched on; and how the last try went, none
    // before the first and once one took.
    bool askingAccessibility() const { return askingAccessibility_; }
    const std::optional<CollectorAccess::Enabled>& accessibilityAnswer() const { return accessibilityAnswer_; }
    // A preview's answer to a press on accessibility, which asks nothing.
    void setAccessibilityAnswer(std::optional<CollectorAccess::Enabled> answer);
    // Whether the collectors' grants are read here at all.
    bool readsCollectors() const { return static_cast<bool>(desktop_.collectors); }

    // Reads every item but the folders again on a worker and publishes the
    // answer on the main thread; `changed` only when the set did. A refresh
    // asked while one runs follows it once.
    void refresh();
    // Asks for one item on the worker, then refreshes.
    void request(Item item, bool openSettingsOnFail);
    // Asks for every item not granted, one after another, never opening settings.
    void requestAll();
    // Switches accessibility on, on the worker (the desktop may take seconds
    // to answer), then refreshes; `changed` as it starts and as it ends.
    void requestAccessibility(bool openSettingsOnFail);
    // Asks for screen recording on the worker; the next refresh tells.
    void requestScreenRecording();

signals:
    void changed();

private:
    class Worker;
    void finishAsk(Item item, bool found);
    void finishProbe(std::set<Item> found, std::optional<PermissionGrants> collectors);
    void publish(std::set<Item> next, std::optional<PermissionGrants> collectors);

    std::optional<std::set<Item>> fixed_;
    Desktop desktop_;
    std::set<Item> granted_;
    std::optional<PermissionGrants> collectorGrants_;
    bool askingAccessibility_ = false;
    std::optional<CollectorAccess::Enabled> accessibilityAnswer_;
    bool probing_ = false;
    bool probeAgain_ = false;
    std::unique_ptr<Worker> worker_;  // asks
    std::unique_ptr<Worker> probe_;   // reads
};

}  // namespace tessaloom
