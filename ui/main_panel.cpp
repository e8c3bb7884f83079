#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/frame_request.h"
#include "ui/layout.h"
#include "ui/main_panel.h"
#include "ui/navigation.h"
#include "ui/palette.h"
#include "ui/server_name.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

// The column's elements end one item spacing above the footer; where they do
// not fit, the column scrolls. Its clip edge lies layout::kEdgeRoom lower, and
// a clear band is always left above the footer.
constexpr float kFooterGap = 10.0f;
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

// The rows of a progress (its bar and the lines about it) from where the
// cursor stands at construction to the last element drawn before end(): a
// frame that only moves the progress on redraws these alone.
class ProgressRows {
public:
    ProgressRows() : top_(ImGui::GetCursorScreenPos()) {}
    // Half the item spacing more below: descenders («g», «у») reach past a line's height.
    void end(float width) const {
        const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y / 2;
        requestProgressRows(ImGui::GetWindowDrawList(), top_, ImVec2(top_.x + width, bottom));
    }

private:
    ImVec2 top_;
};

// The footer under the column: the server's name and the support button.
void drawFooter(const PanelInput& in, float x, float width, float footerY) {
    ImGui::SetCursorPos(ImVec2(x, footerY));
    drawTextLine(in.fonts.small, palette::mutedText, serverLine(serverDisplayName(in.view.serverUrl)));
    const ImVec2 supportSize = in.px(layout::kSupportButton);
    ImGui::SameLine(x + width - supportSize.x);
    if (drawButton(in.px, "##support", supportLabel().c_str(), false, true, in.fonts.small, supportSize)) {
        in.commands.openSupport();
    }
}

}  // namespace

void MainPanel::draw(const PanelInput& in, SettingsPanel& settings, float x, float width, float height) {
    // Every new screen gives its main action the focus, or takes the focus
    // away where it has none.
    if (!shown_ || in.view.state != state_) focusPrimary_ = true;
    shown_ = true;
    state_ = in.view.state;
    focusWatch_.begin();
    const float footerY = height - in.px(layout::kFooterRise);
    ImGui::PushID("right");
    drawColumn(in, settings, x, width, footerY);
    drawFooter(in, x, width, footerY);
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

void MainPanel::drawColumn(const PanelInput& in, SettingsPanel& settings, float x, float width, float footerY) {
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    const float columnTop = px(layout::kColumnTop);
    const float sideMargin = px(kSideMargin);
    ImGui::SetCursorPos(ImVec2(x - sideMargin, columnTop));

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
                            std::max(footerY - px(kFooterGap) + px(layout::kEdgeRoom) - columnTop, 1.0f));
    // With the settings open in the game card, the settings area below has
    // the scrollbar: the column scrolls only as far as the main action.
    const bool card = v.state == LauncherState::Ready || v.state == LauncherState::NeedsDownload;
    const ImGuiWindowFlags bar = card && settings.open() ? ImGuiWindowFlags_NoScrollbar : 0;
    // Flattened: the column's controls and the footer's share one focus order.
    if (ImGui::BeginChild("##column", columnSize, ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NavFlattened | bar)) {
        drawScreen(in, settings, sideMargin, width);
        // The content ends layout::kEdgeRoom below the last element.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + px(layout::kEdgeRoom));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
}

// One screen of the column, by the controller's state; every element starts
// at the column's left edge.
void MainPanel::drawScreen(const PanelInput& in, SettingsPanel& settings, float left, float width) {
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    const Column c{left, width, px};
    if (v.state != LauncherState::Downloading) downloadLimitFilled_ = false;
    switch (v.state) {
    case LauncherState::Connecting:
        c.next();
        drawSpinner(px);
        c.gap(14);
        c.text(in.fonts.regular, palette::secondaryText, connectingText());
        break;
    case LauncherState::Verifying:
        drawCheckScreen(in, left, width);
        break;
    case LauncherState::Ready:
    case LauncherState::NeedsDownload:
        drawGameCard(in, settings, left, width);
        break;
    case LauncherState::Downloading:
        drawDownloadScreen(in, settings, left, width);
        break;
    case LauncherState::Error:
        c.text(in.fonts.bold, palette::text, errorTitle());
        c.gap(10);
        c.next();
        drawNotice(px, in.fonts.regular, v.failure ? describeFailure(v.failure) : unknownErrorText(), width);
        c.next();
        // A release accepted before whose signature only aged: its installed
        // game still starts (the clock may be wrong, the server late).
        if (v.playInstalled) {
            if (drawPrimaryButton(in, "##play", playLabel().c_str(), ImVec2(width, px(layout::kMainButtonHeight))))
                in.commands.launchGame();
            c.gap(6);
            c.next();
            const ImVec2 size(width, px(44));
            if (drawButton(px, "##retry", retryLabel().c_str(), false, true, in.fonts.small, size)) in.commands.retry();
            break;
        }
        if (drawPrimaryButton(in, "##retry", retryLabel().c_str(), ImVec2(width, px(layout::kRetryButtonHeight)))) {
            in.commands.retry();
        }
        break;
    }
}

// The check under way: its bar and the file read, and once reading has
// begun, a pause (reading large files can take minutes); a paused check goes
// on where it stopped.
void MainPanel::drawCheckScreen(const PanelInput& in, float left, float width) {
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    const UiFonts& fonts = in.fonts;
    const Column c{left, width, px};
    c.text(fonts.bold, palette::text, checkingTitle());
    c.gap(18);
    c.next();
    if (!v.checkPaused) drawSpinner(px);
    c.gap(14);
    c.text(fonts.regular, palette::secondaryText, v.checkPaused ? checkPausedText() : checkingText());
    if (v.verifyFraction > 0.0) {
        c.gap(12);
        c.next();
        const ProgressRows rows;
        drawProgressBar(px, static_cast<float>(v.verifyFraction), ImVec2(width, px(26)));
        c.text(fonts.small, palette::mutedText, v.currentFile);
        rows.end(width);
    }
    if (v.verifyFraction <= 0.0 && !v.checkPaused) return;
    c.gap(18);
    c.next();
    const std::string label = v.checkPaused ? checkContinueLabel() : pauseLabel();
    if (drawButton(px, "##check", label.c_str(), v.checkPaused, true, fonts.small, ImVec2(width / 2, px(44)))) {
        if (v.checkPaused) {
            in.commands.recheck(false);
        } else {
            in.commands.pause();
        }
    }
}

// The game, whether it is installed and up to date, its main action, a
// notice, the check button and the settings panel.
void MainPanel::drawGameCard(const PanelInput& in, SettingsPanel& settings, float left, float width) {
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    const UiFonts& fonts = in.fonts;
    const Column c{left, width, px};
    c.text(fonts.small, palette::mutedText, gameCaption());
    c.text(fonts.title, palette::text, v.gameName);
    c.gap(6);
    const bool ready = v.state == LauncherState::Ready;
    c.text(fonts.regular, ready ? palette::accent : palette::text, gameStatusText(v));
    c.text(fonts.small, palette::mutedText, ready ? installedSummary(v) : pendingDownloadText(v));
    c.gap(18);
    c.next();
    // The state stays Ready after a launch; a failure shows in the notice below from the next frame on.
    const ImVec2 size(width, px(layout::kMainButtonHeight));
    const float actionTop = ImGui::GetCursorPosY();
    if (ready && drawPrimaryButton(in, "##play", playLabel().c_str(), size)) in.commands.launchGame();
    if (!ready && drawPrimaryButton(in, "##dl", downloadActionLabel(v).c_str(), size)) in.commands.startDownload();
    if (v.failure) {
        c.gap(4);
        c.next();
        drawNotice(px, fonts.regular, describeFailure(v.failure), width);
    }
    c.gap(6);
    c.next();
    const ImVec2 verifySize((width - ImGui::GetStyle().ItemSpacing.x) / 2, px(44));
    if (drawButton(px, "##verify", verifyLabel().c_str(), false, true, fonts.small, verifySize)) {
        in.commands.recheck(true);
    }
    c.gap(6);
    c.next();
    settings.draw(in, width, actionTop);
}

// The download under way: its bar and figures, the pause button and the
// speed limit, which applies to the running download at once.
void MainPanel::drawDownloadScreen(const PanelInput& in, SettingsPanel& settings, float left, float width) {
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    const UiFonts& fonts = in.fonts;
    const Column c{left, width, px};
    c.text(fonts.small, palette::mutedText, downloadCaption());
    c.text(fonts.title, palette::text, v.gameName);
    c.gap(18);
    c.next();
    const ProgressRows rows;
    drawProgressBar(px, static_cast<float>(downloadFraction(v)), ImVec2(width, px(34)));
    c.gap(4);
    c.text(fonts.regular, palette::secondaryText, downloadStatistics(v));
    c.text(fonts.small, palette::mutedText, v.currentFile);
    rows.end(width);
    c.gap(18);
    c.next();
    if (drawButton(px, "##cancel", pauseLabel().c_str(), false, true, fonts.small, px(ImVec2(160, 44)))) {
        in.commands.pause();
    }
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(12));
    drawWrappedText(fonts.small, palette::mutedText, pauseKeepsText(), width - px(180));
    // The limit applies to the running download at once: the moment
    // a player notices the download hogging the line is now.
    if (!downloadLimitFilled_) settings.fillSpeedLimitField(v);
    downloadLimitFilled_ = true;
    c.gap(18);
    c.next();
    settings.drawSpeedLimitField(in, ImGui::GetCursorPosX(), width);
}

bool MainPanel::drawPrimaryButton(const PanelInput& in, const char* id, const char* label, ImVec2 size) {
    const bool pressed = drawButton(in.px, id, label, true, true, in.fonts.bold, size);
    if (focusPrimary_) {
        focusLastItem();
        focusPrimary_ = false;
    }
    return pressed;
}

}  // namespace ondrel
