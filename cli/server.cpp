// tolvik server: the shared store on a PostgreSQL server made ready, and who may do what in it.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "store/server_file.h"
#include "store/store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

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
        print(stdout, initServer(server));
    } catch (const Error& e) {
        throw Failure{u"Не удалось подготовить сервер: "_s + e.message()};
    }
    return 0;
}

int runServerGrant(const Arguments& o) {
    const QString role = trimmed(o.words[2]);
    static const std::pair<const char16_t*, ServerAccess> kinds[] = {
        {u"viewer", ServerAccess::read}, {u"editor", ServerAccess::write}, {u"admin", ServerAccess::administer}};
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                   [&](const auto& k) { return o.access == QStringView(k.first); });
    if (kind == std::end(kinds))
        throw UsageError{u"Нужно --access viewer (просмотр), editor (изменение) или admin (администрирование)."_s};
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
    print(stdout, departments.isEmpty()
                      ? u"Роль «%1»: %2."_s.arg(role, kind->second == ServerAccess::read    ? u"просмотр"_s
                                                      : kind->second == ServerAccess::write ? u"изменение данных"_s
                                                                                            : u"администрирование"_s)
                      : u"Роль «%1»: просмотр подразделений %2."_s.arg(role, departments.join(u", "_s)));
    return 0;
}

// The data folder's records and the organisation's details into an empty database of the server, in one transaction.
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
    if (from.unreadData())
        throw Failure{u"Часть данных папки не прочитана: перенос остановлен, чтобы ничего не потерять. "
                      u"Откройте папку в Толвике и проверьте данные."_s};
    AppStore to(dir);
    try {
        to.setRecordFile(openServerFile(server));
        to.load();
    } catch (const Error& e) {
        throw Failure{u"Не удалось подключиться к серверу: "_s + e.message()};
    }
    if (!to.employees().empty() || !to.items().empty() || !to.sessions().empty() || !to.ppeNorms().empty() ||
        !to.ppeIssues().empty() || !to.org().isEmpty())
        throw Failure{u"На сервере уже есть данные Толвика (сотрудников: %1): переносить можно только в пустую "
                      u"базу."_s.arg(to.employees().size())};
    const auto copies = [](const auto& list) {
        std::vector<std::decay_t<decltype(*list.front())>> out;
        out.reserve(list.size());
        for (const auto& record : list)
            out.push_back(*record);
        return out;
    };
    PpeBook ppe{copies(from.ppeNorms()), copies(from.ppeIssues()), copies(from.ppeReturns())};
    saving([&] {
        to.replaceAll(copies(from.employees()), copies(from.items()), from.changes(), from.organisation(),
                      copies(from.sessions()), std::move(ppe));
    });
    print(stdout, u"Перенесено на сервер (%1): сотрудников: %2, требований: %3."_s.arg(
                      serverName(server)).arg(to.employees().size()).arg(to.items().size()));
    return 0;
}

} // namespace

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
            .description = {u"Переносит данные папки (--data-dir) в пустую базу сервера одной транзакцией;"_s,
                            u"в базе, где уже есть данные, ничего не меняет."_s},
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
