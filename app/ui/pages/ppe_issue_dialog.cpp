#include "ui/pages/ppe_issue_dialog.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "domain/text.h"
#include "formats/importer.h"
#include "store/store.h"
#include "ui/pages/ppe_common.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

enum Column { kGive, kItem, kState, kSize, kQuantity, kPeriod, kModel, kCertificate, kMarkings, kColumns };
// Kept on the first cell of each row: whose it is; for the lines of items, what the norm says of them.
enum Role {
    kPersonRole = Qt::UserRole + 1,
    kLineRole,
    kNameRole,
    kKindRole,
    kUnitRole,
    kDueRole,
    kNotIssuedRole,
    kSearchRole
};

QString folded(QStringView text) {
    return normalizedName(text).replace(u'ё', u'е');
}

// A caption above a field, in a grid cell pair.
void captioned(QGridLayout* grid, int column, const QString& label, QWidget* field, QWidget* parent) {
    auto* caption = makeLabel(label, u"fieldLabel"_s, parent);
    caption->setBuddy(field);
    field->setAccessibleName(label);
    grid->addWidget(caption, 0, column);
    grid->addWidget(field, 1, column, Qt::AlignTop);
}

// The issue form: its fields, the people and the lines of what is due.
class IssueForm : public QWidget {
public:
    IssueForm(AppStore& store, QWidget* parent)
        : QWidget(parent)
        , m_store(store) {
        setObjectName(u"ppeIssueForm"_s);
        auto* root = new QVBoxLayout(this);
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(10);
        const DateTime today = store.now();
        const Organisation org = store.organisation();

        auto* fields = new QGridLayout;
        fields->setHorizontalSpacing(12);
        fields->setVerticalSpacing(4);
        m_date = new DateField(u"Дата выдачи"_s, today.date(), this);
        m_date->setObjectName(u"ppeIssueDate"_s);
        m_date->setLatest(today.date(), u"Дата выдачи ещё не наступила."_s);
        fields->addWidget(m_date, 0, 0, 2, 1, Qt::AlignTop);
        m_issuer = new QLineEdit(org.safetyOfficerName, this);
        m_issuer->setObjectName(u"ppeIssuer"_s);
        captioned(fields, 1, u"Выдал"_s, m_issuer, this);
        m_document = new QLineEdit(this);
        m_document->setObjectName(u"ppeDocumentNumber"_s);
        m_document->setPlaceholderText(u"ведомость, накладная"_s);
        captioned(fields, 2, u"№ документа"_s, m_document, this);
        m_documentDate = new DateField(u"Дата документа"_s, QDate(), this);
        m_documentDate->setObjectName(u"ppeDocumentDate"_s);
        m_documentDate->setEmptyAllowed(true);
        m_documentDate->setDate(QDate());
        fields->addWidget(m_documentDate, 0, 3, 2, 1, Qt::AlignTop);
        fields->setColumnStretch(0, 2);
        fields->setColumnStretch(1, 3);
        fields->setColumnStretch(2, 2);
        fields->setColumnStretch(3, 2);
        root->addLayout(fields);

        auto* peopleRow = new QHBoxLayout;
        peopleRow->setSpacing(12);
        m_search = new QLineEdit(this);
        m_search->setObjectName(u"ppeIssueSearch"_s);
        m_search->setPlaceholderText(u"Поиск по ФИО, должности, подразделению"_s);
        m_search->setAccessibleName(u"Поиск сотрудника"_s);
        m_search->setClearButtonEnabled(true);
        for (QToolButton* clear : m_search->findChildren<QToolButton*>())
            clear->setAccessibleName(u"Очистить поиск"_s);
        peopleRow->addWidget(m_search, 1);
        m_chosenCount = makeLabel(QString(), u"body"_s, this);
        m_chosenCount->setObjectName(u"ppeChosenCount"_s);
        peopleRow->addWidget(m_chosenCount);
        root->addLayout(peopleRow);

        m_people = new QStandardItemModel(this);
        std::vector<EmployeePtr> working;
        for (const EmployeePtr& e : store.employees())
            if (!e->dismissed(today))
                working.push_back(e);
        std::stable_sort(working.begin(), working.end(),
                         [](const EmployeePtr& a, const EmployeePtr& b) { return nameLess(a->name, b->name); });
        for (const EmployeePtr& e : working) {
            QString shown = e->position.isEmpty() ? e->name : e->name + u" — "_s + e->position;
            if (!store.ppeNormOf(*e))
                shown += u" (нет нормы)"_s;
            auto* item = new QStandardItem(shown);
            item->setData(e->id, kPersonRole);
            item->setData(folded(e->name + u'\n' + e->position + u'\n' + e->department + u'\n' + e->personnelNumber),
                          kSearchRole);
            item->setCheckable(true);
            item->setEditable(false);
            m_people->appendRow(item);
        }
        auto* filter = new QSortFilterProxyModel(this);
        filter->setSourceModel(m_people);
        filter->setFilterRole(kSearchRole);
        m_choices = new QListView(this);
        m_choices->setObjectName(u"ppeIssuePeople"_s);
        m_choices->setAccessibleName(u"Сотрудники"_s);
        m_choices->setModel(filter);
        m_choices->setUniformItemSizes(true);
        m_choices->setFixedHeight(104);
        root->addWidget(m_choices);
        connect(m_search, &QLineEdit::textChanged, filter,
                [filter](const QString& text) { filter->setFilterFixedString(folded(text)); });
        connect(m_people, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
            if (!m_syncing)
                _choose(item->data(kPersonRole).toString(), item->checkState() == Qt::Checked);
        });

        m_lines = new QTableWidget(0, kColumns, this);
        m_lines->setObjectName(u"ppeIssueLines"_s);
        m_lines->setAccessibleName(u"Что выдать"_s);
        m_lines->setHorizontalHeaderLabels({QString(), u"СИЗ"_s, u"Состояние"_s, u"Размер"_s, u"Кол-во"_s,
                                            u"Срок носки"_s, u"Модель, марка"_s, u"Сертификат"_s, u"Маркировка"_s});
        m_lines->verticalHeader()->hide();
        nameCornerButton(m_lines);
        m_lines->setEditTriggers(QAbstractItemView::AllEditTriggers);
        m_lines->setSelectionMode(QAbstractItemView::SingleSelection);
        m_lines->setWordWrap(false);
        m_lines->setItemDelegateForColumn(kPeriod, new PpePeriodDelegate(m_lines));
        QHeaderView* header = m_lines->horizontalHeader();
        header->setSectionResizeMode(kItem, QHeaderView::Stretch);
        for (const int c : {kGive, kState, kSize, kQuantity, kPeriod})
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        for (const int c : {kModel, kCertificate, kMarkings}) {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            m_lines->setColumnWidth(c, 96);
        }
        m_lines->setMinimumHeight(220);
        root->addWidget(m_lines, 1);
        m_empty = makeLabel(u"Отметьте сотрудников — здесь появится то, что им положено по нормам."_s, u"hint"_s, this);
        m_empty->setObjectName(u"ppeIssueEmpty"_s);
        root->addWidget(m_empty);
        m_problem = ppeProblemLabel(this, u"ppeIssueProblem"_s);
        root->addWidget(m_problem);
        connect(m_date, &DateField::dateChanged, this, [this] { _markDue(); });
        _count();
    }

    void choose(const QStringList& ids) {
        m_syncing = true;
        for (int r = 0; r < m_people->rowCount(); ++r)
            if (ids.contains(m_people->item(r)->data(kPersonRole).toString()))
                m_people->item(r)->setCheckState(Qt::Checked);
        m_syncing = false;
        for (const QString& id : ids)
            _choose(id, true);
    }

    // The ticked lines as issues, or nothing with the reason shown.
    std::optional<std::vector<PpeIssue>> issues() {
        showPpeProblem(m_problem, QString());
        if (!m_date->check() || !m_documentDate->check())
            return std::nullopt;
        std::vector<PpeIssue> list;
        for (int r = 0; r < m_lines->rowCount(); ++r) {
            const QTableWidgetItem* give = m_lines->item(r, kGive);
            if (give->data(kLineRole).toInt() < 0 || give->checkState() != Qt::Checked)
                continue;
            const auto text = [&](int c) { return trimmed(m_lines->item(r, c)->text()); };
            PpeIssue issue;
            issue.employeeId = give->data(kPersonRole).toString();
            issue.issuedAt = DateTime::fromDate(m_date->date());
            issue.item = give->data(kNameRole).toString();
            issue.kind = kPpeKinds[give->data(kKindRole).toInt()];
            issue.unit = give->data(kUnitRole).toString();
            issue.size = text(kSize);
            issue.quantity = m_lines->item(r, kQuantity)->data(Qt::EditRole).toInt();
            issue.periodMonths = m_lines->item(r, kPeriod)->data(Qt::EditRole).toInt();
            issue.model = text(kModel);
            issue.certificate = text(kCertificate);
            issue.markings = ppeMarkings(m_lines->item(r, kMarkings)->text());
            issue.issuedBy = trimmed(m_issuer->text());
            issue.documentNumber = trimmed(m_document->text());
            if (m_documentDate->date().isValid())
                issue.documentDate = DateTime::fromDate(m_documentDate->date());
            if (issue.quantity <= 0)
                continue;
            list.push_back(std::move(issue));
        }
        if (list.empty()) {
            showPpeProblem(m_problem, m_lines->rowCount() == 0 ? u"Отметьте сотрудников, которым выдаются СИЗ."_s
                                                               : u"Отметьте, что выдать."_s);
            return std::nullopt;
        }
        return list;
    }

    void refuse(const QString& why) { showPpeProblem(m_problem, why); }

private:
    void _choose(const QString& id, bool chosen) {
        // Rows of a person stay together: removed as a block, added at the end.
        for (int r = m_lines->rowCount() - 1; r >= 0; --r)
            if (m_lines->item(r, kGive)->data(kPersonRole).toString() == id)
                m_lines->removeRow(r);
        if (chosen)
            _addPerson(id);
        _count();
    }

    void _addPerson(const QString& id) {
        const EmployeePtr e = m_store.employee(id);
        if (!e)
            return;
        const PpeNormSet* norm = m_store.ppeNormOf(*e);
        int r = m_lines->rowCount();
        m_lines->insertRow(r);
        auto* head = ppeCell(QString());
        head->setData(kPersonRole, id);
        head->setData(kLineRole, -1);
        head->setFlags(Qt::ItemIsEnabled);
        m_lines->setItem(r, kGive, head);
        const QString text = e->name + u" — "_s +
                             (norm ? ppeSizesText(*e)
                                   : u"нет нормы для должности «"_s + e->position + u"»: добавьте её в разделе СИЗ"_s);
        auto* title = ppeCell(text);
        title->setFlags(Qt::ItemIsEnabled);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        m_lines->setItem(r, kItem, title);
        m_lines->setSpan(r, kItem, 1, kColumns - kItem);
        const std::vector<PpeDueLine> due = m_store.ppeDueFor(id);
        for (size_t i = 0; i < due.size(); ++i) {
            const PpeDueLine& line = due[i];
            r = m_lines->rowCount();
            m_lines->insertRow(r);
            auto* give = new QTableWidgetItem;
            give->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            give->setData(kPersonRole, id);
            give->setData(kLineRole, int(i));
            give->setData(kNameRole, line.norm.name);
            give->setData(kKindRole, ppeKindIndex(line.norm.kind));
            give->setData(kUnitRole, line.norm.unit);
            give->setData(kDueRole, line.dueAt ? line.dueAt->date() : QDate());
            give->setData(kNotIssuedRole, line.notIssued());
            give->setData(Qt::AccessibleTextRole, u"Выдать: "_s + line.norm.name);
            m_lines->setItem(r, kGive, give);
            auto* name = ppeCell(line.norm.name);
            name->setToolTip(line.norm.name + u": "_s +
                             ppeNormText(line.norm.quantity, line.norm.unit, line.norm.periodMonths));
            m_lines->setItem(r, kItem, name);
            m_lines->setItem(r, kState, ppeCell(QString()));
            m_lines->setItem(r, kSize, ppeCell(line.size, true));
            m_lines->setItem(r, kQuantity, ppeNumberCell(line.norm.quantity));
            m_lines->setItem(r, kPeriod, ppeNumberCell(line.norm.periodMonths));
            m_lines->setItem(r, kModel, ppeCell(QString(), true));
            m_lines->setItem(r, kCertificate, ppeCell(QString(), true));
            m_lines->setItem(r, kMarkings, ppeCell(QString(), true));
        }
        _markDue();
    }

    // What each line's state is on the issue date; the items never issued and those due by then are ticked.
    void _markDue() {
        const QDate day = m_date->date();
        for (int r = 0; r < m_lines->rowCount(); ++r) {
            QTableWidgetItem* give = m_lines->item(r, kGive);
            if (give->data(kLineRole).toInt() < 0)
                continue;
            const QDate due = give->data(kDueRole).toDate();
            const bool never = give->data(kNotIssuedRole).toBool();
            const bool dueNow = never || (due.isValid() && due <= day);
            give->setCheckState(dueNow ? Qt::Checked : Qt::Unchecked);
            const QString state = never            ? u"не выдано"_s
                                  : !due.isValid() ? u"выдано, до износа"_s
                                                   : (dueNow ? u"срок "_s : u"до "_s) + due.toString(u"dd.MM.yyyy"_s);
            m_lines->item(r, kState)->setText(state);
        }
    }

    void _count() {
        int people = 0;
        for (int r = 0; r < m_people->rowCount(); ++r)
            people += m_people->item(r)->checkState() == Qt::Checked ? 1 : 0;
        m_chosenCount->setText(u"Выбрано: "_s + QString::number(people));
        m_empty->setVisible(people == 0);
    }

    AppStore& m_store;
    DateField* m_date;
    QLineEdit* m_issuer;
    QLineEdit* m_document;
    DateField* m_documentDate;
    QLineEdit* m_search;
    QLabel* m_chosenCount;
    QStandardItemModel* m_people;
    QListView* m_choices;
    QTableWidget* m_lines;
    QLabel* m_empty;
    QLabel* m_problem;
    bool m_syncing = false;
};

} // namespace

QStringList ppeMarkings(const QString& text) {
    static const QRegularExpression separators(u"[,;\\n]"_s);
    QStringList list;
    for (const QString& part : text.split(separators))
        if (const QString code = trimmed(part); !code.isEmpty())
            list << code;
    return list;
}

Dialog* showPpeIssueDialog(QWidget* anchor, AppStore& store, const QStringList& chosen) {
    auto* dialog = new Dialog(anchor, u"Выдача СИЗ"_s);
    dialog->setObjectName(u"ppeIssueDialog"_s);
    dialog->panel()->setProperty("widestPanel", 1200);
    dialog->panel()->setMinimumWidth(900);
    auto* form = new IssueForm(store, dialog->panel());
    dialog->body()->addWidget(form);
    form->choose(chosen);
    dialog->addCancel();
    QPointer<AppStore> stored(&store);
    QPointer<QWidget> guard(anchor);
    dialog->addMain(u"Выдать"_s, false, [form, stored, guard] {
        if (!stored)
            return true;
        const std::optional<std::vector<PpeIssue>> issues = form->issues();
        if (!issues)
            return false;
        try {
            stored->issuePpe(*issues);
        } catch (const Error& e) {
            form->refuse(e.message());
            return false;
        }
        QSet<QString> people;
        for (const PpeIssue& i : *issues)
            people.insert(i.employeeId);
        if (guard)
            showToast(guard, u"СИЗ выданы: позиций %1, сотрудников %2"_s.arg(issues->size()).arg(people.size()));
        return true;
    });
    dialog->open();
    return dialog;
}

Dialog* showPpeReturnDialog(QWidget* anchor, AppStore& store, const PpeIssuePtr& issue) {
    if (!issue)
        return nullptr;
    const PpePersonRecords records = store.ppeRecordsFor(issue->employeeId);
    const int held = records.held(*issue);
    auto* dialog = new Dialog(anchor, u"Возврат или списание: "_s + issue->item);
    dialog->setObjectName(u"ppeReturnDialog"_s);
    dialog->panel()->setProperty("widestPanel", 720);
    dialog->addText(u"Выдано %1: %2 %3, на руках %4 %3."_s.arg(formatDate(issue->issuedAt))
                        .arg(issue->quantity)
                        .arg(issue->unit)
                        .arg(held));
    QWidget* panel = dialog->panel();
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const DateTime today = store.now();
    auto* date = new DateField(u"Дата"_s, today.date(), panel);
    date->setObjectName(u"ppeReturnDate"_s);
    date->setLatest(today.date(), u"Эта дата ещё не наступила."_s);
    grid->addWidget(date, 0, 0, 2, 1, Qt::AlignTop);
    auto* quantity = new QSpinBox(panel);
    quantity->setObjectName(u"ppeReturnQuantity"_s);
    quantity->setRange(1, std::max(1, held));
    quantity->setValue(std::max(1, held));
    quantity->setSuffix(u' ' + issue->unit);
    captioned(grid, 1, u"Количество"_s, quantity, panel);
    auto* reason = new QComboBox(panel);
    reason->setObjectName(u"ppeReturnReason"_s);
    reason->setEditable(true);
    reason->addItems({u"износ"_s, u"увольнение"_s, u"списание"_s, u"возврат на склад"_s});
    captioned(grid, 2, u"Причина"_s, reason, panel);
    auto* grid2 = new QGridLayout;
    grid2->setHorizontalSpacing(12);
    grid2->setVerticalSpacing(4);
    auto* received = new QLineEdit(store.organisation().safetyOfficerName, panel);
    received->setObjectName(u"ppeReturnReceivedBy"_s);
    received->setMinimumWidth(240); // a full name
    captioned(grid2, 0, u"Принял"_s, received, panel);
    auto* document = new QLineEdit(panel);
    document->setObjectName(u"ppeReturnDocument"_s);
    captioned(grid2, 1, u"№ документа"_s, document, panel);
    auto* documentDate = new DateField(u"Дата документа"_s, QDate(), panel);
    documentDate->setEmptyAllowed(true);
    documentDate->setDate(QDate());
    grid2->addWidget(documentDate, 0, 2, 2, 1, Qt::AlignTop);
    dialog->body()->addLayout(grid);
    grid2->setColumnStretch(0, 3); // a full name
    grid2->setColumnStretch(1, 2);
    grid2->setColumnStretch(2, 2);
    dialog->body()->addLayout(grid2);
    QLabel* problem = ppeProblemLabel(panel, u"ppeReturnProblem"_s);
    dialog->body()->addWidget(problem);
    dialog->addCancel();
    QPointer<AppStore> stored(&store);
    QPointer<QWidget> guard(anchor);
    const PpeIssue issued = *issue;
    dialog->addMain(u"Записать"_s, false, [=] {
        if (!stored)
            return true;
        if (!date->check() || !documentDate->check())
            return false;
        PpeReturn ret;
        ret.employeeId = issued.employeeId;
        ret.issueId = issued.id;
        ret.returnedAt = DateTime::fromDate(date->date());
        ret.quantity = quantity->value();
        ret.reason = trimmed(reason->currentText());
        ret.receivedBy = trimmed(received->text());
        ret.documentNumber = trimmed(document->text());
        if (documentDate->date().isValid())
            ret.documentDate = DateTime::fromDate(documentDate->date());
        try {
            stored->returnPpe(ret);
        } catch (const Error& e) {
            showPpeProblem(problem, e.message());
            return false;
        }
        if (guard)
            showToast(guard, u"Возврат записан: "_s + issued.item);
        return true;
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
