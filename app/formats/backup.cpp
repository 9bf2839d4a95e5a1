/*
 * Writes the store out as a JSON backup and turns such a document back into records that replace
 * the store's or join them. Reading goes through _parseUtf8(), which checks the syntax and the
 * "app" mark, reads the lists, then repairs repeated ids and cleans texts, all without touching a
 * store. The resulting BackupData goes to apply() or merge(); both prepare everything in memory
 * and hand it to the store in one call at the end. Both kinds of summary fill the same Counts, so
 * a file just written and a file read back are described in the same words.
 */
#include "formats/backup.h"

#include "domain/errors.h"
#include "domain/models_json.h"
#include "domain/people.h"
#include "domain/text.h"
#include "store/backup_document.h"
#include "store/store.h"

#include <QHash>
#include <QSet>
#include <QUtf8StringView>

#include <rapidjson/error/error.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

QString syntaxProblem(rapidjson::ParseErrorCode code) {
    switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
        return u"файл пустой"_s;
    case rapidjson::kParseErrorDocumentRootNotSingular:
        return u"после данных идёт лишний текст"_s;
    case rapidjson::kParseErrorValueInvalid:
        return u"недопустимое значение"_s;
    case rapidjson::kParseErrorObjectMissName:
        return u"ожидалось имя поля в кавычках"_s;
    case rapidjson::kParseErrorObjectMissColon:
        return u"нет двоеточия после имени поля"_s;
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        return u"нет запятой или «}»"_s;
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
        return u"нет запятой или «]»"_s;
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
    case rapidjson::kParseErrorStringEscapeInvalid:
        return u"неверная escape-последовательность в строке"_s;
    case rapidjson::kParseErrorStringMissQuotationMark:
        return u"строка не закрыта кавычкой"_s;
    case rapidjson::kParseErrorStringInvalidEncoding:
        return u"неверная кодировка текста"_s;
    case rapidjson::kParseErrorNumberTooBig:
        return u"слишком большое число"_s;
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
        return u"неполное число"_s;
    default:
        return u"синтаксическая ошибка"_s;
    }
}

// Where in the text the parser stopped: line and column (in characters), both from 1.
FormatError syntaxError(const char* utf8, size_t length, const rapidjson::ParseResult& r) {
    // The reported offset is clamped to the text, so the loop below cannot read beyond the buffer.
    const size_t offset = std::min(r.Offset(), length);
    int line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '\n')
            line++, column = 1;
        else if ((b & 0xC0) != 0x80)
            ++column;
    }
    return FormatError(u"Ошибка JSON в строке "_s + QString::number(line) + u", столбце "_s + QString::number(column) +
                       u": "_s + syntaxProblem(r.Code()) + u'.');
}

// Runs `read` over the array under `key`, keeping the file's order; with no array to read the list
// is empty. Whatever `read` throws leaves through here, so one failing element ends the whole
// reading.
template <class T, class Read> std::vector<T> readList(const rapidjson::Value& root, const char* key, Read read) {
    std::vector<T> out;
    const rapidjson::Value* list = json::optionalArray(root, key);
    if (!list)
        return out;
    out.reserve(list->Size());
    for (const auto& v : list->GetArray())
        out.push_back(read(v));
    return out;
}

} // namespace

QString MergeResult::summary() const {
    QString text = u"Добавлено сотрудников: "_s + QString::number(added) + u'.';
    if (withoutSnils > 0)
        text += u" Без СНИЛС, который уже указан у другого сотрудника: "_s + QString::number(withoutSnils) + u'.';
    return text;
}

namespace {

// The numbers a summary is made of, whether they come from a parsed file or from a live store. The
// fields are filled by position in BackupData::summary(), so their order matters there.
struct Counts {
    size_t employees = 0;
    size_t items = 0;
    size_t sessions = 0;
    size_t ppeIssues = 0;
    std::optional<DateTime> savedAt;
    int orphanItems = 0;
    int droppedFiles = 0;
    int renumbered = 0;
    int unreadable = 0;
};

// Employees and requirements are named even when there are none; the other parts appear only when
// they have something to tell. With 3 employees, 5 requirements and nothing else the text is
// «сотрудников: 3, требований: 5».
QString summaryOf(const Counts& c) {
    QStringList parts;
    parts << u"сотрудников: "_s + QString::number(c.employees);
    parts << u"требований: "_s + QString::number(c.items);
    if (c.sessions > 0)
        parts << u"обучений: "_s + QString::number(c.sessions);
    if (c.ppeIssues > 0)
        parts << u"выдач СИЗ: "_s + QString::number(c.ppeIssues);
    if (c.savedAt) {
        // A time written with a zone is shown on this computer's calendar.
        const DateTime local = c.savedAt->utc ? DateTime::fromLocal(c.savedAt->toQDateTime()) : *c.savedAt;
        parts << u"копия от "_s + formatDate(local);
    }
    if (c.orphanItems > 0)
        parts << u"без сотрудника: "_s + QString::number(c.orphanItems);
    if (c.droppedFiles > 0)
        parts << u"сканов в файл не входит: "_s + QString::number(c.droppedFiles);
    if (c.renumbered > 0)
        parts << u"повторявшихся идентификаторов заменено новыми: "_s + QString::number(c.renumbered);
    if (c.unreadable > 0)
        parts << u"нечитаемых записей (в данные не войдут): "_s + QString::number(c.unreadable);
    return parts.join(u", "_s);
}

} // namespace

QString BackupData::summary() const {
    // Positional initialisation: the arguments must follow the order of the fields in Counts.
    // Swapping two of the int counters would still compile and put the numbers under the wrong
    // words.
    return summaryOf(Counts{employees.size(), items.size(), sessions.size(), ppeIssues.size(), savedAt, orphanItems,
                            droppedFiles, renumbered, unreadable});
}

QByteArray Backup::toJson(const AppStore& store) {
    // The records are passed in the same order as in writeJson(); a list added to one call has to
    // be added to the other, or the two documents differ. std::tie hands over references, so the
    // equipment lists are not copied here.
    return backupDocument(store.now(), store.organisation(), store.employees(), store.items(), store.changes(),
                          store.sessions(), nullptr, std::tie(store.ppeNorms(), store.ppeIssues(), store.ppeReturns()));
}

void Backup::writeJson(const AppStore& store, const DateTime& savedAt, QIODevice& device) {
    DeviceStream out(device);
    writeBackupDocument(out, savedAt, store.organisation(), store.employees(), store.items(), store.changes(),
                        store.sessions(), nullptr, std::tie(store.ppeNorms(), store.ppeIssues(), store.ppeReturns()));
}

QString Backup::summary(const AppStore& store, const DateTime& savedAt) {
    // As parse() counts them: the time as the file spells it, requirements of no employee in the file, the
    // attachments left out, ids used before in the file.
    Counts c;
    c.employees = store.employees().size();
    c.items = store.items().size();
    c.sessions = store.sessions().size();
    c.ppeIssues = store.ppeIssues().size();
    char iso[40];
    // writeIso() fills the buffer while the arguments are evaluated, before parseIso() reads it.
    // Going through the text gives the time as a reader of the file gets it, without anything the
    // written form does not carry.
    c.savedAt = parseIso(iso, writeIso(savedAt, iso));
    QSet<QString> ids;
    ids.reserve(qsizetype(store.employees().size()));
    // This loop has to finish before the requirements are looked at: the orphan count below needs
    // the complete set of employee ids.
    for (const EmployeePtr& e : store.employees()) {
        // A bool adds 0 or 1: for the ids A, B, A only the third one counts, which is the record
        // parse() would give a fresh id.
        c.renumbered += ids.contains(e->id);
        ids.insert(e->id);
    }
    QSet<QString> itemIds;
    itemIds.reserve(qsizetype(store.items().size()));
    for (const ItemPtr& item : store.items()) {
        c.orphanItems += !ids.contains(item->employeeId);
        c.droppedFiles += int(item->files.size());
        c.renumbered += itemIds.contains(item->id);
        itemIds.insert(item->id);
    }
    return summaryOf(c);
}

QString Backup::fileName(const DateTime& today) {
    return u"tolvik-backup-"_s + fileDate(today) + u".json"_s;
}

BackupData Backup::parse(QStringView text, const DateTime& now) {
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    // Text is encoded again so that both entry points share one parser and its byte offsets.
    const QByteArray utf8 = text.toUtf8();
    return _parseUtf8(utf8.constData(), size_t(utf8.size()), now);
}

BackupData Backup::parseBytes(const QByteArray& bytes, const DateTime& now) {
    // A valid file goes to the parser as it is; only a damaged one takes the detour through replacement.
    if (!QUtf8StringView(bytes).isValidUtf8())
        return parse(QString::fromUtf8(bytes), now);
    // A view, not a copy: dropping the three bytes of the byte order mark only moves its start.
    // `bytes` outlives the call below, so the pointer stays good.
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return _parseUtf8(view.data(), size_t(view.size()), now);
}

// The order of the steps matters: nothing is read from the lists before the root and the "app"
// mark are checked, and the ids of employees are settled before requirements are matched against
// them.
BackupData Backup::_parseUtf8(const char* utf8, size_t length, const DateTime& now) {
    rapidjson::Document doc;
    // Iterative parsing: a file of a million nested brackets must be refused, not overflow the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(utf8, length);
    // The document converts to a ParseResult, which carries the error code and the offset
    // syntaxError() needs.
    if (doc.HasParseError())
        throw syntaxError(utf8, length, doc);
    if (!doc.IsObject())
        throw FormatError(u"Это не файл резервной копии «Толвика»."_s);
    const rapidjson::Value* app = json::member(doc, "app");
    // Compared with its explicit length, so a value that goes on after an embedded NUL does not
    // pass for the plain name.
    if (!app || !app->IsString() || std::string_view(app->GetString(), app->GetStringLength()) != "tolvik")
        throw FormatError(u"Файл создан другой программой."_s);

    BackupData data;
    data.employees =
        readList<Employee>(doc, "employees", [](const rapidjson::Value& v) { return json::readEmployee(v); });
    data.items =
        readList<ControlItem>(doc, "items", [&now](const rapidjson::Value& v) { return json::readItem(v, now); });
    for (ControlItem& item : data.items) {
        // Counted before the list is cleared; the number is all that remains of the references.
        data.droppedFiles += int(item.files.size());
        item.files.clear();
    }
    data.changes =
        readList<ChangeRecord>(doc, "changes", [&now](const rapidjson::Value& v) { return json::readChange(v, now); });
    data.sessions = readList<TrainingSession>(doc, "sessions",
                                              [&now](const rapidjson::Value& v) { return json::readSession(v, now); });
    data.ppeNorms = readList<PpeNormSet>(doc, "ppeNorms", json::readPpeNormSet);
    data.ppeIssues = readList<PpeIssue>(doc, "ppeIssues", json::readPpeIssue);
    data.ppeReturns = readList<PpeReturn>(doc, "ppeReturns", json::readPpeReturn);

    // Ids met so far. The first employee with an id keeps it, a later one is renamed, and the
    // fresh id joins the set as well. The finished set then decides which requirements are
    // orphans.
    QSet<QString> ids;
    ids.reserve(qsizetype(data.employees.size()));
    for (Employee& e : data.employees) {
        if (ids.contains(e.id)) {
            e.id = newId();
            ++data.renumbered;
        }
        ids.insert(e.id);
        // Pointers to members let one loop clean each listed field. A text field added to Employee
        // is cleaned only if it is listed here too.
        for (QString Employee::*field :
             {&Employee::name, &Employee::position, &Employee::workClass, &Employee::surname, &Employee::firstName,
              &Employee::patronymic, &Employee::department, &Employee::personnelNumber, &Employee::snils,
              &Employee::sex, &Employee::harmfulFactors, &Employee::height, &Employee::clothingSize,
              &Employee::shoeSize, &Employee::headSize, &Employee::respiratorSize, &Employee::gloveSize})
            e.*field = withoutControls(e.*field);
    }
    QSet<QString> itemIds;
    itemIds.reserve(qsizetype(data.items.size()));
    for (ControlItem& item : data.items) {
        // Orphans are only counted here and stay in the list; apply() and merge() leave them out
        // when they pass requirements on.
        if (!ids.contains(item.employeeId))
            ++data.orphanItems;
        if (itemIds.contains(item.id)) {
            item.id = newId();
            ++data.renumbered;
        }
        itemIds.insert(item.id);
        item.title = withoutControls(item.title);
        item.note = withoutControls(item.note, true);
    }
    for (ChangeRecord& change : data.changes)
        change.text = withoutControls(change.text);
    QSet<QString> sessionIds;
    for (TrainingSession& s : data.sessions) {
        // A repeated session id is replaced without raising `renumbered`, which covers employees
        // and requirements only.
        if (sessionIds.contains(s.id))
            s.id = newId();
        sessionIds.insert(s.id);
        for (QString* text : {&s.program, &s.protocolNumber, &s.trainerName, &s.trainerInn, &s.briefingType,
                              &s.instructorName, &s.instructorPosition, &s.briefingReason, &s.instructions})
            *text = withoutControls(*text);
        // Notes may run over several lines, so their line feeds stay, unlike those of the
        // single-line texts above.
        s.note = withoutControls(s.note, true);
        for (SessionCommissionMember& m : s.commission)
            m.name = withoutControls(m.name), m.position = withoutControls(m.position);
        for (SessionParticipant& p : s.participants)
            p.name = withoutControls(p.name), p.position = withoutControls(p.position),
            p.registryNumber = withoutControls(p.registryNumber);
    }

    // The name is kept twice, in `org` and in `organisation`, and both must agree; apply() takes
    // the one in `org`.
    data.org = withoutControls(json::optionalText(doc, "org"));
    data.organisation.name = data.org;
    // Each entry pairs a JSON key with the Organisation member it fills, so another plain text
    // detail needs an entry in that table and no code here.
    for (const auto& [key, field] : kBackupOrgTexts)
        data.organisation.*field = withoutControls(json::optionalText(doc, key));
    if (const rapidjson::Value* commission = json::member(doc, "commission")) {
        data.organisation.commission = json::readCommission(*commission);
        for (CommissionMember& m : data.organisation.commission)
            m.name = withoutControls(m.name), m.position = withoutControls(m.position);
    }
    if (const rapidjson::Value* periods = json::member(doc, "periods"))
        data.organisation.periods = json::readPeriods(*periods);
    // Only the number of these records is taken, for the summary; their content does not enter
    // BackupData.
    if (const rapidjson::Value* unreadable = json::member(doc, "unreadable"); unreadable && unreadable->IsArray())
        data.unreadable = int(unreadable->Size());
    data.savedAt = parseIso(json::optionalText(doc, "savedAt"));
    return data;
}

// Builds the full new content first and calls the store once. Requirements, equipment issues and
// returns are kept only when their employee is in the copy; the change log, sessions and norms
// pass whole. `data` is const, so the filtered lists are copies.
void Backup::apply(AppStore& store, const BackupData& data) {
    QSet<QString> ids;
    ids.reserve(qsizetype(data.employees.size()));
    for (const Employee& e : data.employees)
        ids.insert(e.id);
    std::vector<ControlItem> items;
    items.reserve(data.items.size());
    for (const ControlItem& item : data.items)
        if (ids.contains(item.employeeId))
            items.push_back(item);
    Organisation org = data.organisation;
    org.name = data.org;
    // Norms belong to a position rather than a person, so they need no filtering by employee.
    PpeBook ppe{data.ppeNorms, {}, {}};
    for (const PpeIssue& i : data.ppeIssues)
        if (ids.contains(i.employeeId))
            ppe.issues.push_back(i);
    for (const PpeReturn& r : data.ppeReturns)
        if (ids.contains(r.employeeId))
            ppe.returns.push_back(r);
    store.replaceAll(data.employees, std::move(items), data.changes, org, data.sessions, std::move(ppe));
}

// Collects new records in a batch and saves once at the end. The order follows the references:
// people first, giving idMap, then requirements, giving itemIdMap, then sessions, which need both
// maps; issues likewise come before the returns that point at them.
MergeResult Backup::merge(AppStore& store, const BackupData& data) {
    QHash<QString, QString> byName; // normalised name -> employee id
    byName.reserve(qsizetype(store.employees().size() + data.employees.size()));
    // insert() replaces an earlier value, so when two people in the store share a normalised name,
    // the copy's records go to the one listed last.
    for (const EmployeePtr& e : store.employees())
        byName.insert(normalizedName(e->name), e->id);

    // One СНИЛС is one person: a number someone here has does not come with somebody else.
    QSet<QString> snilsTaken;
    for (const EmployeePtr& e : store.employees())
        if (!e->snils.isEmpty())
            snilsTaken.insert(digitsOnly(e->snils));

    RecordBatch batch;
    QHash<QString, QString> idMap;  // copy's employee id -> store's employee id
    QHash<QString, size_t> inBatch; // a new employee's id -> its record in the batch
    MergeResult result;
    QSet<QString> stripped; // new people who came without the СНИЛС the copy gave them
    for (const Employee& e : data.employees) {
        const QString key = normalizedName(e.name);
        QString target = byName.value(key);
        // value() gives an empty string for a name not met before, and that is the sign of a new
        // person.
        if (target.isEmpty()) {
            target = newId();
            Employee copy = e;
            copy.id = target;
            if (const QString snils = digitsOnly(copy.snils); snilsTaken.contains(snils)) {
                copy.snils.clear();
                ++result.withoutSnils;
                stripped.insert(target);
            } else if (!snils.isEmpty()) {
                // Claims the number for the rest of the copy too. If two new people of different
                // names carry the same free number, the first keeps it, the second comes without
                // it and `withoutSnils` becomes 1.
                snilsTaken.insert(snils);
            }
            // An index rather than a pointer, because the vector may move its records as it grows.
            // It is taken before push_back(), when the size is the new record's position.
            inBatch.insert(target, batch.employees.size());
            batch.employees.push_back(std::move(copy));
            byName.insert(key, target);
            ++result.added;
        } else if (const auto staged = inBatch.constFind(target); staged != inBatch.cend()) {
            // The copy holds this new person twice: what either entry knows comes in with them. Someone the store
            // already holds stays as they are; a replacement is the way to take the copy's version.
            Employee& person = batch.employees[*staged];
            // Must be read before fillEmptyFields(). A number the person already had is in
            // snilsTaken as their own, and without this flag it would look taken by somebody else
            // and be cleared.
            const bool hadSnils = !person.snils.isEmpty();
            fillEmptyFields(person, e);
            if (const QString snils = digitsOnly(person.snils); !hadSnils && !snils.isEmpty()) {
                if (snilsTaken.contains(snils)) {
                    person.snils.clear(); // taken: not through the second entry either
                    // Counts a person once: if the first entry already lost its number and the
                    // second brings a taken one too, the total stays at 1.
                    if (!stripped.contains(target))
                        ++result.withoutSnils;
                    stripped.insert(target);
                } else
                    snilsTaken.insert(snils);
            }
        }
        // Set for matched people as well as new ones, so the copy's records of someone already
        // here attach to that person.
        idMap.insert(e.id, target);
    }
    // The copy's issues come in as its requirements do, and drive the person's «Выдача СИЗ» requirement here: the
    // copy's own one stays out.
    QSet<QString> withIssues;
    // These are the copy's ids, so the check below compares the requirement's original employeeId
    // and not the mapped one.
    for (const PpeIssue& i : data.ppeIssues)
        withIssues.insert(i.employeeId);
    QHash<QString, QString> itemIdMap; // copy's requirement id -> the new one
    for (const ControlItem& item : data.items) {
        const auto mapped = idMap.constFind(item.employeeId);
        if (mapped == idMap.cend())
            continue;
        if (item.source == kPpeSource && withIssues.contains(item.employeeId))
            continue;
        // Copied field by field: what is not listed, such as the attachments, keeps its default. A
        // new field of ControlItem that should survive a merge needs a line here.
        ControlItem copy;
        copy.id = newId();
        itemIdMap.insert(item.id, copy.id);
        copy.employeeId = *mapped;
        copy.kind = item.kind;
        copy.program = item.program;
        copy.title = item.title;
        copy.passedAt = item.passedAt;
        copy.periodMonths = item.periodMonths;
        copy.note = item.note;
        copy.source = item.source;
        batch.items.push_back(std::move(copy));
    }
    // A session the store already holds came from the same data: merging a copy twice adds it once.
    for (const TrainingSession& s : data.sessions) {
        if (store.session(s.id))
            continue;
        // The session keeps its own id, unlike the other records added here; that is what lets the
        // check above recognise it at the next merge.
        TrainingSession copy = s;
        for (SessionParticipant& p : copy.participants) {
            // The two lookups differ on a miss: an unknown employee id stays as the copy has it,
            // while the id of a requirement that was not brought over becomes empty.
            p.employeeId = idMap.value(p.employeeId, p.employeeId);
            p.itemId = itemIdMap.value(p.itemId);
        }
        batch.sessions.push_back(std::move(copy));
    }
    // Norms of a position (and department) the store has no norms for.
    QSet<QString> normKeys;
    const auto normKey = [](const PpeNormSet& n) { return ppeNormKey(n.position, n.department); };
    for (const PpeNormPtr& n : store.ppeNorms())
        normKeys.insert(normKey(*n));
    for (const PpeNormSet& n : data.ppeNorms) {
        if (normKeys.contains(normKey(n)))
            continue;
        // Added at once, so of two norm sets in the copy with the same key only the first comes
        // in.
        normKeys.insert(normKey(n));
        PpeNormSet copy = n;
        copy.id = newId();
        batch.ppeNorms.push_back(std::move(copy));
    }
    QHash<QString, QString> issueIdMap;
    for (const PpeIssue& i : data.ppeIssues) {
        const auto mapped = idMap.constFind(i.employeeId);
        if (mapped == idMap.cend())
            continue;
        PpeIssue copy = i;
        copy.id = newId();
        copy.employeeId = *mapped;
        issueIdMap.insert(i.id, copy.id);
        batch.ppeIssues.push_back(std::move(copy));
    }
    for (const PpeReturn& r : data.ppeReturns) {
        // A return follows its issue: if the issue was left out because its employee is unknown,
        // or is not in the copy at all, the return is left out too.
        const auto issue = issueIdMap.constFind(r.issueId);
        if (issue == issueIdMap.cend())
            continue;
        PpeReturn copy = r;
        copy.id = newId();
        copy.issueId = *issue;
        copy.employeeId = idMap.value(r.employeeId);
        batch.ppeReturns.push_back(std::move(copy));
    }
    // The only call here that changes the store. If it throws, the caller gets no MergeResult.
    store.saveImported(batch);
    return result;
}

} // namespace tolvik
