/*
 * Turns parsed arguments into what a command works on: an opened AppStore, the bytes of an input
 * file, a people filter or one employee. Both openers go through openWith, which settles the
 * folder and server, builds the clock, loads the store and reports unread data; they differ only
 * in the load step they pass. The lookups run on a store already loaded and either return exactly
 * one person or throw a Failure whose text is ready for the user.
 */
#include "common.h"

#include "terminal.h"

#include "formats/save_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

template <class Load> std::unique_ptr<AppStore> openWith(const Arguments& o, bool writes, Load load) {
    const QString dir = o.dataDir.isEmpty() ? defaultDataDir() : o.dataDir;
    const QString server = chosenServer(o.server);
    // With a server chosen, a missing folder is not refused even for reading, since the record
    // file then comes from openServerFile.
    if (!writes && server.isEmpty() && !QFileInfo(dir).isDir())
        throw Failure{u"Папка данных не найдена: "_s + QDir::toNativeSeparators(dir)};
    // "As of that day" means its local midnight, so the same data and date always give the same file.
    Clock clock = o.date ? Clock([d = *o.date] { return d; }) : Clock(&DateTime::currentLocal);
    auto store = std::make_unique<AppStore>(dir, std::move(clock));
    try {
        // The record file has to be set before load runs. openServerFile stands inside the try, so
        // an Error from it gets the same prefix as a failed load.
        if (!server.isEmpty())
            store->setRecordFile(openServerFile(server));
        load(*store);
    } catch (const Error& e) {
        throw Failure{u"Не удалось открыть данные: "_s + e.message()};
    }
    // Said on every command, whatever it does: the exit code stays that of the command, so scripts keep working.
    if (const auto& unread = store->unreadData()) {
        const QString copy = unread->copyPath.isEmpty() ? QString() : u' ' + QDir::toNativeSeparators(unread->copyPath);
        // Goes to stderr, so the output a script reads from stdout does not change.
        print(stderr, unread->notice() + copy);
        if (unread->restorable())
            print(stderr, u"Вернуть их: tolvik backup restore \"%1\" --replace (текущие данные заменятся "
                          u"содержимым копии)."_s.arg(QDir::toNativeSeparators(unread->copyPath)));
    }
    return store;
}

} // namespace

std::unique_ptr<AppStore> openStore(const Arguments& o, bool writes) {
    return openWith(o, writes, [](AppStore& store) { store.load(); });
}

std::unique_ptr<AppStore> openStoreForEdit(const Arguments& o, const QString& idOrName, const QStringList& snils) {
    return openWith(o, true, [&](AppStore& store) { store.loadForEdit(idOrName, snils); });
}

QByteArray readFile(const QString& path) {
    if (path == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            throw Failure{u"Не удалось прочитать стандартный ввод."_s};
        return in.readAll();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{u"Не удалось открыть файл «"_s + path + u"»."_s};
    // readAll returns whatever it got even when reading breaks off, so the error is checked
    // afterwards; without that, half a file would pass for a whole one.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure{u"Не удалось прочитать файл «"_s + path + u"»."_s};
    return bytes;
}

PeopleFilter filterOf(const Arguments& o) {
    // Who is dismissed is as of today, whatever day the deadlines are counted for.
    return PeopleFilter{o.department, o.dismissed};
}

namespace {

// One of the people a name matched, or why none can be taken.
EmployeePtr onlyOne(const std::vector<EmployeePtr>& found, const QString& idOrName) {
    if (found.empty())
        throw Failure{u"Сотрудник «"_s + idOrName + u"» не найден."_s};
    if (found.size() > 1) {
        QStringList ids;
        for (const EmployeePtr& e : found)
            ids << e->id;
        throw Failure{u"Сотрудников с ФИО «"_s + idOrName + u"» несколько, укажите идентификатор: "_s +
                      ids.join(u", "_s) + u'.'};
    }
    return found.front();
}

} // namespace

EmployeePtr findEmployee(const AppStore& store, const QString& idOrName) {
    // The id is tried first: words that are one person's id never reach the comparison of names.
    if (const EmployeePtr e = store.employee(idOrName))
        return e;
    const QString key = normalizedName(idOrName);
    std::vector<EmployeePtr> found;
    for (const EmployeePtr& e : store.employees())
        if (normalizedName(e->name) == key)
            found.push_back(e);
    return onlyOne(found, idOrName);
}

PeopleFinder::PeopleFinder(const AppStore& store) : m_store(store) {
    m_byId.reserve(qsizetype(store.employees().size()));
    for (const EmployeePtr& e : store.employees())
        if (!m_byId.contains(e->id))
            m_byId.insert(e->id, e);
}

EmployeePtr PeopleFinder::find(const QString& idOrName) const {
    if (const auto it = m_byId.constFind(idOrName); it != m_byId.cend())
        return *it;
    // Built by the first lookup that no id answers, so a run that names people by id never pays
    // for it. Neither index is refreshed later: a finder serves a store whose staff does not
    // change meanwhile and which outlives it.
    if (m_byName.isEmpty()) {
        m_byName.reserve(qsizetype(m_store.employees().size()));
        for (const EmployeePtr& e : m_store.employees())
            m_byName[normalizedName(e->name)].push_back(e);
    }
    const auto it = m_byName.constFind(normalizedName(idOrName));
    return onlyOne(it == m_byName.cend() ? std::vector<EmployeePtr>{} : *it, idOrName);
}

} // namespace tolvik::cli
