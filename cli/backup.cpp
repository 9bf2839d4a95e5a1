// tolvik backup: a copy of all the data saved to a file, and loaded back.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "formats/backup.h"
#include "formats/save_io.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

int runBackupSave(const Arguments& o) {
    const QString target = o.words[2];
    const auto store = openStore(o, false);
    const DateTime savedAt = store->now();
    if (target == u"-") {
        // Standard output, as "-" means for reading: the copy alone goes there, so a pipe or a redirection
        // gets a file that restores; what is said about it goes to stderr.
        QFile out;
        try {
            if (!out.open(stdout, QIODevice::WriteOnly))
                throw IoError(out.errorString());
            Backup::writeJson(*store, savedAt, out);
            if (!out.flush())
                throw IoError(out.errorString());
        } catch (const Error&) {
            throw Failure{u"Не удалось сохранить копию: не удалось писать в стандартный вывод."_s};
        }
        print(stderr, Backup::summary(*store, savedAt));
        return 0;
    }
    try {
        checkOutputTarget(target, store->dataDir());
        // Written as it is made: the copy of a large organisation is some 200 MB.
        writeFileAtomically(target, [&](QIODevice& file) { Backup::writeJson(*store, savedAt, file); });
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить копию: "_s + e.message()};
    }
    // The summary describes the file as it will be restored.
    print(stdout, Backup::summary(*store, savedAt));
    print(stdout, u"Копия сохранена: "_s + QFileInfo(target).fileName());
    return 0;
}

int runBackupRestore(const Arguments& o) {
    if (o.replace == o.merge)
        throw UsageError{u"Укажите одно из двух: --replace (заменить данные) или --merge (добавить)."_s};
    const auto store = openStore(o, true);
    BackupData data;
    try {
        data = Backup::parseBytes(readFile(o.words[2]), store->now());
    } catch (const Failure& f) {
        throw Failure{u"Не удалось прочитать файл: "_s + f.message};
    } catch (const Error& e) {
        throw Failure{u"Не удалось прочитать файл: "_s + e.message()};
    }
    print(stdout, data.summary());
    if (o.replace) {
        saving([&] { Backup::apply(*store, data); });
        print(stdout, u"Данные заменены содержимым копии."_s);
    } else {
        print(stdout, saving([&] { return Backup::merge(*store, data); }).summary());
    }
    return 0;
}

} // namespace

std::vector<Command> backupCommands() {
    return {
        {
            .family = u"backup"_s,
            .names = {u"save"_s},
            .arguments = {u"ПУТЬ"_s},
            .description = {u"Сохранить резервную копию всех данных. «-» — в стандартный вывод."_s},
            .summary = u"tolvik backup save ПУТЬ"_s,
            .run = runBackupSave,
        },
        {
            .family = u"backup"_s,
            .names = {u"restore"_s},
            .arguments = {u"ПУТЬ"_s},
            .usage = {u"--replace|--merge"_s},
            .description = {u"Загрузить копию: заменить ею текущие данные или добавить её сотрудников к ним."_s},
            .summary = u"tolvik backup restore ПУТЬ --replace|--merge"_s,
            .run = runBackupRestore,
        },
    };
}

} // namespace tolvik::cli
