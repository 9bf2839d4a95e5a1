#pragma once

#include "core/core_export.h"
#include "core/models.h"
#include "core/preferences.h"

#include <QList>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QLockFile;

namespace tolvik {

// Records taken out by a deletion that can still be taken back: each with the place it held in its list.
// Their attached files stay on disk until the deletion is made final (purge) or taken back (restore).
struct Deletion {
    std::vector<std::pair<size_t, EmployeePtr>> employees;
    std::vector<std::pair<size_t, ItemPtr>> items;
};

// The per-user data folder: TOLVIK_DATA_DIR when set (tests, portable use), else the system's application
// data folder for Толвик.
QString defaultDataDir();

// What load() found when the stored document could not be read whole. Memory then holds what was read before the
// fault (the rest would be replaced by the next save); everything that can be read of the document is kept in a
// backup file beside the data, once per distinct document.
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

// Owns every record and setting of the running program. Every mutating operation changes memory, writes the
// whole state in one transaction (_persist) and only then emits changed(). A failed write throws StoreError,
// keeps the change in memory and does not notify.
//
// The lists are public on purpose: the importer and the backup restore change them directly and then commit
// with saveImported().
class TOLVIK_CORE_EXPORT AppStore : public QObject {
    Q_OBJECT
public:
    // `dataDir` holds the preferences file and the attachment folders.
    explicit AppStore(QString dataDir, Clock clock = &DateTime::currentLocal, QObject* parent = nullptr);
    ~AppStore() override;

    // Reads the preferences file. Throws StoreError when it cannot be opened or read, so start-up never
    // silently begins with an empty list over existing data.
    void load();
    // Replaces the preferences backend (tests inject failing ones). Without it, load() opens the SQLite file.
    void setPreferences(std::unique_ptr<Preferences> prefs) { m_prefs = std::move(prefs); }

    const QString& dataDir() const { return m_dataDir; }
    DateTime now() const { return m_clock(); }
    // False when another running copy holds the data folder, or the folder or its disk cannot take a save;
    // every write then throws StoreError saying why.
    bool canWrite() const;
    // Set by load() when part of the stored document could not be read.
    const std::optional<UnreadData>& unreadData() const { return m_unread; }

    // --- contents ---
    std::vector<EmployeePtr> employees;
    std::vector<ItemPtr> items;
    std::vector<ChangeRecord> changes;
    QString org;
    bool notifications = true;
    QList<int> notifyDays{30, 7, 1};
    bool onboarded = false;

    // --- queries: fresh lists of the store's own records ---
    std::vector<ItemPtr> itemsFor(const QString& employeeId) const;
    std::vector<ItemPtr> sortedItems() const;
    // itemsFor of every employee at once, in one pass: for lists of people, where itemsFor per row would
    // scan all requirements once per person.
    std::unordered_map<QString, std::vector<ItemPtr>> itemsByEmployee() const;
    EmployeePtr employee(const QString& id) const;
    std::vector<ChangeRecord> changesFor(const QString& itemId) const;

    // --- settings ---
    void setOrg(const QString& text);
    void setNotifications(bool flag);
    void setNotifyDays(const QList<int>& days);

    // --- edits ---
    EmployeePtr addEmployee(const QString& name, const QString& position);
    void saveItem(const ItemPtr& item, const std::optional<ControlItem>& before = std::nullopt);
    void deleteItem(const QString& id);
    void deleteEmployee(const QString& id);
    // Deletions that can be undone: the records leave the lists (and the file) at once, their attachments
    // stay until purge(). Throw StoreError as every write does.
    Deletion removeItem(const QString& id);
    Deletion removeEmployee(const QString& id);
    // Puts the records back where they were, with the same identity, attachments and change log.
    void restore(const Deletion& deletion);
    // Deletes the attachments of a deletion that stays.
    void purge(const Deletion& deletion);
    void saveImported();
    void completeOnboarding();
    void seedDemo();

    static constexpr int kMaxChanges = 500;

    // The stored document, exactly as written under "lirva.data.v1".
    QByteArray document() const;

    // --- further entries of the preferences file, beside the data (which reminders were shown) ---
    // Read by load(); empty when there is none. The data's own entries are not reachable this way.
    QByteArray extra(const QString& key) const;
    // Writes only this entry, in its own transaction, and does not emit changed(): nothing shown depends on it.
    // Throws StoreError as every write does (another copy holds the folder, the file cannot be written).
    void setExtra(const QString& key, const QByteArray& value);

signals:
    void changed();

private:
    void _persist();
    void _openForWriting(); // throws StoreError when this copy may not write
    void _addChange(const ControlItem& item, const QString& text);
    void _logChanges(const ControlItem& before, const ControlItem& after);
    void _readDocument(const QByteArray& utf8);
    void _keepAside(const QByteArray& utf8);
    QString _whyNotWritable() const;
    void _commit(); // _persist, then changed()

    QString m_dataDir;
    Clock m_clock;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
    bool m_unsaved = false;    // the last save failed: memory holds changes the file does not
    size_t m_readDigest = 0;   // of the data as read when this copy could not take the folder
    bool m_lockDenied = false; // the lock file could not be made: the folder cannot be written, nobody holds it
    QString m_readOnlyReason;  // set when writing could destroy data that was not read
    mutable qsizetype m_lastDocumentSize = 0; // so the next document is built without regrowing its buffer
    std::map<QString, QByteArray> m_extras;
    std::optional<UnreadData> m_unread;
};

} // namespace tolvik
