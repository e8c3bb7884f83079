/*
 * Builds the launcher's Russian messages, each call returning a new string and keeping no state. A
 * failure enters through describeFailure, which sorts its kind into server, release or local
 * trouble; the helper for that group then fills in the path, detail, status code, sizes or dates
 * the failure carries. Texts about the game are worked out from a LauncherView: its state and
 * flags choose the wording, its byte counts and speed give the figures. The percentage in
 * downloadStatistics comes from downloadFraction, so the two agree for the same view. The
 * remaining functions return fixed wording.
 */
#include "ui/texts.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include "platform/clock.h"
#include "storage/settings.h"
#include "ui/format.h"

namespace ondrel {

namespace {

// A speed limit's bound as the field takes it: a comma before the fraction.
std::string limitNumber(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 leave room for any value.
    char text[32];
    // to_chars ignores the locale, so the separator is a point on every system, and it writes the
    // fewest digits that read back as the same value: 0.5 gives "0.5", which leaves here as "0,5";
    // 100.0 gives "100".
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the string is built from the range that ends at
    // `end`. After an error the range is empty, and so is the result.
    std::string number(text, error == std::errc() ? end : text);
    for (char& c : number) {
        if (c == '.') c = ',';
    }
    return number;
}

// " (path)" after a reason that applies to one file; nothing otherwise.
std::string fileSuffix(const std::string& path) {
    // The leading space belongs to the suffix, so a message without a path has no blank at its
    // end. Status 404 with path "a.bin" reads "Сервер ответил кодом 404 (a.bin)", with no path
    // "Сервер ответил кодом 404".
    return path.empty() ? std::string() : " (" + path + ")";
}

}  // namespace

namespace {

// What the server or the way to it did.
std::string describeServerFailure(const Failure& f) {
    const std::string code = std::to_string(f.status);
    switch (f.kind) {
    case FailureKind::RateLimited:
        return "Слишком много попыток. Подожди минуту.";
    case FailureKind::NoConnection:
        return "Нет связи с сервером: " + f.detail;
    case FailureKind::ServerStatus:
        return "Сервер ответил кодом " + code + fileSuffix(f.path);
    case FailureKind::UnexpectedAnswer:
        return "Сервер вернул неожиданный ответ (код " + code + ")";
    case FailureKind::NotOnServer:
        return "Файл не найден на сервере: " + f.path;
    case FailureKind::LinkBroken:
        return "Обрыв связи: " + f.detail + fileSuffix(f.path);
    case FailureKind::DownloadGaveUp:
        return "Не удалось скачать: " + f.path;
    // Kinds of the other two groups; describeFailure does not send them here.
    default:
        return {};
    }
}

// What the release, its signature or its manifest said.
std::string describeReleaseFailure(const Failure& f) {
    switch (f.kind) {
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
        // Both dates use the same day-level format so the reader can compare them and spot a wrong
        // clock. The time of day is dropped, so a signature that ran out earlier the same day
        // shows two equal dates.
        return "Срок подписи выпуска истёк. Подпись действовала до " + utcText(f.expiresAt, "%d.%m.%Y") +
               ", а на часах этого компьютера " + utcText(f.clock, "%d.%m.%Y") +
               ". Проверьте дату и время на компьютере: если они верны, выпуск устарел на сервере.";
    case FailureKind::ReleaseRolledBack:
        return "Сервер предложил более старый выпуск";
    case FailureKind::ReleaseKept:
        return "Сервер пока предлагает более старый выпуск; остаётся установленный";
    default:
        return {};
    }
}

// What this computer's disk, memory or system did.
std::string describeLocalFailure(const Failure& f) {
    switch (f.kind) {
    case FailureKind::NoSpace:
        return "Не хватает места на диске. Нужно " + formatBytes(f.needed) + ", свободно " + formatBytes(f.available);
    case FailureKind::BadInstallFolder:
        return "Некорректная папка установки";
    case FailureKind::CannotCreateGameFolder:
        return "Не удалось создать папку игры: " + f.detail;
    case FailureKind::CannotWriteFile:
        return "Не удалось записать файл: " + f.path;
    case FailureKind::DiskWrite:
        return "Ошибка записи на диск (возможно, нет места)";
    case FailureKind::Corrupted:
        return "Файл повреждён при передаче: " + f.path;
    case FailureKind::CannotSave:
        return "Не удалось сохранить файл: " + f.path;
    case FailureKind::NoLaunchProgram:
        return "Сервер не указал файл запуска для этой системы";
    case FailureKind::LaunchProgramMissing:
        return "Не найден файл запуска: " + f.path;
    case FailureKind::LaunchFailed:
        return "Не удалось запустить игру: " + f.detail;
    case FailureKind::LaunchSystemError:
        // The detail stands alone here, with no words of its own around it, so an empty detail
        // gives an empty message.
        return f.detail;
    case FailureKind::OutOfMemory:
        return "Не хватает памяти";
    default:
        return {};
    }
}

}  // namespace

// Every kind is named here, so a new kind without a text fails to compile.
std::string describeFailure(const Failure& f) {
    // The grouping must match the helpers' own cases: a kind sent to the wrong helper falls into
    // its default and comes back as an empty text, with no error from the compiler.
    switch (f.kind) {
    case FailureKind::None:
        return {};
    case FailureKind::RateLimited:
    case FailureKind::NoConnection:
    case FailureKind::ServerStatus:
    case FailureKind::UnexpectedAnswer:
    case FailureKind::NotOnServer:
    case FailureKind::LinkBroken:
    case FailureKind::DownloadGaveUp:
        return describeServerFailure(f);
    case FailureKind::BadSlug:
    case FailureKind::UnsafeLaunchPath:
    case FailureKind::NoFiles:
    case FailureKind::BadManifestEntry:
    case FailureKind::ReleaseNotSigned:
    case FailureKind::ReleaseExpired:
    case FailureKind::ReleaseRolledBack:
    case FailureKind::ReleaseKept:
        return describeReleaseFailure(f);
    case FailureKind::NoSpace:
    case FailureKind::BadInstallFolder:
    case FailureKind::CannotCreateGameFolder:
    case FailureKind::CannotWriteFile:
    case FailureKind::DiskWrite:
    case FailureKind::Corrupted:
    case FailureKind::CannotSave:
    case FailureKind::NoLaunchProgram:
    case FailureKind::LaunchProgramMissing:
    case FailureKind::LaunchFailed:
    case FailureKind::LaunchSystemError:
    case FailureKind::OutOfMemory:
        return describeLocalFailure(f);
    }
    // Reached only by a value that none of the cases lists. Without it such a value would run off
    // the end of a non-void function, which is undefined.
    return {};
}

// Speaks of "this window", so it suits only a launcher that has one; alreadyRunningMessage is the
// wording that points at the other launcher instead.
std::string alreadyRunningNotice() {
    return "Лаунчер уже запущен. Закрой это окно.";
}

std::string uncheckedReleasesNotice() {
    return "Подписи выпусков не проверяются";
}

// The bounds are read from the constants, so changing a limit changes this text with it.
// SettingsPanel shows it after setSpeedLimit returns false.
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

// Only the automatic value has a name. A number is printed as given, without a check that it is
// one of the offered scales.
std::string interfaceScaleChoice(int percent) {
    return percent == kAutoInterfaceScale ? std::string("Авто") : std::to_string(percent) + " %";
}

std::string connectingText() {
    return "Связываемся с сервером...";
}

std::string checkingTitle() {
    return "Проверяем файлы";
}

// Ready wins whatever the flags say. Otherwise `installed` is asked before `interrupted`, so
// "update available" is left for a game that is installed and has no broken-off download.
std::string gameStatusText(const LauncherView& v) {
    // An installation first, a pause second: an interrupted first
    // installation reads "not installed".
    if (v.state == LauncherState::Ready) return "Установлена последняя версия";
    return !v.installed ? "Игра ещё не установлена" : v.interrupted ? "Загрузка не завершена" : "Доступно обновление";
}

std::string pendingDownloadText(const LauncherView& v) {
    return "Нужно скачать " + formatBytes(v.pendingBytes) + " (" + std::to_string(v.pendingFiles) +
           " файлов), свободно на диске " + formatBytes(v.freeBytes);
}

double downloadFraction(const LauncherView& v) {
    // Without this, 0 / 0 would be NaN, which fails the range test in downloadStatistics and would
    // show as 2147483647%.
    if (v.pendingBytes == 0) return 0.0;
    return static_cast<double>(v.downloadedBytes) / static_cast<double>(v.pendingBytes);
}

std::string downloadStatistics(const LauncherView& v) {
    const double f = downloadFraction(v);
    // The cast below truncates: a fraction of 0.996 shows 99%. The bound 2147483520 is 2^31 − 128,
    // the largest float below 2^31; INT_MAX itself has no float and would round up to 2^31,
    // letting an out-of-range value through.
    const float scaled = static_cast<float>(f) * 100.0f;
    // Conversions out of an integer's range are undefined: a percentage that
    // large (far more received than announced) shows as the largest int, and
    // a speed that is negative or not a number counts as none.
    const int percent = scaled < 2147483520.0f ? static_cast<int>(scaled) : INT_MAX;
    // 1.8e19 lies just under 2^64 (about 1.845e19). NaN fails both comparisons, and a speed at or
    // above the bound also shows as 0.
    const uint64_t speed = v.speed > 0.0 && v.speed < 1.8e19 ? static_cast<uint64_t>(v.speed) : 0;
    std::string remaining = "--:--";
    // At one byte a second or less, or NaN, the dashes stay. A speed above 1 also keeps the
    // quotient below `left`, so it fits the cast.
    if (v.speed > 1.0) {
        // More bytes received than announced counts as nothing left, which keeps the subtraction
        // from passing below zero. With 1000 pending, 400 received and a speed of 200, `left` is
        // 600 and the time is 3 seconds.
        const double left =
            v.downloadedBytes >= v.pendingBytes ? 0.0 : static_cast<double>(v.pendingBytes - v.downloadedBytes);
        remaining = formatRemaining(static_cast<uint64_t>(left / v.speed));
    }
    char line[160];
    // The formatBytes temporaries live until the end of this call, so their c_str() pointers stay
    // valid. Cyrillic letters take two bytes each in UTF-8, which counts against the 160; a longer
    // line would be cut, still terminated.
    std::snprintf(line, sizeof line, "%d%%   %s / %s   %s/с   осталось %s", percent,
                  formatBytes(v.downloadedBytes).c_str(), formatBytes(v.pendingBytes).c_str(),
                  formatBytes(speed).c_str(), remaining.c_str());
    return line;
}

std::string commandLineUsage() {
    // Adjacent literals join into one string, so each line needs its own \n. The codes 130 and 143
    // are the shell convention of 128 plus the signal number: SIGINT is 2, SIGTERM is 15.
    return "Использование: ondrel-launcher [--headless КОМАНДА]\n"
           "\n"
           "Без аргументов открывает окно лаунчера. С --headless работает без окна и без\n"
           "экрана, с теми же настройками (config.ini, ONDREL_SERVER), проверкой подписи\n"
           "выпуска и папкой игры, что и окно:\n"
           "  install   установить или обновить игру; код 0, когда папка содержит выпуск\n"
           "  verify    проверить каждый файл игры; код 0, когда всё на месте,\n"
           "            3, когда нужно что-то скачать\n"
           "  status    одна строка о состоянии игры и о том, сколько нужно скачать\n"
           "\n"
           "Ход работы пишется в поток ошибок. Ошибка: код 1 и её текст; неверный вызов:\n"
           "код 2. SIGINT или SIGTERM останавливают загрузку, как «Пауза» (скачанное\n"
           "сохраняется, следующий запуск продолжит), с кодом 130 или 143.\n";
}

std::string alreadyRunningMessage() {
    return "Лаунчер уже запущен с этими настройками. Дождись его окончания или закрой его окно.";
}

std::string downloadGaveUpText() {
    return "Загрузка закончилась, а игра всё ещё не совпадает с выпуском на сервере";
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

std::string checkingText() {
    return "Сверяем файлы с версией на сервере. Это нужно только когда что-то изменилось.";
}

std::string gameCaption() {
    return "Игра";
}

std::string installedSummary(const LauncherView& view) {
    return std::to_string(view.fileCount) + " файлов, " + formatBytes(view.totalBytes) + "  |  " + view.gameFolder;
}

std::string playLabel() {
    return "Играть";
}

// The button asks about a pause first: an interrupted first installation
// reads "continue" under "not installed".
std::string downloadActionLabel(const LauncherView& view) {
    // Reads only the two flags, not the state, so a ready game needs playLabel chosen by the
    // caller.
    return view.interrupted ? "Продолжить загрузку" : view.installed ? "Обновить" : "Установить";
}

std::string verifyLabel() {
    return "Проверить файлы";
}

std::string downloadCaption() {
    return "Загрузка";
}

std::string pauseKeepsText() {
    return "Загруженное сохранится, дальше докачается с этого места";
}

std::string serverLine(const std::string& serverName) {
    return "Сервер: " + serverName;
}

std::string brandTitle() {
    return "Ondrel Game";
}

std::string brandVersion() {
    return "Launcher 1.0";
}

std::string supportLabel() {
    return "Поддержка";
}

// Names what a press will do, not the present state. SettingsPanel passes `open_ != back`, so in
// the frame where Escape closes the panel the label already reads as closed.
std::string settingsToggleLabel(bool open) {
    return open ? "Скрыть настройки" : "Настройки";
}

// The part in brackets tells the player that the folder typed is the parent of the game's own
// folder.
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

// speedLimitRefusal gives its bounds without a unit; the settings panel draws this one between the
// field and that reason.
std::string speedLimitUnit() {
    return "МБ/с";
}

std::string closeOnLaunchLabel() {
    return "Закрывать лаунчер после запуска игры";
}

}  // namespace ondrel
