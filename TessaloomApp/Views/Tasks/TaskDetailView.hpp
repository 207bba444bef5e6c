#pragma once
#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Resume/TaskMaterials.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class BrandBadge;
class BrandButton;
class SessionListView;

// The detail of one task: the header with its type, title and actions, the
// time spent outside tasks today, and a scrolling body with the statistics,
// the tabs (sessions, digests, materials) and the chosen tab's content.
class TaskDetailView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { sessions, digests, materials };

    // What the tasks page holds for the task on show.
    struct Content {
        TaskSummary task;
        std::vector<SessionSummary> sessions;
        std::vector<Digest> digests;
        TaskMaterials materials;
        Tab tab = Tab::sessions;
        std::set<QString> openKinds;
        bool pinned = false;
        std::vector<std::pair<std::string, double>> offTaskToday;
        bool operator==(const Content&) const = default;
    };

    explicit TaskDetailView(AppState& state, QWidget* parent = nullptr);
    void apply(const Content& content);

    // The total of the six material lists ("자료" count).
    static int materialCount(const TaskMaterials& m);
    // "작업 세션"… and their order captions.
    static QString tabTitle(Tab tab);
    static QString tabCaption(Tab tab);
    // The worked time as (value, unit) parts: "2 시간 2 분".
    static std::vector<std::pair<QString, QString>> workedTime(double seconds);

    SessionListView* sessionList() const { return sessions_; }
    QWidget* tabButton(Tab tab) const;
    QWidget* pinButton() const;
    QWidget* reopenButton() const;
    QAbstractButton* eraseButton() const { return erase_; }
    QWidget* tabContent() const;
    QScrollArea* body() const { return body_; }
    bool narrowHeader() const { return narrow_; }

signals:
    void tabChosen(Tab tab);
    void kindToggled(const QString& kind);
    void relatedChosen(std::int64_t taskId);
    void editDigest(const Digest& digest);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    // "이 업무 지우기" under the tab content; disabled while an erase runs.
    QAbstractButton* makeEraseButton(QWidget* parent);
    void placeHeader();
    QWidget* stats(const TaskSummary& task);
    QWidget* tabBar(const Content& c);
    QWidget* materialsList(const Content& c);
    QWidget* digestList(const Content& c);

    AppState& state_;
    Content content_;
    bool applied_ = false;
    bool narrow_ = false;
    QWidget* header_;
    QBoxLayout* headerLayout_;
    QWidget* heading_;
    BrandBadge* badge_;
    QLabel* title_;
    QWidget* buttons_;
    BrandButton* ask_;
    BrandButton* pin_;
    BrandButton* reopen_;
    QAbstractButton* erase_;
    QLabel* offTask_;
    QScrollArea* body_;
    QVBoxLayout* bodyColumn_;
    QWidget* statsPanel_ = nullptr;
    QWidget* tabs_ = nullptr;
    std::map<Tab, QWidget*> tabButtons_;
    QStackedWidget* content_stack_;
    SessionListView* sessions_;
    QWidget* sessionsEmpty_;
    QWidget* sessionsPage_;
    QWidget* digestsPage_ = nullptr;
    QWidget* materialsPage_ = nullptr;
    // What each tab page was drawn from: a page built for one task stays in
    // the stack while another task is shown on a different tab.
    std::optional<std::pair<std::int64_t, std::vector<Digest>>> digestsDrawn_;
    std::optional<std::tuple<std::int64_t, TaskMaterials, std::set<QString>>> materialsDrawn_;
};

}  // namespace tessaloom
