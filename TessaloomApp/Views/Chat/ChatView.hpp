#pragma once
#include "TessaloomApp/Views/Chat/ChatMessageViews.hpp"

#include <QDialog>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class ChatAutomationApproval;
class ChatComposer;
class ChatConversationPane;
class ChatIconButton;
class ChatScreenState;
class ChatSchedulesView;
class ChatSearchOverlay;
class ChatSidebar;
class LibraryPreview;
class LibraryView;
class ProjectListView;
class ProjectOverview;
class ChatSourceSheet;
class ChatState;
class ChatTranscript;
class GazingMark;
class HoverScrollingText;

// Where the conversation search panel stands in an overlay of `size`: its
// default place moved by the stored offsets and a drag under way, kept inside
// the overlay (never past its left, top or right edge, at least 48 points
// above its bottom).
namespace ChatSearchPlacement {

inline constexpr double kPanelWidth = 560;
QPointF base(double width, double height);
QPointF position(double width, double height, QPointF offset, QPointF drag = {});
// The offsets to store once a drag of (tx, ty) has ended.
QPointF offsetAfterDrag(double width, double height, QPointF offset, QPointF translation);

}  // namespace ChatSearchPlacement

// The chat tab: the sidebar column and the main area for the chosen pane,
// and over them the search overlay, the sheets and the dialogs. It holds
// only view state (`screen()`); everything stored goes through the chat
// controller.
class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(AppState& state, ChatState& chat, QWidget* parent = nullptr);
    ~ChatView() override;

    ChatScreenState& screen() const { return *screen_; }
    ChatConversationPane* conversationPane() const { return pane_; }
    ChatSidebar* sidebar() const { return sidebar_; }
    // The results page, made when it is first shown.
    LibraryView* resultsPage() const { return results_; }
    ProjectListView* projectsPage() const { return projects_; }
    // The page of the project the pane names, while that project exists.
    ProjectOverview* projectPage() const { return overview_; }
    ChatSearchOverlay* searchOverlay() const { return overlay_; }
    // The sheet now open, if any.
    QDialog* artifactPreview() const;
    ChatSourceSheet* sourceSheet() const;
    ChatAutomationApproval* approvalSheet() const;
    ChatSchedulesView* schedulesSheet() const;
    LibraryPreview* libraryPreview() const;

    // Opens a link of the chat screen: only http and https addresses, in the
    // default browser; every other scheme is dropped.
    static bool openLink(const QUrl& url);

    // The rename and delete dialogs (the sidebar's row menus call these).
    void askToRename(const ChatConversation& conversation);
    void askToDelete(const ChatConversation& conversation);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyPane();
    void applyProjectPage(const std::string& projectID);
    void applySheets();
    void applyScopeSaving();

    AppState& state_;
    ChatState& chat_;
    ChatScreenState* screen_;
    QWidget* sidebarColumn_;
    ChatSidebar* sidebar_;
    QStackedWidget* main_;
    LibraryView* results_ = nullptr;
    ProjectListView* projects_ = nullptr;
    ProjectOverview* overview_ = nullptr;
    QWidget* goneProject_ = nullptr;
    ChatConversationPane* pane_;
    ChatSearchOverlay* overlay_;
    QPointer<QDialog> artifactSheet_;
    QPointer<ChatSourceSheet> sourceSheet_;
    QPointer<ChatAutomationApproval> approvalSheet_;
    QPointer<ChatSchedulesView> schedulesSheet_;
    QPointer<LibraryPreview> previewSheet_;
    // What the scope observers compare against.
    std::string observedConversation_;
    ChatScope observedScope_;
    std::vector<std::string> observedSkills_;
};

// The conversation page: header, the other-conversation banner, the start
// page or the transcript, the error strip and the composer.
class ChatConversationPane : public QWidget {
    Q_OBJECT
public:
    ChatConversationPane(AppState& state, ChatState& chat, ChatScreenState& screen, QWidget* parent = nullptr);

    void apply();
    ChatTranscript* transcript() const { return transcript_; }
    ChatComposer* composer() const { return composer_; }
    ChatComposer* startComposer() const { return startComposer_; }
    QWidget* header() const { return header_; }
    QWidget* banner() const { return banner_; }
    QWidget* startPage() const { return startPage_; }
    // The recent results row of the start page.
    QWidget* recentResults() const { return results_; }
    QWidget* errorStrip() const { return errorStrip_; }
    QLabel* errorText() const { return errorText_; }
    QAbstractButton* moveButton() const { return move_; }
    ChatIconButton* sidebarButton() const { return sidebarButton_; }
    ChatIconButton* newConversationButton() const { return newButton_; }
    GazingMark* mascot() const { return mascot_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyHeader();
    void applyBanner();
    void applyError();
    void applyTranscript();
    void applyResults();
    void placeMascot();

    AppState& state_;
    ChatState& chat_;
    ChatScreenState& screen_;
    QWidget* background_;
    QVBoxLayout* column_;
    QWidget* header_;
    ChatIconButton* sidebarButton_;
    ChatIconButton* newButton_;
    HoverScrollingText* title_;
    QWidget* bannerHost_;
    QWidget* banner_;
    QAbstractButton* move_;
    QWidget* startPage_;
    ChatComposer* startComposer_;
    QWidget* startComposerHost_;
    GazingMark* mascot_;
    QWidget* results_;
    QHBoxLayout* resultCards_;
    ChatTranscript* transcript_;
    QWidget* errorHost_;
    QWidget* errorStrip_;
    QLabel* errorText_;
    QWidget* composerHost_;
    ChatComposer* composer_;
};

// The movable conversation search over the whole chat screen: a dimmed
// backdrop that closes it on a click, the search panel, and Escape.
class ChatSearchOverlay : public QWidget {
    Q_OBJECT
public:
    ChatSearchOverlay(AppState& state, ChatState& chat, QWidget* parent);
    QWidget* panel() const { return panel_; }
    QPointF offset() const { return offset_; }
    // Places the panel for the overlay's size, the stored offset and a drag.
    void place(QPointF drag = {});
    void endDrag(QPointF translation);

signals:
    void closeRequested();
    void opened(const tessaloom::ChatConversation& conversation);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& state_;
    QWidget* panel_;
    QPointF offset_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
};

}  // namespace tessaloom
