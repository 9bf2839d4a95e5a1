#pragma once

#include "domain/models.h"
#include "domain/ppe.h"
#include "domain/sessions.h"
#include "store/record_file.h"
#include "store/store_export.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QLockFile;
class QSocketNotifier;
class QTimer;

namespace tolvik {

class ConflictError;

// Records taken out by a deletion that can still be taken back: each with the place it held in its list.
// Their attached files stay on disk until the deletion is made final (purge) or taken back (restore).
struct Deletion {
    std::vector<std::pair<size_t, EmployeePtr>> employees;
    std::vector<std::pair<size_t, ItemPtr>> items;
    std::vector<std::pair<size_t, PpeIssuePtr>> ppeIssues{};
    std::vector<std::pair<size_t, PpeReturnPtr>> ppeReturns{};
};

// The per-user data folder: TOLVIK_DATA_DIR when set (tests, portable use), else the system's application
// data folder for Толвик.
QString defaultDataDir();

// What load() found when the stored data could not be read whole. Memory then holds what could be read: of a
// document in the old single-entry layout what was read before the fault, of the record tables every row that
// reads (the rows that do not are removed by the next save). Everything that can be read is kept in a backup file
// beside the data, once per distinct state.
struct UnreadData {
    QString copyPath;      // the backup file; empty when it could not be written (saving is then refused)
    int readEmployees = 0; // in memory after load()
    int readItems = 0;
    int copyEmployees = 0; // in the backup file
    int copyItems = 0;
    bool restorable() const { return !copyPath.isEmpty() && copyEmployees + copyItems > 0; }
    // What happened, for the user; when there is a copy, the text ends in a colon and its path goes after it.
    // How to restore it depends on where it is shown.
    QString notice() const;
};

// What one store operation changed, so that a screen redraws only that. `whole` is set when too much changed to
// name (a load, a restore, an import): then everything in `parts` is to be drawn afresh.
struct StoreChange {
    enum Part : unsigned {
        settings = 1,
        employees = 2,
        items = 4,
        changes = 8,
        sessions = 16,
        ppe = 32, // norms, issues and returns of protective equipment
        everything = 63
    };
    unsigned parts = 0;
    bool whole = false;
    QStringList employeeIds; // added, changed or removed
    QStringList itemIds;

    bool touches(Part part) const { return (parts & part) != 0; }
};

// New and changed records of an import or a merge: a record whose id the store holds replaces it, the others are
// appended in this order.
struct RecordBatch {
    std::vector<Employee> employees;
    std::vector<ControlItem> items;
    std::vector<TrainingSession> sessions{}; // kept as they are: their results are already in the requirements
    std::vector<PpeNormSet> ppeNorms{};      // replace the set of the same id
    std::vector<PpeIssue> ppeIssues{};       // added as they are, like requirements
    std::vector<PpeReturn> ppeReturns{};
    std::optional<Organisation> organisation{}; // replaces the organisation's details when set (a merge)
};

// Every record of protective equipment, as a restored backup brings them.
struct PpeBook {
    std::vector<PpeNormSet> norms;
    std::vector<PpeIssue> issues;
    std::vector<PpeReturn> returns;
};

// Owns every record and setting of the running program. Every mutating operation changes memory, writes the
// rows and entries it changed in one transaction and only then emits changed(). A failed write throws StoreError,
// keeps the change in memory and does not notify; the next write then stores everything.
//
// Records are handed out read-only and shared: to change one, copy it, change the copy and pass it to an
// operation, which puts a new record in its place.
// The person each requirement belongs to, for going through many requirements. The first of two people with
// one id is the one found, as everywhere. Requirements of one person that follow one another mostly share the
// text of the id, and then only the first of them is looked up.
class TOLVIK_CORE_EXPORT EmployeeFinder {
public:
    explicit EmployeeFinder(const std::vector<EmployeePtr>& employees);
    const Employee* find(const QString& id) const;

private:
    QHash<QString, const Employee*> m_byId;
    mutable const QChar* m_lastText = nullptr;
    mutable qsizetype m_lastSize = -1;
    mutable const Employee* m_last = nullptr;
};

class TOLVIK_CORE_EXPORT AppStore : public QObject {
    Q_OBJECT
public:
    // `dataDir` holds the record file and the attachment folders.
    explicit AppStore(QString dataDir, Clock clock = &DateTime::currentLocal, QObject* parent = nullptr);
    ~AppStore() override;

    // Reads the record file. Throws StoreError when it cannot be opened or read, so start-up never
    // silently begins with an empty list over existing data. A file that still keeps the whole document as one
    // entry has it moved into the record tables, in one transaction, when this copy may write.
    void load();
    // For a command that changes one person and nothing else (or only the settings): reads the settings and, of the
    // records, only the people `idOrName` may name (those with that id; every person when nobody has it, so that a
    // name is matched as always) and those whose SNILS has the digits of one of `snils` (so that a SNILS taken by
    // somebody else is refused as after load()). With `idOrName` empty no record is read. This store then writes the
    // settings and those people only (updateEmployee): any other write throws StoreError and writes nothing.
    // Where it cannot read a part (another copy holds the folder, the file is read only or still one document, a
    // row it reads does not read), it loads everything as load() does, with the same report, and returns false.
    bool loadForEdit(const QString& idOrName, const QStringList& snils = {});
    // The record file in use (the SQLite file, or a server's: see server_file.h); null before load().
    const RecordFile* recordFile() const { return m_file.get(); }
    // The same for the attachments, which a record file that keeps files (a server) stores apart from the records.
    RecordFile* recordFile() { return m_file.get(); }
    // True after loadForEdit read a part of the records only.
    bool partial() const { return m_partial; }
    // Takes in what other copies saved since this one read (a store shared on a server): the records they wrote or
    // removed, and the settings. Emits changed() when anything had changed; false when nothing had. A store that
    // lives on a thread with an event loop does this by itself within a moment of another copy's save. Throws
    // StoreError when the server cannot be read.
    bool refresh();
    // True when the role connected to a shared store may only look (a viewer of the server): the screens leave out
    // what would change the data, and the server refuses such writes anyway.
    bool viewOnly() const { return m_file && m_file->shared() && m_file->readOnly(); }
    // The departments the connected role is limited to on the server (it reads no one else); empty when it sees
    // everybody. Outputs name them, as they name a department chosen by the user.
    QStringList visibleDepartments() const;
    // False while a shared store has lost its server: what was read stays, and nothing is saved until the connection
    // is back and the data read again (tried every few seconds; connectionChanged() tells both).
    bool connected() const;
    // Replaces the record file (tests inject failing ones). Without it, load() opens the SQLite file.
    void setRecordFile(std::unique_ptr<RecordFile> prefs) { m_file = std::move(prefs); }

    const QString& dataDir() const { return m_dataDir; }
    DateTime now() const { return m_clock(); }
    // False when another running copy holds the data folder, or the folder or its disk cannot take a save;
    // every write then throws StoreError saying why.
    bool canWrite() const;
    // Set by load() when part of the stored data could not be read.
    const std::optional<UnreadData>& unreadData() const { return m_unread; }
    // Set by load() when the catalogue of rules kept in the data folder no longer reads: it is ignored, the shipped
    // one is used, and this says why.
    const QString& rulesWarning() const { return m_rulesWarning; }

    // --- the catalogue of rules ---
    // Checks the catalogue in the file at `path`; when it is accepted, keeps a copy in the data folder (rules.json)
    // and makes it current. Returns why it was refused or could not be kept, and then nothing has changed; empty
    // when done.
    QString loadRules(const QString& path);
    // Forgets the kept catalogue: the shipped one is current again. Returns why it could not, empty when done.
    QString dropLoadedRules();

    // --- contents, read-only ---
    const std::vector<EmployeePtr>& employees() const { return m_employees; }
    const std::vector<ItemPtr>& items() const { return m_items; }
    const std::vector<ChangeRecord>& changes() const { return m_changes; }
    const std::vector<SessionPtr>& sessions() const { return m_sessions; }
    const QString& org() const { return m_org.name; }
    const Organisation& organisation() const { return m_org; }
    bool notifications() const { return m_notifications; }
    const QList<int>& notifyDays() const { return m_notifyDays; }
    bool onboarded() const { return m_onboarded; }

    // --- queries: fresh lists of the store's own records ---
    std::vector<ItemPtr> itemsFor(const QString& employeeId) const;
    std::vector<ItemPtr> sortedItems() const;
    // The same order, each with its person, found without a lookup per row in random order.
    std::vector<DueRow> sortedRows() const;
    // itemsFor of every employee at once, in one pass: for lists of people, where itemsFor per row would
    // scan all requirements once per person.
    std::unordered_map<QString, std::vector<ItemPtr>> itemsByEmployee() const;
    EmployeePtr employee(const QString& id) const;
    ItemPtr item(const QString& id) const;
    std::vector<ChangeRecord> changesFor(const QString& itemId) const;
    SessionPtr session(const QString& id) const;

    // --- settings ---
    // The name alone, as it is typed: every keystroke stores it, and no other detail is checked.
    void setOrg(const QString& text);
    // Every detail of the organisation at once, texts trimmed. Throws FormatError with the first problem when a
    // number is wrong (see organisationProblems), and then changes nothing.
    void setOrganisation(const Organisation& organisation);
    void setNotifications(bool flag);
    void setNotifyDays(const QList<int>& days);

    // --- edits ---
    EmployeePtr addEmployee(const QString& name, const QString& position);
    // Replaces the employee with the same id; false (and nothing written) when there is none. Throws FormatError
    // with the first problem of a changed field (see employeeProblems), and then changes nothing.
    bool updateEmployee(const Employee& employee);
    // Adds a requirement with an id the store does not hold (logged as created), or replaces the one with the
    // same id, logging what changed against the stored one: the date passed, the period, the title, the note.
    // Returns the stored record.
    ItemPtr saveItem(const ControlItem& item);
    // Adds and replaces records in one write (import, merge).
    void saveImported(const RecordBatch& batch);
    // The same for people and requirements already made as records (an import's), which the store takes over as they
    // are: no copy of them is made.
    void saveImported(std::vector<EmployeePtr> employees, std::vector<ItemPtr> items);
    // Replaces every employee, requirement, change-log entry and training session (a restored backup), and the
    // organisation name unless `org` is empty.
    void replaceAll(std::vector<Employee> employees, std::vector<ControlItem> items, std::vector<ChangeRecord> changes,
                    const QString& org, std::vector<TrainingSession> sessions = {});
    // The same, with each detail of the organisation that `org` has (its commission when it lists anybody), and the
    // records of protective equipment.
    void replaceAll(std::vector<Employee> employees, std::vector<ControlItem> items, std::vector<ChangeRecord> changes,
                    const Organisation& org, std::vector<TrainingSession> sessions = {}, PpeBook ppe = {});
    // What a deletion does with the attached files: removes them with the records, or (for a deletion the user
    // may still take back) leaves them until purge() or restore().
    enum class AttachedFiles { remove, keepUntilPurge };
    // The records leave the lists (and the file) at once; the returned deletion puts them back (restore) or makes
    // it final (purge). Throw StoreError as every write does.
    Deletion deleteItem(const QString& id, AttachedFiles files = AttachedFiles::remove);
    // The employee and every requirement and protective-equipment record of theirs.
    Deletion deleteEmployee(const QString& id, AttachedFiles files = AttachedFiles::remove);
    // Puts the records back where they were, with the same identity, attachments and change log.
    void restore(const Deletion& deletion);
    // Deletes the attachments of a deletion that stays, also from a record file that keeps them (a server).
    void purge(const Deletion& deletion);

    // --- training sessions ---
    // Records a session (under a new id when it has none): every passed participant's requirement of the
    // session's programme gets the session's date as its date passed, through the same path as saveItem (one
    // change-log entry per person); a participant without one gets it, made from the programme. A date is never
    // moved back, and a failed participant's requirement keeps its date. Session and requirements go in one
    // write. Returns the stored session, which knows what it changed. Throws FormatError with sessionProblem's text
    // (a date before 1990 or after today, an internship outside the year after its briefing), and then changes
    // nothing; so does updateSession for what it changes.
    SessionPtr addSession(const TrainingSession& session);
    // Replaces the stored session of the same id: what the stored one changed is put back where it is unchanged
    // since, then the new one is recorded, all in one write. False (and nothing written) when there is none.
    bool updateSession(const TrainingSession& session);
    // Removes a session and puts back the dates it changed, where they are unchanged since (a requirement it
    // created goes, unless it has been given a date or documents since).
    void deleteSession(const QString& id);

    // --- protective equipment ---
    const std::vector<PpeNormPtr>& ppeNorms() const { return m_ppeNorms; }
    const std::vector<PpeIssuePtr>& ppeIssues() const { return m_ppeIssues; }
    const std::vector<PpeReturnPtr>& ppeReturns() const { return m_ppeReturns; }
    PpeNormPtr ppeNormSet(const QString& id) const;
    PpeIssuePtr ppeIssue(const QString& id) const;
    // The issues and returns of one person, by date; of everybody at once (people without any are absent).
    PpePersonRecords ppeRecordsFor(const QString& employeeId) const;
    QHash<QString, PpePersonRecords> ppeRecords() const;
    // The norm that applies to the person (see ppeNormFor); null when none.
    const PpeNormSet* ppeNormOf(const Employee& person) const;
    // Where each item of the person's norm stands; empty for an unknown person or one without a norm. The lines point
    // at the store's own issue records: valid until the next change of the store.
    std::vector<PpeDueLine> ppeDueFor(const QString& employeeId) const;
    // What to buy for the period, over everybody at work (see ppeNeed); the replacements falling in it.
    std::vector<PpeNeedLine> ppeNeed(const DateTime& from, const DateTime& to) const;
    std::vector<PpeReplacement> ppeReplacements(const DateTime& from, const DateTime& to) const;

    // Adds a norm set (under a new id when it has none) or replaces the one of its id. Throws FormatError with
    // ppeNormProblem's text, or when another set has the same position and department, and then changes nothing.
    PpeNormPtr savePpeNormSet(const PpeNormSet& set);
    // Norm sets read from a file, in one write: each replaces the stored set of the same position and department
    // (names compared without case), the others are added. Throws FormatError as savePpeNormSet, naming the set.
    void importPpeNorms(const std::vector<PpeNormSet>& sets);
    // False (and nothing written) when there is none.
    bool deletePpeNormSet(const QString& id);
    // A copy of the set for another position (and department), saved as savePpeNormSet does.
    PpeNormPtr copyPpeNormSet(const QString& id, const QString& position, const QString& department = {});

    // Records issues (each under a new id when it has none; the issuer defaults to the safety officer), all in one
    // write with the «Выдача СИЗ» requirement of every person concerned (see ppeNextDue): it gets the date and period
    // of the item due first through the same path as saveItem, is created when the person has none marked kPpeSource,
    // and is removed when nothing with a period is held. Requirements of kind "siz" without the mark are never
    // touched. Throws FormatError with ppeIssueProblem's text (or for an unknown person) and then changes nothing.
    std::vector<PpeIssuePtr> issuePpe(const std::vector<PpeIssue>& issues);
    // Records a return or write-off of part or all of an issue, with the requirement as above. Throws FormatError
    // with ppeReturnProblem's text (or for an unknown issue) and then changes nothing.
    PpeReturnPtr returnPpe(const PpeReturn& ret);
    // Removes an issue (with its returns) or a return; the requirement follows. The deletion puts them back
    // (restore); empty when the id is unknown.
    Deletion deletePpeRecord(const QString& id);

    void completeOnboarding();
    void seedDemo();

    static constexpr int kMaxChanges = 500;

    // All records as one compact JSON document: the layout the data had when it was one stored entry, and the
    // interchange form of tests and tools.
    QByteArray document() const;

    // --- further entries of the record file, beside the data (which reminders were shown) ---
    // Read by load(); empty when there is none. The data's own entries are not reachable this way.
    QByteArray extra(const QString& key) const;
    // Writes only this entry, in its own transaction, and does not emit changed(): nothing shown depends on it.
    // Throws StoreError as every write does (another copy holds the folder, the file cannot be written).
    void setExtra(const QString& key, const QByteArray& value);

signals:
    void changed(const tolvik::StoreChange& change);
    void connectionChanged(bool connected);

private:
    void _openForWriting(); // throws StoreError when this copy may not write
    void _addChange(const ControlItem& item, const QString& text, RecordWrite& write);
    void _logChanges(const ControlItem& before, const ControlItem& after, RecordWrite& write, const QString& why = {});
    // saveItem without its write: the rows and log entries go into `write`.
    ItemPtr _saveItem(const ControlItem& item, RecordWrite& write, const QString& why = {});
    // Writes the requirements a session operation leaves (see session_effects.h): by id as they are to be; none:
    // to be removed.
    void _writePending(const std::map<QString, std::optional<ControlItem>>& pending, const QString& why,
                       RecordWrite& write, StoreChange& change);
    // saveImported with the people and requirements made, and the rest of `batch` (its sessions, protective
    // equipment, organisation).
    void _saveImported(std::vector<EmployeePtr> employees, std::vector<ItemPtr> items, const RecordBatch& batch);
    void _putSession(size_t index, RecordWrite& write);
    void _putPpe(RecordTable table, size_t index, RecordWrite& write);
    // Brings the kPpeSource requirement of each person in line with their issue records.
    void _syncPpe(const QStringList& employeeIds, RecordWrite& write, StoreChange& change);
    struct Part {
        QString idOrName;
        QStringList snils;
    };
    void _load(const Part* part);
    void _readDocument(const QByteArray& utf8);
    // The settings and the further entries, from the stored entries.
    void _readSettings(const FileEntries& stored);
    void _readRows();
    // The people of loadForEdit; false, with nothing kept, when a row it reads does not read.
    bool _readPart(const Part& part);
    void _keepAside(const QByteArray& utf8);
    QString _whyNotWritable() const;
    qint64 _appendPlace(RecordTable table);
    void _putEmployee(size_t index, RecordWrite& write);
    void _putItem(size_t index, RecordWrite& write);
    FileEntries _settingsEntries() const;
    void _organisationEntries(RecordWrite& write) const;
    RecordWrite _everything();
    // Writes `write`, or everything when an earlier write failed or the data is still one document.
    void _write(RecordWrite write);
    // Throws StoreError when a store read in part (loadForEdit) could lose records by this write.
    void _checkPartialWrite(const RecordWrite& write) const;
    // _write, then changed(change).
    void _commit(RecordWrite write, const StoreChange& change);
    // After a write a server refused: reads everything again as load() does (and says so with changed()).
    void _reloadShared();
    // With a shared store, the settings each user keeps for themselves come from this computer's file, not the
    // server: `stored` with those replaced.
    FileEntries _withPersonal(FileEntries stored) const;
    // Writes the personal part of `write` to this computer's file and takes it out; true when nothing is left.
    bool _writePersonal(RecordWrite& write);
    // After a write the server refused: reads it again and puts into `refused` what it now holds of the records.
    void _reloadAfterConflict(ConflictError& refused);
    static const QString& _lostText();
    void _watch(); // hears other copies' saves on the server's connection
    void _lose();  // the connection is gone: saving off, reconnecting
    void _retry();
    std::unique_ptr<QSocketNotifier> m_watch;
    std::unique_ptr<QTimer> m_watchTimer;

    QString m_dataDir;
    Clock m_clock;
    std::unique_ptr<RecordFile> m_file;
    // With a shared store: what this user keeps for themselves on this computer (see _withPersonal).
    std::unique_ptr<RecordFile> m_personal;
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
    bool m_unsaved = false;    // the last save failed: memory holds changes the file does not
    bool m_rewrite = false;    // the next save writes every record: the file lags behind memory or has the old layout
    size_t m_readDigest = 0;   // of the data as read when this copy could not take the folder
    bool m_lockDenied = false; // the lock file could not be made: the folder cannot be written, nobody holds it
    bool m_partial = false; // loadForEdit read a part of the records: only their rows and the settings may be written
    std::unordered_map<qint64, QString> m_partRows; // then: the place of each person read, with their id
    QString m_readOnlyReason;                       // set when writing could destroy data that was not read
    mutable qsizetype m_lastDocumentSize = 0;       // so the next document is built without regrowing its buffer
    std::map<QString, QByteArray> m_extras;
    std::optional<UnreadData> m_unread;
    QString m_rulesWarning;

    // Where each requirement stands in m_items: checked on every use. Appends keep it whole; anything that moves or
    // drops requirements calls _itemsMoved(), and the next lookup rebuilds it. While it is whole, an id it lacks is
    // not stored at all — a new requirement is told apart without a scan of every other.
    mutable std::unordered_map<QString, size_t> m_itemIndex;
    mutable bool m_itemIndexWhole = false;
    std::optional<size_t> _findItem(const QString& id) const;
    void _itemsMoved() { m_itemIndexWhole = false; }
    std::vector<EmployeePtr> m_employees;
    std::vector<qint64> m_employeePlaces; // the row of each employee, side by side with the list
    std::vector<ItemPtr> m_items;
    std::vector<qint64> m_itemPlaces;
    std::vector<ChangeRecord> m_changes;
    std::vector<qint64> m_changePlaces;
    std::vector<SessionPtr> m_sessions;
    std::vector<qint64> m_sessionPlaces;
    std::vector<PpeNormPtr> m_ppeNorms;
    std::vector<qint64> m_ppeNormPlaces;
    std::vector<PpeIssuePtr> m_ppeIssues;
    std::vector<qint64> m_ppeIssuePlaces;
    std::vector<PpeReturnPtr> m_ppeReturns;
    std::vector<qint64> m_ppeReturnPlaces;
    qint64 m_lastPlace[std::size(kRecordTables)] = {};        // highest place in each table, unread rows included
    std::vector<std::pair<RecordTable, qint64>> m_unreadRows; // set aside by load(), removed by the next save
    Organisation m_org;
    bool m_notifications = true;
    QList<int> m_notifyDays{30, 7, 1};
    bool m_onboarded = false;
};

} // namespace tolvik

Q_DECLARE_METATYPE(tolvik::StoreChange)
