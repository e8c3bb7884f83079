#include "ui/texts.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "storage/settings.h"
#include "ui/format.h"

namespace ondrel {

namespace {

// A speed limit's bound as the field takes it: a comma before the fraction.
std::string limitNumber(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string number(text, error == std::errc() ? end : text);
    for (char& c : number) {
        if (c == '.') c = ',';
    }
    return number;
}

// " (path)" after a reason that applies to one file; nothing otherwise.
std::string fileSuffix(const std::string& path) {
    return path.empty() ? std::string() : " (" + path + ")";
}

}  // namespace

std::string describeFailure(const Failure& f) {
    const std::string code = std::to_string(f.status);
    switch (f.kind) {
    case FailureKind::None:
        return {};
    case FailureKind::RateLimited:
        return "Слишком много попыток. Подожди минуту.";
    case FailureKind::NoConnection:
        return "Нет связи с сервером: " + f.detail;
    case FailureKind::ServerStatus:
        return "Сервер ответил кодом " + code + fileSuffix(f.path);
    case FailureKind::UnexpectedAnswer:
        return "Сервер вернул неожиданный ответ (код " + code + ")";
    case FailureKind::BadSlug:
        return "Сервер прислал некорректный идентификатор игры";
    case FailureKind::UnsafeLaunchPath:
        return "Сервер прислал небезопасный путь запуска";
    case FailureKind::NoFiles:
        return "У этой игры пока нет файлов на сервере";
    case FailureKind::BadManifestEntry:
        return "Сервер прислал некорректный манифест: " + f.path;
    case FailureKind::ReleaseNotSigned:
        return "Выпуск не подписан доверенным ключом";
    case FailureKind::ReleaseExpired:
        return "Срок подписи выпуска истёк";
    case FailureKind::ReleaseRolledBack:
        return "Сервер предложил более старый выпуск";
    case FailureKind::NoSpace:
        return "Не хватает места на диске. Нужно " + formatBytes(f.needed) + ", свободно " + formatBytes(f.available);
    case FailureKind::BadInstallFolder:
        return "Некорректная папка установки";
    case FailureKind::CannotCreateGameFolder:
        return "Не удалось создать папку игры: " + f.detail;
    case FailureKind::CannotWriteFile:
        return "Не удалось записать файл: " + f.path;
    case FailureKind::NotOnServer:
        return "Файл не найден на сервере: " + f.path;
    case FailureKind::DiskWrite:
        return "Ошибка записи на диск (возможно, нет места)";
    case FailureKind::Corrupted:
        return "Файл повреждён при передаче: " + f.path;
    case FailureKind::CannotSave:
        return "Не удалось сохранить файл: " + f.path;
    case FailureKind::LinkBroken:
        return "Обрыв связи: " + f.detail + fileSuffix(f.path);
    case FailureKind::DownloadGaveUp:
        return "Не удалось скачать: " + f.path;
    case FailureKind::NoLaunchProgram:
        return "Сервер не указал файл запуска для этой системы";
    case FailureKind::LaunchProgramMissing:
        return "Не найден файл запуска: " + f.path;
    case FailureKind::LaunchFailed:
        return "Не удалось запустить игру: " + f.detail;
    case FailureKind::LaunchSystemError:
        return f.detail;
    case FailureKind::OutOfMemory:
        return "Не хватает памяти";
    }
    return {};
}

std::string alreadyRunningNotice() {
    return "Лаунчер уже запущен. Закрой это окно.";
}

std::string uncheckedReleasesNotice() {
    return "Подписи выпусков не проверяются";
}

std::string speedLimitRefusal() {
    return "Нужно число от " + limitNumber(kMinSpeedLimit) + " до " + limitNumber(kMaxSpeedLimit);
}

std::string pauseLabel() {
    return "Пауза";
}

std::string checkPausedText() {
    return "Проверка приостановлена. Уже проверенное не придётся проверять заново.";
}

std::string checkContinueLabel() {
    return "Продолжить проверку";
}

std::string interfaceScaleLabel() {
    return "Масштаб интерфейса";
}

std::string interfaceScaleChoice(int percent) {
    return percent == kAutoInterfaceScale ? std::string("Авто") : std::to_string(percent) + " %";
}

std::string connectingText() {
    return "Связываемся с сервером...";
}

std::string errorTitle() {
    return "Не получилось";
}

std::string unknownErrorText() {
    return "Неизвестная ошибка";
}

std::string retryLabel() {
    return "Повторить";
}

std::string checkingTitle() {
    return "Проверяем файлы";
}

std::string checkingText() {
    return "Сверяем файлы с версией на сервере. Это нужно только когда что-то изменилось.";
}

std::string gameCaption() {
    return "Игра";
}

std::string upToDateText() {
    return "Установлена последняя версия";
}

std::string installedSummary(const LauncherView& view) {
    return std::to_string(view.fileCount) + " файлов, " + formatBytes(view.totalBytes) + "  |  " + view.gameFolder;
}

std::string playLabel() {
    return "Играть";
}

// The status line asks about an installation first, the button about a
// pause first: an interrupted first installation reads "not installed"
// above "continue".
std::string gameStatusText(const LauncherView& view) {
    return !view.installed    ? "Игра ещё не установлена"
           : view.interrupted ? "Загрузка не завершена"
                              : "Доступно обновление";
}

std::string downloadActionLabel(const LauncherView& view) {
    return view.interrupted ? "Продолжить загрузку" : view.installed ? "Обновить" : "Установить";
}

std::string pendingDownloadText(const LauncherView& view) {
    return "Нужно скачать " + formatBytes(view.pendingBytes) + " (" + std::to_string(view.pendingFiles) +
           " файлов), свободно на диске " + formatBytes(view.freeBytes);
}

std::string verifyLabel() {
    return "Проверить файлы";
}

std::string downloadCaption() {
    return "Загрузка";
}

double downloadFraction(const LauncherView& view) {
    if (view.pendingBytes == 0) return 0.0;
    return static_cast<double>(view.downloadedBytes) / static_cast<double>(view.pendingBytes);
}

std::string downloadStatistics(const LauncherView& view) {
    const double f = downloadFraction(view);
    const float scaled = static_cast<float>(f) * 100.0f;
    // Conversions out of an integer's range are undefined: a percentage that
    // large (far more received than announced) shows as the largest int, and
    // a speed that is negative or not a number counts as none.
    const int percent = scaled < 2147483520.0f ? static_cast<int>(scaled) : INT_MAX;
    const uint64_t speed = view.speed > 0.0 && view.speed < 1.8e19 ? static_cast<uint64_t>(view.speed) : 0;
    std::string remaining = "--:--";
    if (view.speed > 1.0) {
        const double left = view.downloadedBytes >= view.pendingBytes
                                ? 0.0
                                : static_cast<double>(view.pendingBytes - view.downloadedBytes);
        remaining = formatRemaining(static_cast<uint64_t>(left / view.speed));
    }
    char line[160];
    std::snprintf(line, sizeof line, "%d%%   %s / %s   %s/с   осталось %s", percent,
                  formatBytes(view.downloadedBytes).c_str(), formatBytes(view.pendingBytes).c_str(),
                  formatBytes(speed).c_str(), remaining.c_str());
    return line;
}

std::string pauseKeepsText() {
    return "Загруженное сохранится, дальше докачается с этого места";
}

std::string serverLine(const std::string& serverName) {
    return "Сервер: " + serverName;
}

std::string supportLabel() {
    return "Поддержка";
}

std::string settingsToggleLabel(bool open) {
    return open ? "Скрыть настройки" : "Настройки";
}

std::string installDirLabel() {
    return "Папка установки (игра ставится в подпапку)";
}

std::string applyLabel() {
    return "Применить";
}

std::string speedLimitLabel() {
    return "Ограничение скорости";
}

std::string speedLimitHint() {
    return "без ограничения";
}

std::string speedLimitUnit() {
    return "МБ/с";
}

std::string closeOnLaunchLabel() {
    return "Закрывать лаунчер после запуска игры";
}

}  // namespace ondrel
