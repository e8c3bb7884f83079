// The words of every failure kind, byte for byte as the window has always
// shown them.
#include <gtest/gtest.h>

#include <string>

#include "ui/texts.h"

namespace ondrel {

namespace {

// Nothing in the loop notices a kind without a row, so a kind added to FailureKind needs a row
// here as well. ServerStatus has two rows because its text gains the path in parentheses when
// there is one.
TEST(FailureTexts, EveryKindInItsOwnWords) {
    struct Case {
        Failure failure;
        // The whole expected text, compared exactly, punctuation included; empty for
        // FailureKind::None.
        std::string text;
    };
    // Fills the four fields that most rows need and leaves the rest of Failure at its defaults.
    // Rows about dates or disk space set other fields, so they build the Failure themselves.
    auto f = [](FailureKind kind, long status = 0, std::string path = {}, std::string detail = {}) {
        return Failure{.kind = kind, .status = status, .path = std::move(path), .detail = std::move(detail)};
    };
    // Several rows carry a status that must not show up in the words, such as 200 with BadSlug or
    // 429 with RateLimited. The two dates come from Unix seconds: 1766123200 is 19.12.2025 and
    // 1799560000 is 10.01.2027, both at 05:46:40 UTC. Sizes are divided by 2^30 and shown with one
    // decimal: 5492165909 bytes are about 5.115, shown as 5.1, and 1073741824 are exactly 1.0.
    const Case cases[] = {
        {f(FailureKind::None), ""},
        {f(FailureKind::RateLimited, 429), "Слишком много попыток. Подожди минуту."},
        {f(FailureKind::NoConnection, 0, {}, "Couldn't connect to server"),
         "Нет связи с сервером: Couldn't connect to server"},
        {f(FailureKind::ServerStatus, 503), "Сервер ответил кодом 503"},
        {f(FailureKind::ServerStatus, 429, "data/a b.pak"), "Сервер ответил кодом 429 (data/a b.pak)"},
        {f(FailureKind::UnexpectedAnswer, 203), "Сервер вернул неожиданный ответ (код 203)"},
        {f(FailureKind::BadSlug, 200), "Сервер прислал некорректный идентификатор игры"},
        {f(FailureKind::UnsafeLaunchPath, 200), "Сервер прислал небезопасный путь запуска"},
        {f(FailureKind::NoFiles, 200), "У этой игры пока нет файлов на сервере"},
        {f(FailureKind::BadManifestEntry, 200, "../evil"), "Сервер прислал некорректный манифест: ../evil"},
        {f(FailureKind::ReleaseNotSigned, 200), "Выпуск не подписан доверенным ключом"},
        {Failure{.kind = FailureKind::ReleaseExpired, .expiresAt = 1766123200, .clock = 1799560000},
         "Срок подписи выпуска истёк. Подпись действовала до 19.12.2025, а на часах этого компьютера 10.01.2027. "
         "Проверьте дату и время на компьютере: если они верны, выпуск устарел на сервере."},
        {f(FailureKind::ReleaseRolledBack, 200), "Сервер предложил более старый выпуск"},
        {f(FailureKind::ReleaseKept), "Сервер пока предлагает более старый выпуск; остаётся установленный"},
        {Failure{.kind = FailureKind::NoSpace, .needed = 5492165909ull, .available = 1073741824ull},
         "Не хватает места на диске. Нужно 5.1 ГБ, свободно 1.0 ГБ"},
        {f(FailureKind::BadInstallFolder), "Некорректная папка установки"},
        {f(FailureKind::CannotCreateGameFolder, 0, {}, "Not a directory"),
         "Не удалось создать папку игры: Not a directory"},
        {f(FailureKind::CannotWriteFile, 0, "a.bin"), "Не удалось записать файл: a.bin"},
        {f(FailureKind::NotOnServer, 404, "b.bin"), "Файл не найден на сервере: b.bin"},
        {f(FailureKind::DiskWrite), "Ошибка записи на диск (возможно, нет места)"},
        {f(FailureKind::Corrupted, 0, "c.bin"), "Файл повреждён при передаче: c.bin"},
        {f(FailureKind::CannotSave, 0, "d.bin"), "Не удалось сохранить файл: d.bin"},
        {f(FailureKind::LinkBroken, 0, "x y.bin", "Couldn't connect to server"),
         "Обрыв связи: Couldn't connect to server (x y.bin)"},
        {f(FailureKind::DownloadGaveUp, 0, "e.bin"), "Не удалось скачать: e.bin"},
        {f(FailureKind::NoLaunchProgram), "Сервер не указал файл запуска для этой системы"},
        {f(FailureKind::LaunchProgramMissing, 0, "bin/game"), "Не найден файл запуска: bin/game"},
        {f(FailureKind::LaunchFailed, 0, {}, "Exec format error"), "Не удалось запустить игру: Exec format error"},
        {f(FailureKind::LaunchSystemError, 0, {}, "Too many open files"), "Too many open files"},
        {f(FailureKind::OutOfMemory), "Не хватает памяти"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all the wrong texts. The
    // number printed is the enum's value, not the row's place in the table.
    for (const Case& c : cases) EXPECT_EQ(describeFailure(c.failure), c.text) << static_cast<int>(c.failure.kind);
}

}  // namespace

}  // namespace ondrel
