/*
 * Copies registration numbers from a table into training sessions. The header row is mapped to
 * column positions, each later row becomes a record, and the records are looked up in hashes built
 * over copies of the sessions, first by СНИЛС digits, then by name with protocol number. Only
 * changed sessions come back, and loadRegistryNumbers passes those to the store.
 */
#include "core/registry_numbers.h"

#include "core/errors.h"
#include "core/importer.h"
#include "core/registry_people.h"
#include "core/store.h"
#include "core/text.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// Writing ё as е makes «Семёнов» and «Семенов» the same key; both sides of a comparison must pass
// through here.
QString folded(QStringView text) {
    return normalizedName(text).replace(u'ё', u'е');
}

// «123-456-789 00» becomes «12345678900», so punctuation in a СНИЛС does not prevent a match.
QString digits(QStringView text) {
    QString out;
    for (QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

// Which column holds what, from the header's words.
struct Columns {
    // -1 marks a column the header does not have.
    qsizetype snils = -1, fullName = -1, last = -1, first = -1, middle = -1, protocol = -1, number = -1;
};

// The order of the tests decides headers that fit several: «регистрационный номер протокола» goes
// to the protocol, and «фамилия имя отчество» must meet the full name test before the one for
// «фамилия» alone. When two headers end in the same branch, the later column is kept.
Columns columnsOf(const QStringList& header) {
    Columns c;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString h = folded(header[i]);
        if (h.contains(u"снилс"))
            c.snils = i;
        else if (h.contains(u"протокол"))
            c.protocol = i;
        else if (h.contains(u"регистрационн") || h.contains(u"номер записи") || h.contains(u"номер в реестре"))
            c.number = i;
        else if (h == u"фио" || h.contains(u"фамилия имя") || h.contains(u"ф.и.о"))
            c.fullName = i;
        else if (h.contains(u"фамилия"))
            c.last = i;
        else if (h.contains(u"отчество"))
            c.middle = i;
        else if (h == u"имя" || h.startsWith(u"имя "))
            c.first = i;
    }
    return c;
}

} // namespace

std::vector<RegistryNumberRow> readRegistryNumbers(QStringView text) {
    return readRegistryNumbers(splitImportRows(text, FirstRow::header));
}

std::vector<RegistryNumberRow> readRegistryNumbers(const std::vector<QStringList>& table) {
    if (table.empty())
        throw FormatError(u"Файл пустой."_s);
    const Columns c = columnsOf(table.front());
    if (c.number < 0)
        throw FormatError(u"В первой строке нет столбца «Регистрационный номер»: это не выгрузка из реестра."_s);
    if (c.snils < 0 && c.fullName < 0 && c.last < 0)
        throw FormatError(u"В первой строке нет столбцов «СНИЛС» или «ФИО» (или «Фамилия»): людей не найти."_s);
    std::vector<RegistryNumberRow> rows;
    for (size_t i = 1; i < table.size(); ++i) {
        const QStringList& cells = table[i];
        // A row shorter than the header reads as empty in the columns it lacks, because value()
        // returns an empty string past the end.
        const auto cell = [&cells](qsizetype column) { return column < 0 ? QString() : cells.value(column); };
        RegistryNumberRow row;
        row.snils = digits(cell(c.snils));
        row.fullName =
            c.fullName >= 0 ? cell(c.fullName) : QStringList{cell(c.last), cell(c.first), cell(c.middle)}.join(u' ');
        // A blank part leaves extra spaces after the join: «Иванов», «», «Иванович» gives two in
        // the middle, and simplified() makes them one.
        row.fullName = normalizedName(row.fullName).isEmpty() ? QString() : trimmed(row.fullName).simplified();
        row.protocol = trimmed(cell(c.protocol));
        row.number = trimmed(cell(c.number));
        // A record without a number is dropped here, so it is not reported as unmatched either.
        if (!row.number.isEmpty())
            rows.push_back(std::move(row));
    }
    return rows;
}

QString RegistryNumbersResult::summary() const {
    QString text = u"Номеров из реестра внесено: "_s + QString::number(filled) + u'.';
    if (!unmatched.isEmpty())
        text += u" Не найдено участников для строк ("_s + QString::number(unmatched.size()) + u"): "_s +
                unmatched.mid(0, 10).join(u", "_s) + (unmatched.size() > 10 ? u" и др."_s : QString()) + u'.';
    return text;
}

RegistryNumbersResult matchRegistryNumbers(const AppStore& store, const std::vector<RegistryNumberRow>& rows,
                                           const QString& sessionId) {
    // Non-owning pointers to the store's records, for this call only; for a repeated id the first
    // record is used.
    QHash<QString, const Employee*> people;
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id))
            people.insert(e->id, e.get());
    std::vector<TrainingSession> sessions;
    for (const SessionPtr& s : store.sessions())
        if (sessionId.isEmpty() || s->id == sessionId)
            sessions.push_back(*s);
    return _matchRegistryNumbers(
        std::move(sessions),
        [&people](const SessionParticipant& p) {
            // A participant whose employee record is gone can still be matched, by the name kept
            // in the session.
            const Employee* e = people.value(p.employeeId);
            return registryPersonFor(e ? *e : Employee{p.employeeId, p.name, p.position, {}});
        },
        rows);
}

RegistryNumbersResult _matchRegistryNumbers(std::vector<TrainingSession> sessions,
                                            const std::function<RegistryPerson(const SessionParticipant&)>& personOf,
                                            const std::vector<RegistryNumberRow>& rows) {
    // Every participant by СНИЛС and by name with protocol: (session index, participant index).
    QMultiHash<QString, std::pair<size_t, size_t>> bySnils, byName;
    for (size_t si = 0; si < sessions.size(); ++si) {
        const TrainingSession& s = sessions[si];
        for (size_t p = 0; p < s.participants.size(); ++p) {
            const RegistryPerson person = personOf(s.participants[p]);
            if (!person.snils.isEmpty())
                bySnils.insert(digits(person.snils), {si, p});
            // The newline keeps the two parts apart: without it, name «x1» with protocol «2» and
            // name «x» with protocol «12» would share a key.
            byName.insert(folded(person.fullName()) + u'\n' + folded(s.protocolNumber), {si, p});
        }
    }
    RegistryNumbersResult result;
    std::vector<bool> changed(sessions.size(), false);
    for (const RegistryNumberRow& row : rows) {
        std::optional<std::pair<size_t, size_t>> found;
        if (!row.snils.isEmpty()) {
            // There is no break, so among several matching sessions the last one visited is kept.
            // An empty protocol in the row accepts any session.
            for (auto it = bySnils.constFind(row.snils); it != bySnils.cend() && it.key() == row.snils; ++it)
                if (row.protocol.isEmpty() || folded(sessions[it->first].protocolNumber) == folded(row.protocol))
                    found = *it;
        }
        // A name alone could pick a namesake or another session of the same person, so a row
        // without a protocol can be found by СНИЛС only.
        if (!found && !row.protocol.isEmpty())
            if (const auto it = byName.constFind(folded(row.fullName) + u'\n' + folded(row.protocol));
                it != byName.cend())
                found = *it;
        if (!found) {
            result.unmatched << (row.fullName.isEmpty() ? row.snils : row.fullName) + u" ("_s + row.number + u')';
            continue;
        }
        SessionParticipant& p = sessions[found->first].participants[found->second];
        // Loading the same export again finds equal numbers, so it counts nothing and returns no
        // sessions to store.
        if (p.registryNumber != row.number) {
            p.registryNumber = row.number;
            changed[found->first] = true;
            ++result.filled;
        }
    }
    for (size_t i = 0; i < sessions.size(); ++i)
        if (changed[i])
            result.sessions.push_back(std::move(sessions[i]));
    return result;
}

RegistryNumbersResult loadRegistryNumbers(AppStore& store, QStringView csvText, const QString& sessionId) {
    return loadRegistryNumbers(store, splitImportRows(csvText, FirstRow::header), sessionId);
}

RegistryNumbersResult loadRegistryNumbers(AppStore& store, const std::vector<QStringList>& table,
                                          const QString& sessionId) {
    // Reading and matching finish before the first update, so a FormatError leaves the store as it
    // was.
    RegistryNumbersResult result = matchRegistryNumbers(store, readRegistryNumbers(table), sessionId);
    for (const TrainingSession& s : result.sessions)
        store.updateSession(s);
    return result;
}

} // namespace tolvik
