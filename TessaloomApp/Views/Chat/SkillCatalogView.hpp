#pragma once
#include "TessaloomCore/Chat/ChatSkill.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace tessaloom {

class BrandAlert;
class CatalogHeader;
class ChatState;
class PopMenu;
class SkillEditorPresentation;

// The skills page of the customize tab: built-in and own skills as cards,
// searched by name and description, each with its detail panel and its
// menu (try in a chat, edit, copy the instructions, delete), and the two
// ways to add one (write it, or import a skill file).
class SkillCatalogView : public QWidget {
    Q_OBJECT
public:
    using Start = std::function<void(const std::string& skillID)>;
    SkillCatalogView(ChatState& chat, Start onStart, QWidget* parent = nullptr);

    // The skills listed for the search now, in the controller's order.
    std::vector<ChatSkill> shown() const;
    // The skill whose panel is open.
    std::optional<ChatSkill> selected() const;
    void select(std::optional<std::string> id);

    // The four actions of a skill's menu and panel.
    void start(const ChatSkill& skill);
    void edit(const ChatSkill& skill);
    void copy(const ChatSkill& skill);
    void askDelete(const ChatSkill& skill);
    // Opens the editor on a new, empty skill / starts a file import.
    void newSkill();
    void importSkill();

    CatalogHeader* header() const { return header_; }
    QWidget* page() const { return page_; }
    QWidget* detailPanel() const { return panel_; }
    QWidget* dimLayer() const { return dim_; }
    BrandAlert* deleteAlert() const;
    BrandAlert* errorAlert() const;
    PopMenu* actionsMenu() const;
    SkillEditorPresentation* presentation() const { return presentation_; }
    // The headings of the sections listed now ("기본 스킬", "내 스킬",
    // "검색 결과").
    const QStringList& sectionTitles() const { return sections_; }

    void apply();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildList();
    QWidget* section(const QString& title, const std::vector<ChatSkill>& skills);
    QWidget* actions(const ChatSkill& skill, QWidget* parent);
    void buildDetail(const ChatSkill& skill);
    void showError(const QString& text);

    ChatState& chat_;
    Start onStart_;
    QString query_;
    QStringList sections_;
    std::optional<std::string> selectedID_;
    CatalogHeader* header_;
    QScrollArea* scroll_;
    QWidget* page_ = nullptr;
    QPointer<QWidget> dim_;
    QPointer<QWidget> panel_;
    QPointer<BrandAlert> deleteAlert_;
    QPointer<BrandAlert> errorAlert_;
    QPointer<PopMenu> menu_;
    SkillEditorPresentation* presentation_;
};

}  // namespace tessaloom
