#pragma once

#include "domain/models.h"
#include "domain/ppe.h"
#include "domain/sessions.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class QIODevice;

namespace tolvik {

class AppStore;

// A backup file as read back, before the user has chosen to replace or to merge.
struct BackupData {
    QString org;
    Organisation organisation; // every detail the copy has, its name the same as `org`
    std::vector<Employee> employees;
    std::vector<ControlItem> items; // attachment lists always empty: scans never travel in the file
    std::vector<ChangeRecord> changes;
    std::vector<TrainingSession> sessions; // the file's "sessions", absent in files without any
    std::vector<PpeNormSet> ppeNorms;      // protective equipment, likewise absent in files without any
    std::vector<PpeIssue> ppeIssues;
    std::vector<PpeReturn> ppeReturns;
    std::optional<DateTime> savedAt;
    int orphanItems = 0;  // requirements whose employee is not in the file
    int droppedFiles = 0; // attachment references the file carried
    int renumbered = 0;   // employees and requirements that came with an id used before them in the file
    int unreadable = 0;   // records of a damaged document that the file keeps as they were, for repair by hand

    QString summary() const;
};

// What a merge did, for the user.
struct MergeResult {
    int added = 0;        // employees added
    int withoutSnils = 0; // of them, added without the СНИЛС the copy gives: another person here has that number

    // «Добавлено сотрудников: 3.», and how many came without their СНИЛС when any did.
    QString summary() const;
};

// The backup file: the whole store as one indented JSON document, and the two ways of reading it back.
class Backup {
public:
    // The document as UTF-8: two-space indentation, Cyrillic as itself, no newline at the end.
    // "savedAt" is the store's clock.
    static QByteArray toJson(const AppStore& store);
    // The same bytes, saved at `savedAt`, written to `device` as they are made: never held whole. Throws IoError.
    static void writeJson(const AppStore& store, const DateTime& savedAt, QIODevice& device);
    // What parse() of the document writeJson() writes at `savedAt` would say in BackupData::summary(), told from
    // the records themselves: a large backup is not read back whole to say it.
    static QString summary(const AppStore& store, const DateTime& savedAt);
    // "tolvik-backup-yyyy-MM-dd.json" for the given day.
    static QString fileName(const DateTime& today);

    // Reads a backup document. Throws FormatError with the message shown to the user: the two fixed texts
    // for something that is not a backup of this program, a line and column for broken JSON.
    // Dates that cannot be read become `now`, as in the stored document. Control characters are taken out of
    // the texts. An employee or requirement whose id was used before it in the file gets a fresh one: ids
    // name attachment folders and are what deleting goes by. A requirement stays with the employee that keeps
    // the id it names, the first one in the file, as the program has always shown it.
    static BackupData parse(QStringView text, const DateTime& now);
    // The same for the bytes of a file: UTF-8, malformed sequences read as U+FFFD.
    static BackupData parseBytes(const QByteArray& bytes, const DateTime& now);

    // Replaces employees, requirements, change log and training sessions with the copy's (orphaned requirements
    // dropped) and each detail of the organisation the copy has, then saves. Throws StoreError.
    static void apply(AppStore& store, const BackupData& data);
    // Adds the copy's people that are not there yet (matched by normalised name) with all their details, all of
    // the copy's requirements under fresh identifiers and the copy's training sessions the store does not hold (by
    // id), pointing at those people and requirements; then saves in one write. The people already there and the
    // organisation stay exactly as they are. A person added whose СНИЛС another person of the store has comes
    // without it.
    static MergeResult merge(AppStore& store, const BackupData& data);

private:
    static BackupData _parseUtf8(const char* utf8, size_t length, const DateTime& now);
};

} // namespace tolvik
