#include "ui/texts.h"

#include "platform/clock.h"
#include "storage/settings.h"
#include "ui/format.h"

namespace ondrel {

namespace {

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
        return "Срок подписи выпуска истёк. Подпись действовала до " + utcText(f.expiresAt, "%d.%m.%Y") +
               ", а на часах этого компьютера " + utcText(f.clock, "%d.%m.%Y") +
               ". Проверьте дату и время на компьютере: если они верны, выпуск устарел на сервере.";
    case FailureKind::ReleaseRolledBack:
        return "Сервер предложил более старый выпуск";
    case FailureKind::ReleaseKept:
        return "Сервер пока предлагает более старый выпуск; остаётся установленный";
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
    return "Нужно число от 0,1 до 10000";
}

std::string checkPauseLabel() {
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

}  // namespace ondrel
