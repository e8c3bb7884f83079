#include <imgui.h>

#include <cstring>
#include <string>

#include "ui/launcher_ui.h"
#include "ui/palette.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

// Copies at most size − 1 bytes and always terminates. A cut never splits a
// UTF-8 sequence, so the field shows no broken character.
void copyCut(const std::string& text, char* buffer, size_t size) {
    size_t n = text.size();
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

// Taken when the field is left after an edit (Enter, Tab or a click
// elsewhere), not at every key: "1" on the way to "10" is no limit to save.
// Text that is no limit stays in the field with the reason beside it. A
// click selects the whole number, so typing replaces it.
void LauncherUi::drawSpeedLimitField(LauncherCommands& commands, float left, float width) {
    ImGui::SetCursorPosX(left);
    drawWrappedText(fonts_.small, palette::mutedText, "Ограничение скорости", width);
    ImGui::SetCursorPosX(left);
    ImGui::SetNextItemWidth(180);
    ImGui::InputTextWithHint("##speed", "без ограничения", speedLimitInput_, sizeof speedLimitInput_,
                             ImGuiInputTextFlags_AutoSelectAll);
    if (ImGui::IsItemDeactivatedAfterEdit())
        speedLimitRefused_ = !commands.setSpeedLimit(std::string(speedLimitInput_));
    ImGui::SameLine();  // on the field's text line
    ImGui::PushStyleColor(ImGuiCol_Text, palette::secondaryText);
    ImGui::TextUnformatted("МБ/с");
    ImGui::PopStyleColor();
    if (!speedLimitRefused_) return;
    ImGui::SameLine();
    ImGui::PushFont(fonts_.small);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::alertText);
    ImGui::TextUnformatted(speedLimitRefusal().c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void LauncherUi::fillSpeedLimitField(const LauncherView& v) {
    copyCut(v.speedLimit, speedLimitInput_, sizeof speedLimitInput_);
    speedLimitRefused_ = false;
}

void LauncherUi::drawSettingsPanel(LauncherCommands& commands, const LauncherView& v, float width) {
    const float left = ImGui::GetCursorPosX();
    bool opened = false;
    if (drawButton("##set", settingsOpen_ ? "Скрыть настройки" : "Настройки", false, true, fonts_.small,
                   ImVec2(170, 36))) {
        settingsOpen_ = !settingsOpen_;
        opened = settingsOpen_;
        // On every toggle: text typed and not applied gives way to the current folder.
        copyCut(v.installDir, installDirInput_, sizeof installDirInput_);
        fillSpeedLimitField(v);
    }
    if (!settingsOpen_) return;

    ImGui::SetCursorPosX(left);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetCursorPosX(left);
    drawWrappedText(fonts_.small, palette::mutedText, "Папка установки (игра ставится в подпапку)", width);

    ImGui::SetCursorPosX(left);
    ImGui::SetNextItemWidth(width - 130);
    ImGui::InputText("##dir", installDirInput_, sizeof installDirInput_);
    ImGui::SameLine();  // the theme's spacing of 10 makes the row exactly the panel's width
    if (drawButton("##apply", "Применить", false, true, fonts_.small, ImVec2(120, 50))) {
        commands.applyInstallDir(std::string(installDirInput_));
    }

    drawSpeedLimitField(commands, left, width);

    ImGui::SetCursorPosX(left);
    bool closeOnLaunch = v.closeOnLaunch;
    if (ImGui::Checkbox("Закрывать лаунчер после запуска игры", &closeOnLaunch))
        commands.setCloseOnLaunch(closeOnLaunch);
    // Opening the panel brings all of it into view where the column has to scroll.
    if (opened) ImGui::SetScrollHereY(1.0f);
}

}  // namespace ondrel
