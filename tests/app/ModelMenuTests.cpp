#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Chat/ModelMenu.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

struct Item {
    QString text;
    bool enabled;
    bool checked;
    bool operator==(const Item&) const = default;
};

std::vector<Item> items(QMenu& menu) {
    std::vector<Item> out;
    for (QAction* a : menu.actions())
        out.push_back({a->isSeparator() ? QStringLiteral("—") : a->text(), a->isEnabled(), a->isChecked()});
    return out;
}

}  // namespace

TEST(ChatModelMenu, optionsLeadWithAnUnverifiedCurrentModel) {
    const std::vector<CodexModel> models{{"a", "모델 A", std::nullopt}, {"b", "모델 B", std::nullopt}};
    using Option = ChatModelMenu::Option;
    EXPECT_EQ(ChatModelMenu::options(models, "b"), (std::vector<Option>{{"a", "모델 A"}, {"b", "모델 B"}}));
    EXPECT_EQ(ChatModelMenu::options(models, "c"),
              (std::vector<Option>{{"c", "c (확인되지 않음)"}, {"a", "모델 A"}, {"b", "모델 B"}}));
    EXPECT_EQ(ChatModelMenu::options(models, ""), (std::vector<Option>{{"a", "모델 A"}, {"b", "모델 B"}}));
    EXPECT_EQ(ChatModelMenu::options({}, "c"), (std::vector<Option>{{"c", "c (확인되지 않음)"}}));
}

TEST(ChatModelMenu, theMenuFollowsProviderListAndChoice) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    AppState state(stateOptions(dir, defaults));
    state.settings.chatSameAsOrganize = true;
    state.settings.llmProvider = "openai";
    state.settings.chatProvider = "codex";
    ChatModelMenu menuButton(state, "qwen", 11, {});
    std::unique_ptr<QMenu> menu(menuButton.buildMenu(nullptr));
    EXPECT_EQ(items(*menu), (std::vector<Item>{{"qwen (직접 연결한 서버)", false, false}, {"—", true, false},
                                                {"모델 설정…", true, false}}))
        << "the organizing provider is in effect";

    state.settings.llmProvider = "codex";
    state.settings.codexModel = "old";
    state.connection().codexModelsLoading = true;
    menu.reset(menuButton.buildMenu(nullptr));
    EXPECT_EQ(items(*menu), (std::vector<Item>{{"모델 목록을 불러오는 중…", false, false},
                                                {"old (확인되지 않음)", true, true},
                                                {"—", true, false},
                                                {"모델 설정…", true, false}}));
    state.connection().codexModelsLoading = false;
    state.connection().chatCodexModelsError = QStringLiteral("목록을 받지 못했어요");
    menu.reset(menuButton.buildMenu(nullptr));
    EXPECT_EQ(items(*menu).front().text, "목록을 받지 못했어요");

    state.connection().chatCodexModels = {{"a", "모델 A", std::nullopt}, {"old", "예전 모델", std::nullopt}};
    menu.reset(menuButton.buildMenu(nullptr));
    EXPECT_EQ(items(*menu), (std::vector<Item>{{"모델 A", true, false}, {"예전 모델", true, true}, {"—", true, false},
                                                {"모델 설정…", true, false}}));
    menu->actions().front()->trigger();
    EXPECT_FALSE(state.settings.chatSameAsOrganize) << "choosing separates chat from organizing";
    EXPECT_EQ(state.settings.chatProvider, "codex");
    EXPECT_EQ(state.settings.chatCodexModel, "a");
    EXPECT_EQ(ChatModelMenu::model(state), "a");
}
