// The «Матрица» screen: people down, kinds across, due dates coloured by status; sorting, filters, clicks, exports.
#include "formats/xlsx_reader.h"
#include "formats/save_io.h"
#include "ui/pages/home_page.h"
#include "ui/pages/matrix_page.h"
#include "ui/shell.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>

using namespace tolvik;
using namespace tolvik::test;

namespace {

class MatrixTest : public UiTest {
protected:
    MatrixPage* page() {
        if (!m_page)
            m_page = show(new MatrixPage(ctx, &window));
        return m_page;
    }
    QStringList column(int c) {
        QStringList out;
        QAbstractItemModel* model = page()->table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, c).data().toString();
        return out;
    }
    QString due(int days) { return formatDate(DateTime::fromDate(testNow().date().addDays(days))); }
    void clickCell(int row, int col) {
        QTableView* table = page()->table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, col)).center());
        QApplication::processEvents();
    }
    void chooseStatus(int index) {
        auto* box = child<QComboBox>(page(), "matrixStatus");
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // The whole message: a path too long for the window is cut in the message and whole in its tooltip.
    QString toastText() {
        auto* toast = window.findChild<QLabel*>(u"toast"_s);
        if (!toast || !toast->isVisible())
            return QString();
        return toast->toolTip().isEmpty() ? toast->text() : toast->toolTip();
    }

    MatrixPage* m_page = nullptr;
};

} // namespace

TEST_F(MatrixTest, CellsSortingAndStatusFilter) {
    const auto a = employee(u"Абрамов Олег"_s, u"Слесарь"_s);
    const auto b = employee(u"Белова Анна"_s);
    employee(u"Воронов Илья"_s);
    item(a, u"Медосмотр"_s, -1);
    item(a, u"Инструктаж"_s, 40);
    item(b, u"Медосмотр"_s, 10);

    QAbstractItemModel* model = page()->table()->model();
    ASSERT_EQ(model->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{u"Сотрудник"_s, u"Должность"_s, u"Инструктаж"_s, u"Медосмотр"_s}));
    EXPECT_EQ(column(0), (QStringList{u"Абрамов Олег"_s, u"Белова Анна"_s, u"Воронов Илья"_s}));
    EXPECT_EQ(column(3), (QStringList{due(-1), due(10), QString()}));
    EXPECT_EQ(model->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), statusFill(DueStatus::overdue));
    EXPECT_EQ(model->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), statusFill(DueStatus::soon));
    EXPECT_EQ(model->index(0, 2).data(Qt::BackgroundRole).value<QColor>(), statusFill(DueStatus::ok));
    EXPECT_FALSE(model->index(2, 3).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(child<QLabel>(page(), "matrixCount")->text(), u"Сотрудников: 3"_s);

    // A header click sorts by due date, the latest first on the second click; empty cells go to the end.
    QHeaderView* header = page()->table()->horizontalHeader();
    const QPoint medosmotr(header->sectionViewportPosition(3) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, medosmotr);
    EXPECT_EQ(column(0), (QStringList{u"Абрамов Олег"_s, u"Белова Анна"_s, u"Воронов Илья"_s}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, medosmotr);
    EXPECT_EQ(column(0), (QStringList{u"Воронов Илья"_s, u"Белова Анна"_s, u"Абрамов Олег"_s}));
    page()->table()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(column(0), (QStringList{u"Воронов Илья"_s, u"Белова Анна"_s, u"Абрамов Олег"_s}));

    chooseStatus(1); // просрочено
    EXPECT_EQ(column(0), QStringList{u"Абрамов Олег"_s});
    chooseStatus(2); // в 30 днях
    EXPECT_EQ(column(0), QStringList{u"Белова Анна"_s});
    // A change in the store redraws with the filter kept: Воронов's new requirement is due in 5 days.
    item(store.employees()[2], u"СИЗ"_s, 5);
    EXPECT_EQ(column(0), (QStringList{u"Воронов Илья"_s, u"Белова Анна"_s})); // the sort kept too
    EXPECT_EQ(model->columnCount(), 5);
    EXPECT_EQ(child<QLabel>(page(), "matrixCount")->text(), u"Сотрудников: 2"_s);
    EXPECT_FALSE(child<QComboBox>(page(), "matrixDepartment")->isVisible()); // no departments in the records
}

TEST_F(MatrixTest, ClicksOpenTheRequirementOrTheEmployee) {
    const auto a = employee(u"Абрамов Олег"_s);
    item(a, u"Медосмотр"_s, -1);
    item(a, u"Медосмотр"_s, 30); // the same kind: the cell shows the more urgent one
    // By the signal's name: the address of a signal of the application library, taken here, is not the one the
    // library compares with on Windows.
    QSignalSpy opened(page(), SIGNAL(employeeOpened(QString)));
    ASSERT_TRUE(opened.isValid());
    clickCell(0, 0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), a->id);
    // Enter on the current cell does what a click does.
    QTableView* table = page()->table();
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2);
    clickCell(0, 2);
    auto* sheet = openModal<BottomSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(child<QLineEdit>(sheet, "titleField")->text(), u"Медосмотр"_s);
    EXPECT_EQ(page()->cellAt(0, 2)->count, 2);
    EXPECT_EQ(page()->table()->model()->index(0, 2).data(Qt::ToolTipRole).toString(),
              u"Медосмотр: "_s + due(-1) + u"\nещё требований этого вида: 1"_s);
    EXPECT_EQ(opened.size(), 2); // a date opens the requirement, not the employee
}

TEST_F(MatrixTest, ExportsFollowTheFilterAndTheShellOpensTheScreen) {
    const auto a = employee(u"Абрамов Олег"_s);
    const auto b = employee(u"Белова Анна"_s);
    item(a, u"Медосмотр"_s, -1);
    item(b, u"Медосмотр"_s, 90);
    chooseStatus(1);
    click(child(page(), "matrixXlsx"));
    const QString folder = outputFolder(store, fakes.folders);
    const QString name = outputFileName(OutputKind::matrixXlsx, testNow());
    EXPECT_EQ(toastText(), u"Матрица сохранена: "_s + QDir::toNativeSeparators(QDir(folder).filePath(name)));
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList rows;
    for (const QStringList& row : XlsxReader(file.readAll()).rows(0))
        rows << row.join(u'|');
    EXPECT_EQ(rows, (QStringList{u"Сотрудник|Должность|Медосмотр"_s, u"Абрамов Олег||"_s + due(-1)}));
    click(child(page(), "matrixPdf"));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(outputFileName(OutputKind::matrixPdf, testNow()))));

    // From the home screen: its «Матрица» button and Ctrl+M open the screen over the shell.
    auto* shell = show(new Shell(ctx, &window));
    click(child(shell->home(), "outputMatrix"));
    EXPECT_NE(qobject_cast<MatrixPage*>(shell->top()), nullptr);
    EXPECT_TRUE(shell->back());
    QTest::keyClick(shell, Qt::Key_M, Qt::ControlModifier);
    EXPECT_NE(qobject_cast<MatrixPage*>(shell->top()), nullptr);
}
