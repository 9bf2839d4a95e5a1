// The screens over a store shared on a server: a save another user got in first, and a role that may only look.
// The server is stood in for by a record file in memory that says it is shared.
#include "store/server_file.h"
#include "support/memory_record_file.h"
#include "ui/lirva_app.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/item_sheet.h"
#include "ui/pages/settings_page.h"
#include "ui/shell.h"
#include "support/dates.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace tolvik::test {
namespace {

// Shared as a server is. `othersSave`, when set, is what another user saves just before this copy's next write:
// the rows it leaves behind, the write then refused as the server refuses it.
class SharedMemoryFile : public MemoryRecordFile {
public:
    bool shared() const override { return true; }
    bool readOnly() const override { return viewer; }
    QString location() const override { return u"сервер db, база tolvik"_s; }
    void write(const RecordWrite& change) override {
        if (viewer)
            throw StoreError(u"у вашей роли на сервере нет права изменять данные"_s);
        if (othersSave) {
            const auto theirs = std::move(*othersSave);
            othersSave.reset();
            ConflictError refused(kConflictText);
            // A row this copy read and the other user wrote since.
            for (const RecordWrite::Row& row : change.rows) {
                const auto& read = rows[int(row.table)];
                const auto& table = theirs[int(row.table)];
                const auto was = read.find(row.place);
                const auto now = table.find(row.place);
                if (was != read.end() && (now == table.end() || now->second != was->second))
                    refused.rows.emplace_back(row.table, row.place);
            }
            std::copy(std::begin(theirs), std::end(theirs), std::begin(rows));
            throw refused;
        }
        MemoryRecordFile::write(change);
    }

    bool viewer = false;
    std::optional<std::array<std::map<qint64, QByteArray>, std::size(kRecordTables)>> othersSave;
};

class ServerUiTest : public UiTest {
protected:
    ServerUiTest() {
        auto owned = std::make_unique<SharedMemoryFile>();
        file = owned.get();
        shared.setRecordFile(std::move(owned));
        shared.load();
        shared.completeOnboarding();
        person = shared.addEmployee(u"Абрамов Олег Петрович"_s, u"Слесарь"_s);
        item = addItem(shared, person->id, u"Медосмотр"_s, day(2026, 3, 1), 12);
    }
    std::array<std::map<qint64, QByteArray>, std::size(kRecordTables)> rowsNow() const {
        std::array<std::map<qint64, QByteArray>, std::size(kRecordTables)> copy;
        std::copy(std::begin(file->rows), std::end(file->rows), copy.begin());
        return copy;
    }

    TempDir folder;
    AppStore shared{folder.path(), &testNow};
    SharedMemoryFile* file = nullptr;
    AppContext context{shared, fakes.platform(), {}, {}, {}};
    EmployeePtr person;
    ItemPtr item;
};

// The other user's note is saved; this copy's save over the older state is refused, and the dialog shows the note.
TEST_F(ServerUiTest, ASaveOverAnotherUsersShowsWhatTheServerHoldsNow) {
    const auto before = rowsNow();
    editItem(shared, item, [](ControlItem& i) { i.note = u"от коллеги"_s; });
    const auto theirs = rowsNow();
    std::copy(before.begin(), before.end(), std::begin(file->rows));
    shared.load();
    ASSERT_EQ(shared.item(item->id)->note, QString());
    file->othersSave = theirs;

    auto* host = show(new QWidget(&window));
    BottomSheet* sheet = showItemSheet(host, context, person->id, shared.item(item->id));
    child<QPlainTextEdit>(sheet, "noteField")->setPlainText(u"моё"_s);
    click(child(sheet, "saveButton"));

    auto* dialog = window.findChild<Dialog*>(u"conflictDialog"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "conflictCurrent")->text(),
              u"• Абрамов Олег Петрович — Медосмотр: пройдено 01.03.2026, следующий срок 01.03.2027, примечание "
              u"«от коллеги»"_s);
    EXPECT_EQ(shared.item(item->id)->note, u"от коллеги"_s); // memory holds the server's, nothing of ours saved
}

// A viewer sees the data and the way to the documents, but nothing that would change the data.
TEST_F(ServerUiTest, AViewerIsShownNothingThatChangesTheData) {
    file->viewer = true;
    shared.load();
    ASSERT_TRUE(shared.viewOnly());
    auto* root = show(new LirvaApp(context, &window));
    EXPECT_EQ(child<QLabel>(root, "serverBanner")->text(),
              u"Только просмотр (сервер db, база tolvik): у вашей роли нет права изменять данные."_s);
    Shell* shell = root->shell();
    ASSERT_NE(shell, nullptr);
    shell->select(1);
    for (const char* name : {"addEmployeeFab", "importButton"})
        EXPECT_FALSE(child<QWidget>(shell, name)->isVisibleTo(shell)) << name;

    shell->openEmployee(person->id);
    QApplication::processEvents();
    auto* page = shell->findChild<EmployeePage*>();
    ASSERT_NE(page, nullptr);
    for (const char* name : {"employeeMenuButton", "addItemFab"})
        EXPECT_FALSE(child<QWidget>(page, name)->isVisibleTo(page)) << name;
    EXPECT_TRUE(child<QWidget>(page, "ppeCardButton")->isVisibleTo(page)); // outputs stay

    BottomSheet* sheet = showItemSheet(page, context, person->id, shared.item(item->id));
    for (const char* name : {"saveButton", "deleteButton", "attachButton"})
        EXPECT_FALSE(child<QWidget>(sheet, name)->isVisibleTo(sheet)) << name;
    EXPECT_FALSE(child<QComboBox>(sheet, "kindField")->isEnabled());
    EXPECT_TRUE(child<QPlainTextEdit>(sheet, "noteField")->isReadOnly());
    sheet->close();

    auto* settings = show(new SettingsPage(context, &window));
    EXPECT_FALSE(child<QWidget>(settings, "sectionImport")->isVisibleTo(settings));
    EXPECT_FALSE(child<QWidget>(settings, "backupLoad")->isVisibleTo(settings));
    EXPECT_TRUE(child<QWidget>(settings, "backupSave")->isVisibleTo(settings));
    EXPECT_FALSE(child<QWidget>(settings, "sectionOrg")->isEnabled());
}

} // namespace
} // namespace tolvik::test
