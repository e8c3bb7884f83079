#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "storage/settings.h"
#include "ui/navigation.h"
#include "ui/palette.h"
#include "ui/settings_panel.h"
#include "ui/texts.h"
#include "ui/utf8_fit.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

// Copies at most size − 1 bytes, never half a character, and always terminates.
void copyCut(const std::string& text, char* buffer, size_t size) {
    const size_t n = utf8Fit(text, size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The settings area is never shorter than this (at scale 1), however much
// the card above it holds: two rows of settings.
constexpr float kLeastArea = 110.0f;

}  // namespace

// Taken when the field is left after an edit (Enter, Tab or a click
// elsewhere), not at every key: "1" on the way to "10" is no limit to save.
// Text that is no limit stays in the field with the reason beside it. A
// click selects the whole number, so typing replaces it.
void SettingsPanel::drawSpeedLimitField(const PanelInput& in, float left, float width) {
    ImGui::SetCursorPosX(left);
    drawWrappedText(in.fonts.small, palette::mutedText, speedLimitLabel(), width);
    ImGui::SetCursorPosX(left);
    ImGui::SetNextItemWidth(in.px(180));
    drawTextField(in.px, "##speed", speedLimitHint(), speedLimitInput_, sizeof speedLimitInput_,
                  ImGuiInputTextFlags_AutoSelectAll);
    if (ImGui::IsItemDeactivatedAfterEdit())
        speedLimitRefused_ = !in.commands.setSpeedLimit(std::string(speedLimitInput_));
    ImGui::SameLine();  // on the field's text line
    drawTextLine(nullptr, palette::secondaryText, speedLimitUnit());
    if (!speedLimitRefused_) return;
    ImGui::SameLine();
    drawTextLine(in.fonts.small, palette::alertText, speedLimitRefusal());
}

// One button per choice in a row as wide as the panel, the one in force lit.
void SettingsPanel::drawInterfaceScaleChoice(const PanelInput& in, float left, float width) {
    const int choices[] = {kAutoInterfaceScale, kInterfaceScales[0], kInterfaceScales[1], kInterfaceScales[2],
                           kInterfaceScales[3]};
    constexpr int kCount = static_cast<int>(std::size(choices));
    ImGui::SetCursorPosX(left);
    drawWrappedText(in.fonts.small, palette::mutedText, interfaceScaleLabel(), width);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 size(std::floor((width - spacing * (kCount - 1)) / kCount), in.px(36));
    for (int i = 0; i < kCount; ++i) {
        if (i == 0) {
            ImGui::SetCursorPosX(left);
        } else {
            ImGui::SameLine();
        }
        const std::string id = "##scale" + std::to_string(choices[i]);
        const std::string name = interfaceScaleChoice(choices[i]);
        const bool chosen = validInterfaceScale(in.view.interfaceScale) == choices[i];
        if (drawChoice(in.px, id.c_str(), name.c_str(), chosen, in.fonts.small, size) && !chosen) {
            in.commands.setInterfaceScale(choices[i]);
        }
    }
}

void SettingsPanel::fillSpeedLimitField(const LauncherView& v) {
    copyCut(v.speedLimit, speedLimitInput_, sizeof speedLimitInput_);
    speedLimitRefused_ = false;
}

void SettingsPanel::draw(const PanelInput& in, float width, float actionTop) {
    const float left = ImGui::GetCursorPosX();
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    // Escape or B closes the open panel and leaves the focus on its toggle.
    const bool back = open_ && backPressed();
    bool toggle = back;
    if (drawButton(px, "##set", settingsToggleLabel(open_ != back).c_str(), false, true, in.fonts.small,
                   px(ImVec2(170, 36)))) {
        toggle = !toggle;
    }
    if (back) focusLastItem();
    bool opened = false;
    if (toggle) {
        open_ = !open_;
        opened = open_;
        // On every toggle: text typed and not applied gives way to the current folder.
        copyCut(v.installDir, installDirInput_, sizeof installDirInput_);
        fillSpeedLimitField(v);
    }
    if (!open_) return;

    // The area is as tall as its rows (as the last frame measured them), at
    // most what the column shows below the toggle once scrolled to the main
    // action, and never less than kLeastArea.
    const float columnHeight = ImGui::GetWindowHeight();
    const float belowAction = ImGui::GetCursorPosY() - actionTop;
    const float room = std::max(columnHeight - belowAction - px(layout::kEdgeRoom), px(kLeastArea));
    const float area = rowsHeight_ > 0.0f ? std::min(rowsHeight_, room) : room;
    ImGui::SetCursorPosX(0.0f);
    // Flattened: Tab goes on from the toggle into the area and out of it.
    if (ImGui::BeginChild("##settings", ImVec2(ImGui::GetWindowWidth(), area), ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NavFlattened)) {
        drawRows(in, left, width);
        rowsHeight_ = ImGui::GetCursorPosY();
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    ImGui::EndChild();
    // Opening the panel scrolls the column to the main action, the area under it as tall as it gets.
    if (opened) ImGui::SetScrollHereY(1.0f);
}

void SettingsPanel::drawRows(const PanelInput& in, float left, float width) {
    const Scaled& px = in.px;
    const LauncherView& v = in.view;
    ImGui::SetCursorPosX(left);
    ImGui::Dummy(ImVec2(0, px(4)));
    ImGui::SetCursorPosX(left);
    drawWrappedText(in.fonts.small, palette::mutedText, installDirLabel(), width);

    ImGui::SetCursorPosX(left);
    // The field, the theme's spacing and the button make the row exactly the panel's width.
    const ImVec2 applySize = px(ImVec2(120, 50));
    ImGui::SetNextItemWidth(width - applySize.x - ImGui::GetStyle().ItemSpacing.x);
    drawTextField(px, "##dir", {}, installDirInput_, sizeof installDirInput_);
    ImGui::SameLine();
    if (drawButton(px, "##apply", applyLabel().c_str(), false, true, in.fonts.small, applySize)) {
        in.commands.applyInstallDir(std::string(installDirInput_));
    }

    drawSpeedLimitField(in, left, width);

    drawInterfaceScaleChoice(in, left, width);

    ImGui::SetCursorPosX(left);
    bool closeOnLaunch = v.closeOnLaunch;
    if (drawCheckbox(px, closeOnLaunchLabel(), &closeOnLaunch)) in.commands.setCloseOnLaunch(closeOnLaunch);
    if (!v.releasesChecked) {
        ImGui::SetCursorPosX(left);
        drawWrappedText(in.fonts.small, palette::mutedText, uncheckedReleasesNotice(), width);
    }
    // The last row's focus ring stays whole at the area's end.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + px(layout::kEdgeRoom));
}

}  // namespace ondrel
