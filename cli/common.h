#pragma once

// The steps the commands share: opening the data folder, saving through the store, reading a named file, finding
// the employee a command names.

#include "arguments.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "domain/text.h"
#include "store/server_file.h"
#include "store/store.h"

#include <QByteArray>
#include <QHash>

#include <memory>

namespace tolvik::cli {

// `writes`: the command saves into the data folder, and may make it. A command that only reads never does: a
// mistyped folder would otherwise read as an empty list and report success.
std::unique_ptr<AppStore> openStore(const Arguments& o, bool writes);
// For a command that changes the person `idOrName` names and nothing else (or, with it empty, only the settings):
// the store reads that person (everybody when the words are a name) and whoever holds one of the SNILS `snils`,
// not the whole organisation (see AppStore::loadForEdit). It says and refuses what openStore says and refuses.
std::unique_ptr<AppStore> openStoreForEdit(const Arguments& o, const QString& idOrName, const QStringList& snils = {});

// Runs a step that ends in the store's save; the program's own prefix goes in front of its failure.
template <class F> auto saving(F&& step) {
    try {
        return step();
    } catch (const ConflictError& e) {
        throw Failure{e.message()}; // the line alone: another user's change, nothing of this one written
    } catch (const StoreError& e) {
        throw Failure{QStringLiteral("Не удалось сохранить: ") + e.message()};
    } catch (const FormatError& e) {
        // What the record itself cannot take (a date out of range): nothing was written.
        throw Failure{e.message() + u'.'};
    }
}

// A file named on the command line, whole; "-" reads standard input.
QByteArray readFile(const QString& path);

// Who a list or a file covers: the department and whether the dismissed count.
PeopleFilter filterOf(const Arguments& o);

// The employee a command names: by id, else by the full name as names are matched (case and spaces aside).
EmployeePtr findEmployee(const AppStore& store, const QString& idOrName);

// The same lookup for many names in one command: the people indexed by id and by name once, so naming thousands
// costs one pass over the staff, not one per name.
class PeopleFinder {
public:
    explicit PeopleFinder(const AppStore& store);
    EmployeePtr find(const QString& idOrName) const;

private:
    const AppStore& m_store;
    QHash<QString, EmployeePtr> m_byId;                        // the first with each id, as the store's own lookup
    mutable QHash<QString, std::vector<EmployeePtr>> m_byName; // normalised names, made when a name is first given
};

} // namespace tolvik::cli
