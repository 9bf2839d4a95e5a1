#include "formats/registry.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "domain/programs.h"
#include "store/store.h"
#include "domain/text.h"
#include "formats/save_io.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

void appendRecords(std::vector<RegistryRecord>& out, const TrainingSession& session,
                   const QHash<QString, const Employee*>& people, const RegistryEmployer& employer) {
    const TrainingProgram* program = programByKey(session.program);
    if (!program || program->registryId == 0)
        return;
    // A session without a training organisation of its own was held by the employer.
    const RegistryEmployer trainer = session.trainerName.isEmpty() && session.trainerInn.isEmpty()
                                         ? employer
                                         : RegistryEmployer{session.trainerInn, session.trainerName};
    for (const SessionParticipant& p : session.participants) {
        RegistryRecord r;
        if (const Employee* e = people.value(p.employeeId)) {
            r.worker = registryPersonFor(*e);
        } else {
            // Deleted since: the register still needs the person as the session knew them.
            r.worker = registryPersonFor(Employee{p.employeeId, p.name, p.position, {}});
        }
        r.employer = employer;
        r.trainer = trainer;
        r.passed = p.passed;
        r.programId = program->registryId;
        r.date = session.date;
        r.protocolNumber = session.protocolNumber;
        r.programTitle = program->title;
        out.push_back(std::move(r));
    }
}

QHash<QString, const Employee*> peopleById(const AppStore& store) {
    QHash<QString, const Employee*> byId;
    byId.reserve(qsizetype(store.employees().size()));
    for (const EmployeePtr& e : store.employees())
        if (!byId.contains(e->id))
            byId.insert(e->id, e.get());
    return byId;
}

// Up to ten names, then how many more.
QString nameList(QStringList names) {
    names.removeDuplicates();
    constexpr qsizetype kShown = 10;
    if (names.size() <= kShown)
        return names.join(u", "_s);
    return names.mid(0, kShown).join(u", "_s) + u" и ещё "_s + QString::number(names.size() - kShown);
}

QString shownName(const RegistryRecord& r) {
    const QString name = r.worker.fullName();
    return name.isEmpty() ? u"(без имени, протокол № "_s + r.protocolNumber + u")"_s : name;
}

QString sessionName(const RegistryRecord& r) {
    return u"обучение "_s + formatDate(r.date);
}

} // namespace

std::vector<RegistryRecord> registryRecords(const AppStore& store, const TrainingSession& session) {
    std::vector<RegistryRecord> out;
    appendRecords(out, session, peopleById(store), registryEmployerFor(store));
    return out;
}

std::vector<RegistryRecord> registryRecords(const AppStore& store, std::optional<DateTime> from,
                                            std::optional<DateTime> to) {
    std::vector<SessionPtr> sessions;
    for (const SessionPtr& s : store.sessions()) {
        if (from && dayNumber(s->date) < dayNumber(*from))
            continue;
        if (to && dayNumber(s->date) > dayNumber(*to))
            continue;
        sessions.push_back(s);
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const SessionPtr& a, const SessionPtr& b) { return dayNumber(a->date) < dayNumber(b->date); });
    const auto people = peopleById(store);
    const RegistryEmployer employer = registryEmployerFor(store);
    std::vector<RegistryRecord> out;
    for (const SessionPtr& s : sessions)
        appendRecords(out, *s, people, employer);
    return out;
}

RegistryCheck checkRegistry(const std::vector<RegistryRecord>& records) {
    int noEmployerInn = 0, noEmployerTitle = 0;
    QStringList noName, noPosition, noTrainerInn, noTrainerTitle, noProtocol;
    QStringList noSnils;
    // The register knows a person by the СНИЛС: one number under two names is two people made one. Stored data
    // may hold such a pair (from before the number was checked, or restored from a copy).
    std::map<QString, std::pair<QSet<QString>, QStringList>> bySnils; // number -> normalised names, names shown
    for (const RegistryRecord& r : records) {
        if (!r.worker.snils.isEmpty()) {
            auto& [keys, names] = bySnils[r.worker.snils];
            if (const QString key = normalizedName(r.worker.fullName()); !keys.contains(key))
                keys.insert(key), names << shownName(r);
        }
        noEmployerInn += r.employer.inn.trimmed().isEmpty();
        noEmployerTitle += r.employer.title.trimmed().isEmpty();
        if (r.worker.lastName.trimmed().isEmpty() || r.worker.firstName.trimmed().isEmpty())
            noName << shownName(r);
        if (r.worker.position.trimmed().isEmpty())
            noPosition << shownName(r);
        if (r.trainer.inn.trimmed().isEmpty() && r.employer.inn != r.trainer.inn)
            noTrainerInn << sessionName(r);
        if (r.trainer.title.trimmed().isEmpty() && r.employer.title != r.trainer.title)
            noTrainerTitle << sessionName(r);
        if (r.protocolNumber.trimmed().isEmpty())
            noProtocol << sessionName(r);
        if (r.worker.snils.isEmpty())
            noSnils << shownName(r);
    }
    QStringList reasons;
    const auto count = [&records](int n) {
        return n == int(records.size()) ? u"во всех записях"_s : u"в записях: "_s + QString::number(n);
    };
    if (noEmployerInn > 0)
        reasons << u"не указан ИНН организации-работодателя (%1)"_s.arg(count(noEmployerInn));
    if (noEmployerTitle > 0)
        reasons << u"не указано название организации-работодателя (%1)"_s.arg(count(noEmployerTitle));
    if (!noTrainerInn.isEmpty())
        reasons << u"нет ИНН обучавшей организации: "_s + nameList(noTrainerInn);
    if (!noTrainerTitle.isEmpty())
        reasons << u"нет названия обучавшей организации: "_s + nameList(noTrainerTitle);
    if (!noProtocol.isEmpty())
        reasons << u"нет номера протокола: "_s + nameList(noProtocol);
    if (!noName.isEmpty())
        reasons << u"нет фамилии или имени: "_s + nameList(noName);
    if (!noPosition.isEmpty())
        reasons << u"нет должности: "_s + nameList(noPosition);
    QStringList shared;
    for (const auto& [snils, people] : bySnils)
        if (people.second.size() > 1)
            shared << formatSnils(snils) + u" — "_s + nameList(people.second);
    if (!shared.isEmpty())
        reasons << u"один СНИЛС указан у разных людей (исправьте СНИЛС в карточках сотрудников): "_s +
                       shared.join(u"; "_s);
    RegistryCheck check;
    if (!reasons.isEmpty())
        check.refusal = u"Файл для реестра не записан: реестр отклонит записи — "_s + reasons.join(u"; "_s) + u"."_s;
    if (!noSnils.isEmpty())
        check.warning =
            u"Без СНИЛС (реестр примет, но найти человека по СНИЛС будет нельзя): "_s + nameList(noSnils) + u"."_s;
    return check;
}

QByteArray registryXml(const std::vector<RegistryRecord>& records, size_t first, size_t count) {
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 900);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(u"RegistrySet"_s);
    const size_t end = std::min(records.size(), first + count);
    for (size_t i = first; i < end; ++i) {
        const RegistryRecord& r = records[i];
        xml.writeStartElement(u"RegistryRecord"_s);
        xml.writeStartElement(u"Worker"_s);
        xml.writeTextElement(u"LastName"_s, r.worker.lastName);
        xml.writeTextElement(u"FirstName"_s, r.worker.firstName);
        xml.writeTextElement(u"MiddleName"_s, r.worker.middleName); // required, empty when there is none
        if (!r.worker.snils.isEmpty())
            xml.writeTextElement(u"Snils"_s, r.worker.snils);
        xml.writeTextElement(u"Position"_s, r.worker.position);
        xml.writeTextElement(u"EmployerInn"_s, r.employer.inn);
        xml.writeTextElement(u"EmployerTitle"_s, r.employer.title);
        xml.writeEndElement();
        xml.writeStartElement(u"Organization"_s);
        xml.writeTextElement(u"Inn"_s, r.trainer.inn);
        xml.writeTextElement(u"Title"_s, r.trainer.title);
        xml.writeEndElement();
        xml.writeStartElement(u"Test"_s);
        xml.writeAttribute(u"isPassed"_s, r.passed ? u"true"_s : u"false"_s);
        xml.writeAttribute(u"learnProgramId"_s, QString::number(r.programId));
        xml.writeTextElement(u"Date"_s, fileDate(r.date));
        xml.writeTextElement(u"ProtocolNumber"_s, r.protocolNumber);
        xml.writeTextElement(u"LearnProgramTitle"_s, r.programTitle);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QString registryPartPath(const QString& path, int part) {
    if (part <= 1)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    const QString name = base + u'-' + QString::number(part) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    const QString dir = path.left(path.size() - info.fileName().size());
    return dir + name;
}

namespace {

// Whether the file at `path` is a register file (its root element is the register's), read no further than that.
bool isRegistryFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.name() == u"RegistrySet";
    }
    return false;
}

// Parts of an earlier set written under `path` that a set of `parts` files does not have: «reg-N.xml» beside it
// with N above `parts`, and only when they are register files. Anything else of a similar name is not ours.
QStringList staleParts(const QString& path, int parts) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    const QRegularExpression form(u"^"_s + QRegularExpression::escape(base) + u"-([0-9]{1,9})"_s +
                                  (suffix.isEmpty() ? QString() : QRegularExpression::escape(u'.' + suffix)) + u"$"_s);
    QStringList stale;
    const QDir dir = info.absoluteDir();
    for (const QString& name : dir.entryList({base + u"-*"_s}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = form.match(name);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).toInt();
        if (n >= 2 && n > parts && QFileInfo(registryPartPath(path, n)).fileName() == name &&
            isRegistryFile(dir.filePath(name)))
            stale << dir.filePath(name);
    }
    return stale;
}

} // namespace

RegistryFiles writeRegistry(const std::vector<RegistryRecord>& records, const QString& path, const QString& dataDir) {
    if (records.empty())
        throw FormatError(u"Нет участников обучения по программам реестра — файл для реестра не нужен."_s);
    const RegistryCheck check = checkRegistry(records);
    if (!check.refusal.isEmpty())
        throw FormatError(check.refusal);
    const int parts = int((records.size() + kRegistryRecordsPerFile - 1) / kRegistryRecordsPerFile);
    RegistryFiles files;
    files.warning = check.warning;
    std::vector<FileToWrite> set;
    for (int part = 1; part <= parts; ++part) {
        const QString target = registryPartPath(path, part);
        checkOutputTarget(target, dataDir);
        set.push_back({target, [&records, part](QIODevice& file) {
                           const QByteArray xml = registryXml(records, size_t(part - 1) * kRegistryRecordsPerFile,
                                                              size_t(kRegistryRecordsPerFile));
                           if (file.write(xml) != xml.size())
                               throw IoError(u"Не удалось записать файл."_s);
                       }});
        files.paths << target;
    }
    const QStringList stale = staleParts(path, parts);
    writeFilesTogether(set);
    // One set under one name: the parts of a larger earlier one would go to the register with the new ones.
    for (const QString& old : stale)
        QFile::remove(old);
    return files;
}

} // namespace tolvik
