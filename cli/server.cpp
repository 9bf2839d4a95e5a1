// tolvik server: the shared store on a PostgreSQL server made ready, and who may do what in it.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "store/attachments.h"
#include "store/server_file.h"
#include "store/store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// Used by init, push and grant alike. The two refusals differ in kind: no server named at all is a
// UsageError about the command line, while a non-empty answer from serverProblem becomes a Failure
// that carries its text. A caller that gets a string back can go on to use it without repeating
// either check.
QString serverOf(const Arguments& o) {
    const QString server = chosenServer(o.server);
    if (server.isEmpty())
        throw UsageError{u"Не указан сервер: --server СТРОКА или переменная TOLVIK_SERVER."_s};
    if (const QString problem = serverProblem(server); !problem.isEmpty())
        throw Failure{u"Не удалось подключиться к серверу: "_s + problem + u'.'};
    return server;
}

int runServerInit(const Arguments& o) {
    const QString server = serverOf(o);
    try {
        // The text initServer returns is the command's whole output. An Error from it is rethrown
        // as a Failure with a prefix saying which step failed, as the other commands here do.
        print(stdout, initServer(server));
    } catch (const Error& e) {
        throw Failure{u"Не удалось подготовить сервер: "_s + e.message()};
    }
    return 0;
}

// The access word and the departments are checked before serverOf is called, so a mistake in the
// options is reported without contacting the server.
int runServerGrant(const Arguments& o) {
    // The words are counted from the family: "server" is word 0, "grant" word 1, and the argument
    // declared as РОЛЬ in serverCommands is word 2.
    const QString role = trimmed(o.words[2]);
    static const std::pair<const char16_t*, ServerAccess> kinds[] = {
        {u"viewer", ServerAccess::read}, {u"editor", ServerAccess::write}, {u"admin", ServerAccess::administer}};
    // The match is exact and case-sensitive: "editor" gives ServerAccess::write, while "Editor" or
    // no --access at all reaches the end of the table and is refused below.
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                   [&](const auto& k) { return o.access == QStringView(k.first); });
    if (kind == std::end(kinds))
        throw UsageError{u"Нужно --access viewer (просмотр), editor (изменение) или admin (администрирование)."_s};
    // Empty and repeated names are dropped and the order of first mention is kept: "Цех", "",
    // "Склад", "Цех" becomes "Цех", "Склад".
    QStringList departments;
    for (const QString& d : o.departments)
        if (!d.isEmpty() && !departments.contains(d))
            departments << d;
    if (!departments.isEmpty() && kind->second != ServerAccess::read)
        throw UsageError{u"Подразделения ограничивают только просмотр (--access viewer)."_s};
    const QString server = serverOf(o);
    try {
        grantServerRole(server, role, kind->second, departments);
    } catch (const Error& e) {
        throw Failure{u"Не удалось выдать права: "_s + e.message()};
    }
    // The second wording can name viewing outright, because departments together with any other
    // access were refused above.
    print(stdout, departments.isEmpty()
                      ? u"Роль «%1»: %2."_s.arg(role, kind->second == ServerAccess::read    ? u"просмотр"_s
                                                      : kind->second == ServerAccess::write ? u"изменение данных"_s
                                                                                            : u"администрирование"_s)
                      : u"Роль «%1»: просмотр подразделений %2."_s.arg(role, departments.join(u", "_s)));
    return 0;
}

// The attached files of the folder's requirements, for the server; each named for the user as «person / requirement /
// file». A file over the size limit goes into `tooLarge`; one listed but not in the folder into `missing`, and its
// name out of its requirement, as a backup file leaves out what it does not carry.
std::vector<FileToSend> filesToPush(const QString& dir, const AppStore& from, std::vector<ControlItem>& items,
                                    QStringList& tooLarge, QStringList& missing) {
    // The function works on the caller's items in place: afterwards each item's file list names
    // just the files found in the folder, and the returned list has one entry for each of those
    // names. The two must agree, since both go to the server.
    std::vector<FileToSend> files;
    const EmployeeFinder people(from.employees());
    for (ControlItem& item : items) {
        if (item.files.isEmpty())
            continue;
        const Employee* person = people.find(item.employeeId);
        // An item whose employee is not found is still reported, with the employee id standing
        // where the name would be.
        const QString whose = (person ? person->name : item.employeeId) + u" / "_s + item.title + u" / "_s;
        QStringList kept;
        for (const QString& name : item.files) {
            const QString path = Attachments::existingPath(dir, item, name);
            if (path.isEmpty()) {
                missing << whose + name;
                continue;
            }
            // A file of exactly kMaxAttachmentBytes passes. A larger one is noted but still added
            // to the list below; the caller stops when tooLarge is not empty, so it is not sent.
            // Going on with the loop lets one run name all the oversized files.
            if (const qint64 size = QFileInfo(path).size(); size > kMaxAttachmentBytes)
                tooLarge << whose + name + u" ("_s + Attachments::sizeLabel(size) + u')';
            files.push_back({item.id, item.employeeId, name, path});
            kept << name;
        }
        item.files = kept;
    }
    return files;
}

// The data folder's records, the organisation's details and the attached files into an empty database of the server,
// in one transaction.
int runServerPush(const Arguments& o) {
    const QString server = serverOf(o);
    // The folder's own file, whatever TOLVIK_SERVER says: that is what is copied.
    const QString dir = o.dataDir.isEmpty() ? defaultDataDir() : o.dataDir;
    if (!QFileInfo(dir).isDir())
        throw Failure{u"Папка данных не найдена: "_s + QDir::toNativeSeparators(dir)};
    AppStore from(dir);
    try {
        from.load();
    } catch (const Error& e) {
        throw Failure{u"Не удалось открыть данные: "_s + e.message()};
    }
    // A load can succeed and still leave records unread. Copying then would put an incomplete set
    // on the server, so the push stops here.
    if (from.unreadData())
        throw Failure{u"Часть данных папки не прочитана: перенос остановлен, чтобы ничего не потерять. "
                      u"Откройте папку в Толвике и проверьте данные."_s};
    // The store's lists hold pointers, and replaceAll is given vectors of values. The element type
    // is worked out from list.front() inside decltype, which is never evaluated, so an empty list
    // is fine.
    const auto copies = [](const auto& list) {
        std::vector<std::decay_t<decltype(*list.front())>> out;
        out.reserve(list.size());
        for (const auto& record : list)
            out.push_back(*record);
        return out;
    };
    // A separate copy, because filesToPush shortens the file lists; the items held by the source
    // store stay as they were loaded.
    std::vector<ControlItem> items = copies(from.items());
    QStringList tooLarge, missing;
    std::vector<FileToSend> files = filesToPush(dir, from, items, tooLarge, missing);
    // This check comes before the server's record file is opened, which is what makes the
    // message's promise that nothing was written true.
    if (!tooLarge.isEmpty())
        throw Failure{
            u"Сервер не принимает файлы больше %1, перенос остановлен, на сервер ничего не записано: %2. "
            u"Уменьшите эти файлы (например, отсканируйте с меньшим разрешением) или разделите на части, "
            u"прикрепите заново и повторите перенос."_s.arg(Attachments::limitLabel(), tooLarge.join(u"; "_s))};
    AppStore to(dir);
    // The store takes over the record file, but sendWithNextWrite needs it later, so a plain
    // pointer is kept. It does not own the object and must not be used after the store is gone or
    // has been given another record file.
    RecordFile* serverFile = nullptr;
    try {
        std::unique_ptr<RecordFile> opened = openServerFile(server);
        serverFile = opened.get();
        // The record file has to be replaced before load: the store was built on the same folder
        // as the source, and the emptiness check below must see the server's records.
        to.setRecordFile(std::move(opened));
        to.load();
    } catch (const Error& e) {
        throw Failure{u"Не удалось подключиться к серверу: "_s + e.message()};
    }
    // One record in any of these lists, or filled-in organisation details, is enough to refuse,
    // even when the number of employees in the message is 0.
    if (!to.employees().empty() || !to.items().empty() || !to.sessions().empty() || !to.ppeNorms().empty() ||
        !to.ppeIssues().empty() || !to.org().isEmpty())
        throw Failure{u"На сервере уже есть данные Толвика (сотрудников: %1): переносить можно только в пустую "
                      u"базу."_s.arg(to.employees().size())};
    PpeBook ppe{copies(from.ppeNorms()), copies(from.ppeIssues()), copies(from.ppeReturns())};
    // Counted now because the vector is moved away inside the lambda, and the closing message
    // still needs the number.
    const size_t fileCount = files.size();
    saving([&] {
        // The files are handed over first so that the write made by replaceAll carries them. In
        // the opposite order the records would be written without them.
        sendWithNextWrite(*serverFile, std::move(files));
        to.replaceAll(copies(from.employees()), std::move(items), from.changes(), from.organisation(),
                      copies(from.sessions()), std::move(ppe));
    });
    // Missing files do not stop the push: they are listed on stderr after the save succeeds, and
    // the command still returns 0.
    for (const QString& gone : missing)
        print(stderr, u"Файла нет в папке данных, на сервер он не перенесён: "_s + gone);
    print(stdout, u"Перенесено на сервер (%1): сотрудников: %2, требований: %3, файлов: %4."_s.arg(serverName(server))
                      .arg(to.employees().size())
                      .arg(to.items().size())
                      .arg(fileCount));
    return 0;
}

} // namespace

// Only init has a summary here, and it is the usage of the whole family. The size limit in push's
// description comes from Attachments::limitLabel, the same source as the refusal message in
// runServerPush.
std::vector<Command> serverCommands() {
    return {
        {
            .family = u"server"_s,
            .names = {u"init"_s},
            .description = {u"Создаёт на сервере (--server или TOLVIK_SERVER) таблицы Толвика и роли tolvik_admin,"_s,
                            u"tolvik_editor, tolvik_viewer; обновляет таблицы, записанные прежней версией."_s},
            .summary = familyUsage(u"server"_s),
            .run = runServerInit,
        },
        {
            .family = u"server"_s,
            .names = {u"push"_s},
            .description = {u"Переносит данные папки (--data-dir) с прикреплёнными файлами в пустую базу сервера"_s,
                            u"одной транзакцией; в базе, где уже есть данные, ничего не меняет. Файлы больше %1"_s.arg(
                                Attachments::limitLabel()),
                            u"сервер не принимает: перенос тогда останавливается и называет их."_s},
            .run = runServerPush,
        },
        {
            .family = u"server"_s,
            .names = {u"grant"_s},
            .arguments = {u"РОЛЬ"_s},
            .usage = {u"--access viewer|editor|admin [--department П]…"_s},
            .description = {u"Права роли сервера: просмотр, изменение данных или администрирование; просмотр"_s,
                            u"можно ограничить подразделениями (каждое — своим --department)."_s},
            .run = runServerGrant,
        },
    };
}

} // namespace tolvik::cli
