#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/process.h"
#include "ui/format.h"
#include "ui/launcher_ui.h"
#include "ui/navigation.h"
#include "ui/palette.h"
#include "ui/server_name.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

// The column's elements end one item spacing above the footer; where they do
// not fit, the column scrolls. Its clip edge lies a little lower, so that the
// last element's border, shadow or focus ring stays whole when scrolled to the
// end, and a clear band is always left above the footer.
constexpr float kFooterGap = 10.0f;
constexpr float kEdgeRoom = 4.0f;
// The column's region reaches a little past the panel on both sides, so that
// focus rings, pressed faces and the scrollbar stay outside the panel's width
// and nothing inside moves when the scrollbar appears.
constexpr float kSideMargin = 8.0f;
constexpr float kScrollbarGap = 6.0f;
constexpr float kScrollbarSize = 10.0f;  // the grab inside is 4 pixels wide

// One element under the other, every one starting at the column's left edge.
struct Column {
    float left;
    float width;
    const Scaled& px;

    void text(ImFont* font, ImU32 colour, const std::string& line) const {
        ImGui::SetCursorPosX(left);
        drawWrappedText(font, colour, line, width);
    }
    // A gap of `height` at scale 1.
    void gap(float height) const {
        ImGui::SetCursorPosX(left);
        ImGui::Dummy(ImVec2(0.0f, px(height)));
    }
    // Puts the cursor back at the left edge before an element drawn by the caller.
    void next() const { ImGui::SetCursorPosX(left); }
};

}  // namespace

void LauncherUi::drawMainPanel(LauncherCommands& commands, const LauncherView& v, float x, float width, float height) {
    const Scaled& px = px_;
    // Every new screen gives its main action the focus, or takes the focus
    // away where it has none.
    if (!panelShown_ || v.state != panelState_) focusPrimary_ = true;
    panelShown_ = true;
    panelState_ = v.state;
    focusWatch_.begin();
    const float footerY = height - px(layout::kFooterRise);
    const float columnTop = px(layout::kColumnTop);
    const float sideMargin = px(kSideMargin);
    ImGui::SetCursorPos(ImVec2(x - sideMargin, columnTop));
    ImGui::PushID("right");

    // The column lives in a child region from its top down to the footer: while
    // it fits, every position is as laid out; when it does not (settings
    // opened under a notice, a long error), it scrolls instead of running
    // into the footer or past the window's bottom edge.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, px(kScrollbarSize));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, palette::well);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, palette::outline);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, palette::mutedText);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, palette::accent);
    // Every screen starts at its top: where the state changes, the scroll
    // position of the previous screen is dropped before the column is laid
    // out, not a frame later.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID shownKey = ImGui::GetID("##shown");
    const int shown = static_cast<int>(v.state);
    if (storage->GetInt(shownKey, shown) != shown) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
    storage->SetInt(shownKey, shown);
    const ImVec2 columnSize(sideMargin + width + px(kScrollbarGap) + px(kScrollbarSize),
                            std::max(footerY - px(kFooterGap) + px(kEdgeRoom) - columnTop, 1.0f));
    // Flattened: the column's controls and the footer's share one focus order.
    if (ImGui::BeginChild("##column", columnSize, ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NavFlattened)) {
        drawScreen(commands, v, sideMargin, width);
        // The content ends kEdgeRoom below the last element.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + px(kEdgeRoom));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);

    ImGui::SetCursorPos(ImVec2(x, footerY));
    ImGui::PushFont(fonts_.small);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::mutedText);
    ImGui::Text("Сервер: %s", serverDisplayName(v.serverUrl).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const ImVec2 supportSize = px(layout::kSupportButton);
    ImGui::SameLine(x + width - supportSize.x);
    if (drawButton(px, "##support", "Поддержка", false, true, fonts_.small, supportSize)) openLink(v.supportLink);
    ImGui::PopID();

    if (focusPrimary_) {
        // A screen without a main action: no control keeps the focus.
        dropFocus();
        focusPrimary_ = false;
    } else if (focusWatch_.lost()) {
        // The focused control went (a back key, a closed panel): the main action takes it next frame.
        focusPrimary_ = true;
    }
}

// One screen of the column, by the controller's state; every element starts
// at the column's left edge.
void LauncherUi::drawScreen(LauncherCommands& commands, const LauncherView& v, float left, float width) {
    const Scaled& px = px_;
    const Column c{left, width, px};
    if (v.state != LauncherState::Downloading) downloadLimitFilled_ = false;
    switch (v.state) {
    case LauncherState::Connecting:
        c.next();
        drawSpinner(px);
        c.gap(14);
        c.text(fonts_.regular, palette::secondaryText, connectingText());
        break;
    case LauncherState::Verifying:
        drawCheckScreen(commands, v, left, width);
        break;
    case LauncherState::Ready:
    case LauncherState::NeedsDownload:
        drawGameCard(commands, v, left, width);
        break;
    case LauncherState::Downloading:
        drawDownloadScreen(commands, v, left, width);
        break;
    case LauncherState::Error:
        c.text(fonts_.bold, palette::text, "Не получилось");
        c.gap(10);
        c.next();
        drawNotice(px, fonts_.regular, v.failure ? describeFailure(v.failure) : std::string("Неизвестная ошибка"),
                   width);
        c.next();
        // A release accepted before whose signature only aged: its installed
        // game still starts (the clock may be wrong, the server late).
        if (v.playInstalled) {
            if (drawPrimaryButton("##play", "Играть", ImVec2(width, px(layout::kMainButtonHeight))))
                commands.launchGame();
            c.gap(6);
            c.next();
            const ImVec2 size(width, px(44));
            if (drawButton(px, "##retry", "Повторить", false, true, fonts_.small, size)) commands.retry();
            break;
        }
        if (drawPrimaryButton("##retry", "Повторить", ImVec2(width, px(layout::kRetryButtonHeight)))) commands.retry();
        break;
    }
}

// The check under way: its bar and the file read, and once reading has
// begun, a pause (reading large files can take minutes); a paused check goes
// on where it stopped.
void LauncherUi::drawCheckScreen(LauncherCommands& commands, const LauncherView& v, float left, float width) {
    const Scaled& px = px_;
    const Column c{left, width, px};
    c.text(fonts_.bold, palette::text, checkingTitle());
    c.gap(18);
    c.next();
    if (!v.checkPaused) drawSpinner(px);
    c.gap(14);
    c.text(fonts_.regular, palette::secondaryText,
           v.checkPaused ? checkPausedText()
                         : "Сверяем файлы с версией на сервере. Это нужно только когда что-то изменилось.");
    if (v.verifyFraction > 0.0) {
        c.gap(12);
        c.next();
        drawProgressBar(px, static_cast<float>(v.verifyFraction), ImVec2(width, px(26)));
        c.text(fonts_.small, palette::mutedText, v.currentFile);
    }
    if (v.verifyFraction <= 0.0 && !v.checkPaused) return;
    c.gap(18);
    c.next();
    const std::string label = v.checkPaused ? checkContinueLabel() : checkPauseLabel();
    if (drawButton(px, "##check", label.c_str(), v.checkPaused, true, fonts_.small, ImVec2(width / 2, px(44)))) {
        if (v.checkPaused) {
            commands.recheck(false);
        } else {
            commands.pause();
        }
    }
}

// The game, whether it is installed and up to date, its main action, a
// notice, the check button and the settings panel.
void LauncherUi::drawGameCard(LauncherCommands& commands, const LauncherView& v, float left, float width) {
    const Scaled& px = px_;
    const Column c{left, width, px};
    c.text(fonts_.small, palette::mutedText, "Игра");
    c.text(fonts_.title, palette::text, v.gameName);
    c.gap(6);
    if (v.state == LauncherState::Ready) {
        c.text(fonts_.regular, palette::accent, gameStatusText(v));
        c.text(fonts_.small, palette::mutedText,
               std::to_string(v.fileCount) + " файлов, " + formatBytes(v.totalBytes) + "  |  " + v.gameFolder);
        c.gap(18);
        c.next();
        // The state stays Ready; a failure shows in the notice below from the next frame on.
        const ImVec2 size(width, px(layout::kMainButtonHeight));
        if (drawPrimaryButton("##play", "Играть", size)) commands.launchGame();
    } else {
        // The status line asks about an installation first, the button
        // about a pause first: an interrupted first installation reads
        // "not installed" above "continue".
        const char* label = v.interrupted ? "Продолжить загрузку" : v.installed ? "Обновить" : "Установить";
        c.text(fonts_.regular, palette::text, gameStatusText(v));
        c.text(fonts_.small, palette::mutedText, pendingDownloadText(v));
        c.gap(18);
        c.next();
        const ImVec2 size(width, px(layout::kMainButtonHeight));
        if (drawPrimaryButton("##dl", label, size)) commands.startDownload();
    }
    if (v.failure) {
        c.gap(4);
        c.next();
        drawNotice(px, fonts_.regular, describeFailure(v.failure), width);
    }
    c.gap(6);
    c.next();
    const ImVec2 verifySize((width - ImGui::GetStyle().ItemSpacing.x) / 2, px(44));
    if (drawButton(px, "##verify", "Проверить файлы", false, true, fonts_.small, verifySize)) {
        commands.recheck(true);
    }
    c.gap(6);
    c.next();
    drawSettingsPanel(commands, v, width);
}

// The download under way: its bar and figures, the pause button and the
// speed limit, which applies to the running download at once.
void LauncherUi::drawDownloadScreen(LauncherCommands& commands, const LauncherView& v, float left, float width) {
    const Scaled& px = px_;
    const Column c{left, width, px};
    c.text(fonts_.small, palette::mutedText, "Загрузка");
    c.text(fonts_.title, palette::text, v.gameName);
    c.gap(18);
    c.next();
    drawProgressBar(px, static_cast<float>(downloadFraction(v)), ImVec2(width, px(34)));
    c.gap(4);
    c.text(fonts_.regular, palette::secondaryText, downloadStatistics(v));
    c.text(fonts_.small, palette::mutedText, v.currentFile);
    c.gap(18);
    c.next();
    if (drawButton(px, "##cancel", "Пауза", false, true, fonts_.small, px(ImVec2(160, 44)))) commands.pause();
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(12));
    drawWrappedText(fonts_.small, palette::mutedText, "Загруженное сохранится, дальше докачается с этого места",
                    width - px(180));
    // The limit applies to the running download at once: the moment
    // a player notices the download hogging the line is now.
    if (!downloadLimitFilled_) fillSpeedLimitField(v);
    downloadLimitFilled_ = true;
    c.gap(18);
    c.next();
    drawSpeedLimitField(commands, ImGui::GetCursorPosX(), width);
}

bool LauncherUi::drawPrimaryButton(const char* id, const char* label, ImVec2 size) {
    const bool pressed = drawButton(px_, id, label, true, true, fonts_.bold, size);
    if (focusPrimary_) {
        focusLastItem();
        focusPrimary_ = false;
    }
    return pressed;
}

}  // namespace ondrel
