#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/launcher.h"
#include "platform/process.h"
#include "ui/format.h"
#include "ui/launcher_ui.h"
#include "ui/palette.h"
#include "ui/server_name.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

constexpr float kColumnTop = 56.0f;
constexpr float kFooterRise = 52.0f;  // the footer line sits this far above the bottom edge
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

    void text(ImFont* font, ImU32 colour, const std::string& line) const {
        ImGui::SetCursorPosX(left);
        drawWrappedText(font, colour, line, width);
    }
    void gap(float height) const {
        ImGui::SetCursorPosX(left);
        ImGui::Dummy(ImVec2(0.0f, height));
    }
    // Puts the cursor back at the left edge before an element drawn by the caller.
    void next() const { ImGui::SetCursorPosX(left); }
};

double downloadFraction(const LauncherView& v) {
    if (v.pendingBytes == 0) return 0.0;
    return static_cast<double>(v.downloadedBytes) / static_cast<double>(v.pendingBytes);
}

std::string downloadStatistics(const LauncherView& v) {
    const double f = downloadFraction(v);
    const float scaled = static_cast<float>(f) * 100.0f;
    // Conversions out of an integer's range are undefined: a percentage that
    // large (far more received than announced) shows as the largest int, and
    // a speed that is negative or not a number counts as none.
    const int percent = scaled < 2147483520.0f ? static_cast<int>(scaled) : INT_MAX;
    const uint64_t speed = v.speed > 0.0 && v.speed < 1.8e19 ? static_cast<uint64_t>(v.speed) : 0;
    std::string remaining = "--:--";
    if (v.speed > 1.0) {
        const double left =
            v.downloadedBytes >= v.pendingBytes ? 0.0 : static_cast<double>(v.pendingBytes - v.downloadedBytes);
        remaining = formatRemaining(static_cast<uint64_t>(left / v.speed));
    }
    char line[160];
    std::snprintf(line, sizeof line, "%d%%   %s / %s   %s/с   осталось %s", percent,
                  formatBytes(v.downloadedBytes).c_str(), formatBytes(v.pendingBytes).c_str(),
                  formatBytes(speed).c_str(), remaining.c_str());
    return line;
}

}  // namespace

void LauncherUi::drawMainPanel(Launcher& launcher, const LauncherView& v, float x, float width, float height) {
    const float footerY = height - kFooterRise;
    ImGui::SetCursorPos(ImVec2(x - kSideMargin, kColumnTop));
    ImGui::PushID("right");

    // The column lives in a child region from y 56 down to the footer: while
    // it fits, every position is as laid out; when it does not (settings
    // opened under a notice, a long error), it scrolls instead of running
    // into the footer or past the window's bottom edge.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kScrollbarSize);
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
    const ImVec2 columnSize(kSideMargin + width + kScrollbarGap + kScrollbarSize,
                            std::max(footerY - kFooterGap + kEdgeRoom - kColumnTop, 1.0f));
    if (ImGui::BeginChild("##column", columnSize, ImGuiChildFlags_None, ImGuiWindowFlags_NoSavedSettings)) {
        const Column c{kSideMargin, width};
        if (v.state != LauncherState::Downloading) downloadLimitFilled = false;
        switch (v.state) {
        case LauncherState::Connecting:
            c.next();
            drawSpinner();
            c.gap(14);
            c.text(fontRegular, palette::secondaryText, "Связываемся с сервером...");
            break;

        case LauncherState::Verifying:
            c.text(fontBold, palette::text, "Проверяем файлы");
            c.gap(18);
            c.next();
            if (!v.checkPaused) drawSpinner();
            c.gap(14);
            c.text(fontRegular, palette::secondaryText,
                   v.checkPaused ? checkPausedText()
                                 : "Сверяем файлы с версией на сервере. Это нужно только когда что-то изменилось.");
            if (v.verifyFraction > 0.0) {
                c.gap(12);
                c.next();
                drawProgressBar(static_cast<float>(v.verifyFraction), ImVec2(width, 26));
                c.text(fontSmall, palette::mutedText, v.currentFile);
            }
            // Reading large files can take minutes: once it has begun, the
            // check can be paused, and a paused one goes on where it stopped.
            if (v.verifyFraction > 0.0 || v.checkPaused) {
                c.gap(18);
                c.next();
                const std::string label = v.checkPaused ? checkContinueLabel() : checkPauseLabel();
                if (drawButton("##check", label.c_str(), v.checkPaused, true, fontSmall, ImVec2(width / 2, 44))) {
                    if (v.checkPaused) {
                        launcher.recheck(false);
                    } else {
                        launcher.pause();
                    }
                }
            }
            break;

        case LauncherState::Ready:
        case LauncherState::NeedsDownload:
            c.text(fontSmall, palette::mutedText, "Игра");
            c.text(fontTitle, palette::text, v.gameName);
            c.gap(6);
            if (v.state == LauncherState::Ready) {
                c.text(fontRegular, palette::accent, "Установлена последняя версия");
                c.text(fontSmall, palette::mutedText,
                       std::to_string(v.fileCount) + " файлов, " + formatBytes(v.totalBytes) + "  |  " + v.gameFolder);
                c.gap(18);
                c.next();
                // The state stays Ready; a failure shows in the notice below from the next frame on.
                if (drawButton("##play", "Играть", true, true, fontBold, ImVec2(width, 64))) launcher.launchGame();
            } else {
                // The status line asks about an installation first, the button
                // about a pause first: an interrupted first installation reads
                // "not installed" above "continue".
                const char* status = !v.installed    ? "Игра ещё не установлена"
                                     : v.interrupted ? "Загрузка не завершена"
                                                     : "Доступно обновление";
                const char* label = v.interrupted ? "Продолжить загрузку" : v.installed ? "Обновить" : "Установить";
                c.text(fontRegular, palette::text, status);
                c.text(fontSmall, palette::mutedText,
                       "Нужно скачать " + formatBytes(v.pendingBytes) + " (" + std::to_string(v.pendingFiles) +
                           " файлов), свободно на диске " + formatBytes(v.freeBytes));
                c.gap(18);
                c.next();
                if (drawButton("##dl", label, true, true, fontBold, ImVec2(width, 64))) launcher.startDownload();
            }
            if (v.failure) {
                c.gap(4);
                c.next();
                drawNotice(fontRegular, describeFailure(v.failure), width);
            }
            c.gap(6);
            c.next();
            if (drawButton("##verify", "Проверить файлы", false, true, fontSmall, ImVec2((width - 10) / 2, 44))) {
                launcher.recheck(true);
            }
            c.gap(6);
            c.next();
            drawSettingsPanel(launcher, v, width);
            break;

        case LauncherState::Downloading:
            c.text(fontSmall, palette::mutedText, "Загрузка");
            c.text(fontTitle, palette::text, v.gameName);
            c.gap(18);
            c.next();
            drawProgressBar(static_cast<float>(downloadFraction(v)), ImVec2(width, 34));
            c.gap(4);
            c.text(fontRegular, palette::secondaryText, downloadStatistics(v));
            c.text(fontSmall, palette::mutedText, v.currentFile);
            c.gap(18);
            c.next();
            if (drawButton("##cancel", "Пауза", false, true, fontSmall, ImVec2(160, 44))) launcher.pause();
            ImGui::SameLine();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12);
            drawWrappedText(fontSmall, palette::mutedText, "Загруженное сохранится, дальше докачается с этого места",
                            width - 180);
            // The limit applies to the running download at once: the moment
            // a player notices the download hogging the line is now.
            if (!downloadLimitFilled) fillSpeedLimitField(v);
            downloadLimitFilled = true;
            c.gap(18);
            c.next();
            drawSpeedLimitField(launcher, ImGui::GetCursorPosX(), width);
            break;

        case LauncherState::Error:
            c.text(fontBold, palette::text, "Не получилось");
            c.gap(10);
            c.next();
            drawNotice(fontRegular, v.failure ? describeFailure(v.failure) : std::string("Неизвестная ошибка"), width);
            c.next();
            if (drawButton("##retry", "Повторить", true, true, fontBold, ImVec2(width, 54))) launcher.retry();
            break;
        }
        // The content ends kEdgeRoom below the last element.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + kEdgeRoom);
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);

    ImGui::SetCursorPos(ImVec2(x, footerY));
    ImGui::PushFont(fontSmall);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::mutedText);
    ImGui::Text("Сервер: %s", serverDisplayName(v.serverUrl).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine(x + width - 150);
    if (drawButton("##support", "Поддержка", false, true, fontSmall, ImVec2(150, 36))) openLink(v.supportLink);
    ImGui::PopID();
}

}  // namespace ondrel
