#include "formats/registry_numbers.h"

#include "domain/errors.h"
#include "formats/importer.h"
#include "domain/programs.h"
#include "formats/registry_people.h"
#include "store/store.h"
#include "domain/text.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

QString folded(QStringView text) {
    return normalizedName(text).replace(u'ё', u'е');
}

QString digits(QStringView text) {
    QString out;
    for (QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

// Which column holds what, from the header's words.
struct RegisterColumns {
    qsizetype snils = -1, fullName = -1, last = -1, first = -1, middle = -1, protocol = -1, program = -1, number = -1;
};

RegisterColumns registerColumnsOf(const QStringList& header) {
    RegisterColumns c;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString h = folded(header[i]);
        if (h.contains(u"снилс"))
            c.snils = i;
        else if (h.contains(u"протокол"))
            c.protocol = i;
        else if (h.contains(u"регистрационн") || h.contains(u"номер записи") || h.contains(u"номер в реестре"))
            c.number = i;
        else if (h.contains(u"программ"))
            c.program = i;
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
    const RegisterColumns c = registerColumnsOf(table.front());
    if (c.number < 0)
        throw FormatError(u"В первой строке нет столбца «Регистрационный номер»: это не выгрузка из реестра."_s);
    if (c.snils < 0 && c.fullName < 0 && c.last < 0)
        throw FormatError(u"В первой строке нет столбцов «СНИЛС» или «ФИО» (или «Фамилия»): людей не найти."_s);
    std::vector<RegistryNumberRow> rows;
    for (size_t i = 1; i < table.size(); ++i) {
        const QStringList& cells = table[i];
        const auto cell = [&cells](qsizetype column) { return column < 0 ? QString() : cells.value(column); };
        RegistryNumberRow row;
        row.snils = digits(cell(c.snils));
        row.fullName =
            c.fullName >= 0 ? cell(c.fullName) : QStringList{cell(c.last), cell(c.first), cell(c.middle)}.join(u' ');
        row.fullName = normalizedName(row.fullName).isEmpty() ? QString() : trimmed(row.fullName).simplified();
        row.protocol = trimmed(cell(c.protocol));
        row.program = trimmed(cell(c.program));
        row.number = trimmed(cell(c.number));
        if (!row.number.isEmpty())
            rows.push_back(std::move(row));
    }
    return rows;
}

QString RegistryNumbersResult::summary() const {
    const auto listed = [](const QStringList& list) {
        return QString::number(list.size()) + u"): "_s + list.mid(0, 10).join(u", "_s) +
               (list.size() > 10 ? u" и др."_s : QString()) + u'.';
    };
    QString text = u"Номеров из реестра внесено: "_s + QString::number(filled) + u'.';
    if (!unmatched.isEmpty())
        text += u" Не найдено участников для строк ("_s + listed(unmatched);
    if (!ambiguous.isEmpty())
        text += u" Не внесены строки, которые подходят к нескольким обучениям человека ("_s + listed(ambiguous);
    if (!otherName.isEmpty())
        text += u" Не внесены строки, где ФИО не того, чей это СНИЛС ("_s + listed(otherName);
    return text;
}

RegistryNumbersResult matchRegistryNumbers(const AppStore& store, const std::vector<RegistryNumberRow>& rows,
                                           const QString& sessionId) {
    QHash<QString, const Employee*> people;
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id))
            people.insert(e->id, e.get());
    // All sessions, also when one is asked for: whether a row fits more than one training is a question about all
    // of the person's.
    std::vector<TrainingSession> sessions;
    for (const SessionPtr& s : store.sessions())
        sessions.push_back(*s);
    return _matchRegistryNumbers(
        std::move(sessions),
        [&people](const SessionParticipant& p) {
            const Employee* e = people.value(p.employeeId);
            return registryPersonFor(e ? *e : Employee{p.employeeId, p.name, p.position, {}});
        },
        rows, sessionId);
}

namespace {

// The key of the programme a cell of the export names: by the register's number or by its title.
QString programKeyOf(QStringView cell) {
    bool isNumber = false;
    if (const int id = cell.toInt(&isNumber); isNumber) {
        const TrainingProgram* program = programByRegistryId(id);
        return program ? program->key : QString();
    }
    const QString text = folded(cell);
    for (const TrainingProgram& p : trainingPrograms())
        if (p.registryId > 0 && (folded(p.title) == text || folded(p.shortTitle) == text))
            return p.key;
    return {};
}

} // namespace

RegistryNumbersResult _matchRegistryNumbers(std::vector<TrainingSession> sessions,
                                            const std::function<RegistryPerson(const SessionParticipant&)>& personOf,
                                            const std::vector<RegistryNumberRow>& rows, const QString& sessionId) {
    // Every participant of a training the register takes: a fire-safety minimum or a briefing never gets its
    // number, so it is no second training to choose from.
    struct Training {
        size_t session, participant;
        QString snils, name, fullName;
    };
    std::vector<Training> trainings;
    QMultiHash<QString, size_t> bySnils, byName; // -> index in trainings
    for (size_t si = 0; si < sessions.size(); ++si) {
        const TrainingSession& s = sessions[si];
        if (const TrainingProgram* program = programByKey(s.program); program && program->registryId == 0)
            continue;
        for (size_t p = 0; p < s.participants.size(); ++p) {
            const RegistryPerson person = personOf(s.participants[p]);
            Training t{si, p, digits(person.snils), folded(person.fullName()), person.fullName()};
            if (!t.snils.isEmpty())
                bySnils.insert(t.snils, trainings.size());
            byName.insert(t.name, trainings.size());
            trainings.push_back(std::move(t));
        }
    }
    const auto all = [](const QMultiHash<QString, size_t>& index, const QString& key) {
        std::vector<size_t> out;
        for (auto it = index.constFind(key); it != index.cend() && it.key() == key; ++it)
            out.push_back(*it);
        return out;
    };

    RegistryNumbersResult result;
    std::vector<bool> changed(sessions.size(), false);
    for (const RegistryNumberRow& row : rows) {
        const QString shown = (row.fullName.isEmpty() ? row.snils : row.fullName) + u" ("_s + row.number + u')';
        const QString name = folded(row.fullName);
        // The row's protocol picks the training, else its programme; without either every training of the person
        // fits.
        const QString protocol = folded(row.protocol);
        const QString program =
            row.protocol.isEmpty() && !row.program.isEmpty() ? programKeyOf(row.program) : QString();
        const auto narrowed = [&](std::vector<size_t> found) {
            std::erase_if(found, [&](size_t t) {
                const TrainingSession& s = sessions[trainings[t].session];
                if (!row.protocol.isEmpty())
                    return folded(s.protocolNumber) != protocol;
                return !row.program.isEmpty() && s.program != program;
            });
            return found;
        };
        std::vector<size_t> fits;
        if (!row.snils.isEmpty()) {
            std::vector<size_t> ofSnils = all(bySnils, row.snils);
            if (!name.isEmpty() && !ofSnils.empty()) {
                const QString owner = trainings[ofSnils.front()].fullName;
                std::erase_if(ofSnils, [&](size_t t) { return trainings[t].name != name; });
                if (ofSnils.empty()) {
                    result.otherName << shown + u" — СНИЛС "_s + row.snils + u" у "_s + owner;
                    continue;
                }
            }
            fits = narrowed(std::move(ofSnils));
        }
        // A name alone is taken only with the protocol or the programme that says which training it is, and never
        // for someone known by another СНИЛС.
        if (fits.empty() && !name.isEmpty() && (!row.protocol.isEmpty() || !row.program.isEmpty())) {
            fits = narrowed(all(byName, name));
            if (!row.snils.isEmpty())
                std::erase_if(
                    fits, [&](size_t t) { return !trainings[t].snils.isEmpty() && trainings[t].snils != row.snils; });
        }
        if (fits.size() > 1) {
            result.ambiguous << shown;
            continue;
        }
        if (fits.empty() || (!sessionId.isEmpty() && sessions[trainings[fits.front()].session].id != sessionId)) {
            result.unmatched << shown;
            continue;
        }
        const Training& t = trainings[fits.front()];
        SessionParticipant& p = sessions[t.session].participants[t.participant];
        if (p.registryNumber != row.number) {
            p.registryNumber = row.number;
            changed[t.session] = true;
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
    RegistryNumbersResult result = matchRegistryNumbers(store, readRegistryNumbers(table), sessionId);
    for (const TrainingSession& s : result.sessions)
        store.updateSession(s);
    return result;
}

} // namespace tolvik
