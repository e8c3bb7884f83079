// The window as assistive technology reads it, screen by screen: every
// screen exposes exactly the controls it shows, with their roles and names,
// and nothing is gathered while no one listens.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/panel_env.h"
#include "ui/accessible_tree.h"
#include "ui/field_edit.h"
#include "ui/navigation.h"
#include "ui/texts.h"
#include "tests/support/recorded_commands.h"

namespace ondrel {

namespace {

using Role = ControlRole;

class AccessibleTreeTest : public PanelTest {
protected:
    void TearDown() override { watchControls(false); }

    // The nodes of the frame drawn from `v` once its screen has settled.
    std::vector<AccessibleNode> nodesOf(const LauncherView& v) {
        watchControls(true);
        panel.frame(commands, v);
        panel.frame(commands, v);
        takeControls();
        panel.window(commands, v);  // the art column's lines read too
        return accessibleNodes(takeControls());
    }

    // Clicks into the speed limit field (left of its unit), types `text` over
    // what it held and leaves it with Enter.
    void typeIntoLimit(const LauncherView& v, const std::string& text) {
        panel.frame(commands, v);
        const DrawnText* unit = panel.find(speedLimitUnit());
        ASSERT_NE(unit, nullptr);
        panel.click(commands, v, ImVec2(unit->pos.x - 60, unit->pos.y + 8));
        panel.press(commands, v, ImGuiKey_Delete);
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        panel.frame(commands, v);
        panel.press(commands, v, ImGuiKey_Enter);
    }

    static LauncherView view(LauncherState state) {
        LauncherView v = makeView(state);
        v.serverUrl = "http://127.0.0.1";
        v.installDir = "/home/u/Games";
        v.pendingFiles = 3;
        v.pendingBytes = 5 << 20;
        v.totalBytes = 5 << 20;
        v.fileCount = 3;
        return v;
    }
};

std::string roleName(Role role) {
    switch (role) {
    case Role::PushButton: return "push button";
    case Role::RadioButton: return "radio button";
    case Role::CheckBox: return "check box";
    case Role::TextEntry: return "text";
    case Role::ProgressBar: return "progress bar";
    case Role::Label: return "label";
    }
    return "?";
}

struct Expected {
    Role role;
    std::string name;
    bool checked = false;

    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << roleName(e.role) << " «" << e.name << "»" << (e.checked ? " checked" : "");
}

// What `nodes` show, text lines and controls, in reading order.
std::vector<Expected> shownBy(const std::vector<AccessibleNode>& nodes) {
    std::vector<Expected> shown;
    for (const AccessibleNode& n : nodes) shown.push_back({n.control.role, n.control.name, n.control.checked});
    return shown;
}

Expected line(const std::string& text) {
    return {Role::Label, text};
}

// Every screen's text lines and controls, the footer's server line, the
// speed limit's unit and refusal and the title under the art (drawn beside
// the widgets) among them; the title last, after the screen.
TEST_F(AccessibleTreeTest, EachScreenExposesExactlyItsControls) {
    const Expected game = line("Игра");
    const Expected title = line("Ondrel Quest");
    const Expected toDownload = line("Нужно скачать 5.0 МБ (3 файлов), свободно на диске 0 Б");
    const Expected installed = line("3 файлов, 5.0 МБ  |  /home/u/Games/quest");
    const Expected verify{Role::PushButton, "Проверить файлы"};
    const Expected settings{Role::PushButton, "Настройки"};
    const Expected server = line("Сервер: 127.0.0.1");
    const Expected support{Role::PushButton, "Поддержка"};
    const Expected brand = line("Ondrel Game");
    const Expected version = line("Launcher 1.0");
    const Expected limitLabel = line("Ограничение скорости");
    const Expected limit{Role::TextEntry, "Ограничение скорости"};
    const Expected unit = line("МБ/с");
    const std::vector<Expected> settingsRows = {
        {Role::PushButton, "Скрыть настройки"},
        line("Папка установки (игра ставится в подпапку)"),
        {Role::TextEntry, "Папка установки (игра ставится в подпапку)"},
        {Role::PushButton, "Применить"},
        limitLabel,
        limit,
        unit};
    const std::vector<Expected> scaleRows = {line("Масштаб интерфейса"),
                                             {Role::RadioButton, "Авто", true},
                                             {Role::RadioButton, "100 %"},
                                             {Role::RadioButton, "125 %"},
                                             {Role::RadioButton, "150 %"},
                                             {Role::RadioButton, "200 %"},
                                             {Role::CheckBox, "Закрывать лаунчер после запуска игры", true},
                                             line("Подписи выпусков не проверяются"),
                                             server,
                                             support,
                                             brand,
                                             version};
    const auto joined = [](std::vector<Expected> a, const std::vector<Expected>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        LauncherState state;
        void (*adjust)(LauncherView&);
        bool openSettings;
        const char* typedLimit;  // typed into the speed limit field and left with Enter
        std::vector<Expected> shown;
    };
    const Case cases[] = {
        {"not installed", LauncherState::NeedsDownload, [](LauncherView&) {}, false, nullptr,
         {game, title, line("Игра ещё не установлена"), toDownload, {Role::PushButton, "Установить"}, verify,
          settings, server, support, brand, version}},
        {"update", LauncherState::NeedsDownload, [](LauncherView& v) { v.installed = true; }, false, nullptr,
         {game, title, line("Доступно обновление"), toDownload, {Role::PushButton, "Обновить"}, verify, settings,
          server, support, brand, version}},
        {"paused", LauncherState::NeedsDownload, [](LauncherView& v) { v.interrupted = true; }, false, nullptr,
         {game, title, line("Игра ещё не установлена"), toDownload, {Role::PushButton, "Продолжить загрузку"},
          verify, settings, server, support, brand, version}},
        {"downloading", LauncherState::Downloading, [](LauncherView& v) { v.downloadedBytes = 1 << 20; }, false,
         nullptr,
         {line("Загрузка"), title, {Role::ProgressBar, ""}, line("20%   1.0 МБ / 5.0 МБ   0 Б/с   осталось --:--"),
          {Role::PushButton, "Пауза"}, line("Загруженное сохранится, дальше докачается с этого места"), limitLabel,
          limit, unit, server, support, brand, version}},
        {"downloading, a limit refused", LauncherState::Downloading,
         [](LauncherView& v) { v.downloadedBytes = 1 << 20; }, false, "abc",
         {line("Загрузка"), title, {Role::ProgressBar, ""}, line("20%   1.0 МБ / 5.0 МБ   0 Б/с   осталось --:--"),
          {Role::PushButton, "Пауза"}, line("Загруженное сохранится, дальше докачается с этого места"), limitLabel,
          limit, unit, line(speedLimitRefusal()), server, support, brand, version}},
        {"error", LauncherState::Error,
         [](LauncherView& v) { v.failure = {.kind = FailureKind::NoConnection, .detail = "отказ"}; }, false, nullptr,
         {line("Не получилось"), line("Нет связи с сервером: отказ"), {Role::PushButton, "Повторить"}, server, support,
          brand, version}},
        {"ready", LauncherState::Ready, [](LauncherView&) {}, false, nullptr,
         {game, title, line("Установлена последняя версия"), installed, {Role::PushButton, "Играть"}, verify,
          settings, server, support, brand, version}},
        {"settings open", LauncherState::Ready, [](LauncherView&) {}, true, nullptr,
         joined(joined({game, title, line("Установлена последняя версия"), installed, {Role::PushButton, "Играть"},
                        verify},
                       settingsRows),
                scaleRows)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherView v = view(c.state);
        c.adjust(v);
        if (c.openSettings) {
            panel.frame(commands, v);
            ASSERT_TRUE(panel.clickText(commands, v, "Настройки"));
        }
        if (c.typedLimit) typeIntoLimit(v, c.typedLimit);
        const std::vector<AccessibleNode> nodes = nodesOf(v);
        EXPECT_EQ(shownBy(nodes), c.shown);
        // Each control and text line where the window draws it.
        for (const AccessibleNode& n : nodes) {
            if (n.control.role == Role::PushButton) {
                const std::optional<ImRect> drawn = panel.button(n.control.name);
                ASSERT_TRUE(drawn) << n.control.name;
                EXPECT_NEAR(n.control.min.x, drawn->Min.x, 2.0f) << n.control.name;
                EXPECT_NEAR(n.control.min.y, drawn->Min.y, 2.0f) << n.control.name;
            }
            if (n.control.role != Role::Label || !n.control.showing) continue;
            EXPECT_TRUE(panel.showsParagraph(n.control.name)) << n.control.name;
            // A line of its own (not wrapped) starts where the node does.
            if (const DrawnText* drawn = panel.find(n.control.name)) {
                EXPECT_NEAR(n.control.min.x, drawn->pos.x, 2.0f) << n.control.name;
                EXPECT_NEAR(n.control.min.y, drawn->pos.y, 2.0f) << n.control.name;
            }
        }
        if (c.openSettings) {
            ASSERT_TRUE(panel.clickText(commands, v, "Скрыть настройки"));
        }
    }
}

// A download's bar: its value in percent and the figures shown under it.
TEST_F(AccessibleTreeTest, ProgressBarHasItsValueAndFigures) {
    LauncherView v = view(LauncherState::Downloading);
    v.downloadedBytes = (5 << 20) / 4;
    v.speed = 1 << 20;
    const std::vector<AccessibleNode> nodes = nodesOf(v);
    const auto bar = std::find_if(nodes.begin(), nodes.end(),
                                  [](const AccessibleNode& n) { return n.control.role == Role::ProgressBar; });
    ASSERT_NE(bar, nodes.end());
    EXPECT_NEAR(bar->control.value, 25.0, 0.01);
    EXPECT_EQ(bar->text, downloadStatistics(v));
    EXPECT_NE(bar->text.find("1.2 МБ / 5.0 МБ"), std::string::npos) << bar->text;
}

// The main action has the focus when its screen appears, and the tree says
// so; Tab moves it to the next control.
TEST_F(AccessibleTreeTest, FocusFollowsTheKeyboard) {
    const LauncherView v = view(LauncherState::Ready);
    const auto focused = [](const std::vector<AccessibleNode>& nodes) {
        std::vector<std::string> names;
        for (const AccessibleNode& n : nodes) {
            if (n.control.focused) names.push_back(n.control.name);
        }
        return names;
    };
    EXPECT_EQ(focused(nodesOf(v)), std::vector<std::string>{"Играть"});
    panel.press(commands, v, ImGuiKey_Tab);  // the first Tab shows the ring where the focus is
    EXPECT_EQ(focused(nodesOf(v)), std::vector<std::string>{"Играть"});
    panel.press(commands, v, ImGuiKey_Tab);
    EXPECT_EQ(focused(nodesOf(v)), std::vector<std::string>{"Проверить файлы"});
    panel.press(commands, v, ImGuiKey_Tab);
    EXPECT_EQ(focused(nodesOf(v)), std::vector<std::string>{"Настройки"});
}

// The control of `role` named `name` among `nodes`; its id, 0 when none.
ImGuiID idOf(const std::vector<AccessibleNode>& nodes, Role role, const std::string& name) {
    for (const AccessibleNode& n : nodes) {
        if (n.control.role == role && n.control.name == name) return n.control.id;
    }
    return 0;
}

// A focus asked for through the tree lands on that control with its ring
// shown, as Tab would put it there, and Tab goes on from it.
TEST_F(AccessibleTreeTest, AskedFocusMovesTheRingAsTabWould) {
    const LauncherView v = view(LauncherState::Ready);
    struct Case {
        const char* asked;
        const char* afterTab;
    };
    const Case cases[] = {{"Настройки", "Поддержка"}, {"Поддержка", "Играть"}, {"Проверить файлы", "Настройки"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const ImGuiID id = idOf(nodesOf(v), Role::PushButton, c.asked);
        ASSERT_NE(id, 0u);
        focusWhenDrawn(id);
        const std::vector<AccessibleNode> nodes = nodesOf(v);
        EXPECT_EQ(panel.focused(), c.asked);
        for (const AccessibleNode& n : nodes) EXPECT_EQ(n.control.focused, n.control.name == c.asked) << n.control.name;
        panel.press(commands, v, ImGuiKey_Tab);
        panel.frame(commands, v);
        EXPECT_EQ(panel.focused(), c.afterTab);
    }
    EXPECT_TRUE(commands.calls.empty()) << commands.calls.front();
}

// A focus asked for a control that is not drawn lapses: it never jumps to
// the control when it comes back later.
TEST_F(AccessibleTreeTest, AskedFocusLapsesWhenTheControlIsGone) {
    const LauncherView ready = view(LauncherState::Ready);
    const ImGuiID settings = idOf(nodesOf(ready), Role::PushButton, "Настройки");
    ASSERT_NE(settings, 0u);
    LauncherView error = view(LauncherState::Error);
    error.failure.kind = FailureKind::NoConnection;
    focusWhenDrawn(settings);
    for (int i = 0; i < 5; ++i) panel.frame(commands, error);
    panel.frame(commands, ready);
    panel.frame(commands, ready);
    EXPECT_EQ(panel.focused(), "");
}

// An entry's text set through the tree is typed into the field and the
// field left: the panel takes it exactly as typed text, saved or refused
// with its reason shown.
TEST_F(AccessibleTreeTest, EntryTextIsTypedAndTakenAsTyping) {
    struct Case {
        const char* held;
        std::string asked;
        std::vector<std::string> calls;
        bool refused;
    };
    const Case cases[] = {
        {"", "7", {"setSpeedLimit 7"}, false},
        {"3", "2,5", {"setSpeedLimit 2,5"}, false},
        {"3", "много", {"setSpeedLimit много"}, true},
        {"3", "3", {}, false},  // the same text: nothing edited, nothing taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        PanelFrame fresh;
        RecordedCommands sink;
        LauncherView v = view(LauncherState::Downloading);
        v.speedLimit = c.held;
        watchControls(true);
        for (int i = 0; i < 3; ++i) fresh.frame(sink, v);
        const ImGuiID id = idOf(accessibleNodes(takeControls()), Role::TextEntry, "Ограничение скорости");
        ASSERT_NE(id, 0u);
        askFieldEdit(id, c.asked);
        for (int i = 0; i < 10 && fieldEditPending(); ++i) fresh.frame(sink, v);
        EXPECT_FALSE(fieldEditPending());
        EXPECT_EQ(sink.calls, c.calls);
        takeControls();
        fresh.frame(sink, v);
        const std::vector<AccessibleNode> nodes = accessibleNodes(takeControls());
        const auto entry = std::find_if(nodes.begin(), nodes.end(),
                                        [](const AccessibleNode& n) { return n.control.role == Role::TextEntry; });
        ASSERT_NE(entry, nodes.end());
        EXPECT_EQ(entry->text, c.asked);
        EXPECT_EQ(fresh.contains(speedLimitRefusal()), c.refused);
        EXPECT_EQ(std::any_of(nodes.begin(), nodes.end(),
                              [](const AccessibleNode& n) { return n.control.name == speedLimitRefusal(); }),
                  c.refused);
    }
}

// Nothing is gathered while no one listens; the first screen is announced.
TEST_F(AccessibleTreeTest, GatheredOnlyWhileWatched) {
    const LauncherView v = view(LauncherState::Ready);
    panel.frame(commands, v);
    EXPECT_TRUE(takeControls().empty());
    const std::vector<AccessibleNode> nodes = nodesOf(v);
    EXPECT_EQ(screenAnnouncement(nodes),
              "Игра. Ondrel Quest. Установлена последняя версия. 3 файлов, 5.0 МБ  |  /home/u/Games/quest");
    watchControls(false);
    panel.frame(commands, v);
    EXPECT_TRUE(takeControls().empty());
}

}  // namespace

}  // namespace ondrel
