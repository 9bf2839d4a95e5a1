#include "ui/pages/session_page.h"

#include "domain/errors.h"
#include "formats/importer.h"
#include "domain/people.h"
#include "domain/programs.h"
#include "formats/registry_numbers.h"
#include "formats/registry_people.h"
#include "store/store.h"
#include "domain/text.h"
#include "ui/outputs.h"
#include "ui/pages/training_page.h"
#include "ui/theme.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/title_bar.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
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

enum PeopleRole { kIdRole = Qt::UserRole + 1, kDepartmentRole, kSearchRole };
enum ParticipantColumn { kNameColumn, kPassedColumn, kNumberColumn };
enum CommissionColumn { kMemberName, kMemberPosition, kMemberRoleColumn };

QString folded(QStringView text) {
    return normalizedName(text).replace(u'ё', u'е');
}

} // namespace

// The employees the choice list shows: those whose name, position, department or personnel number contains the
// query, of the chosen department (compared as names are: case and spaces aside).
class ParticipantFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setQuery(const QString& query) {
        m_query = folded(query);
        invalidateFilter();
    }
    void setDepartment(const QString& department) {
        m_department = normalizedName(department);
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        if (!m_department.isEmpty() && index.data(kDepartmentRole).toString() != m_department)
            return false;
        return m_query.isEmpty() || index.data(kSearchRole).toString().contains(m_query);
    }

private:
    QString m_query;
    QString m_department;
};

SessionPage::SessionPage(AppContext& context, const QString& sessionId, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_id(sessionId) {
    setObjectName(u"sessionPage"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_title = new TitleBar(this, true);
    m_title->setTitle(u"Обучение и проверка знаний"_s);
    connect(m_title, &TitleBar::backClicked, this, &SessionPage::closeRequested);
    root->addWidget(m_title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kColumnSide, 12, kColumnSide, 24);
    column->setSpacing(8);

    _buildEvent(column, content);
    _buildBriefing(column, content);
    _buildCommission(column, content);
    _buildPeople(column, content);
    _buildActions(column, content);

    scroll->setWidget(centeredColumn(content, kColumnWidth + 200, scroll));
    root->addWidget(scroll, 1);

    if (const SessionPtr stored = m_ctx.store.session(m_id)) {
        _load(*stored);
    } else {
        m_id.clear();
        TrainingSession fresh;
        fresh.date = m_ctx.store.now().atMidnight();
        fresh.program = u"3"_s;
        fresh.commission = standingCommission(m_ctx.store);
        _load(fresh);
    }
}

// The event: its date, protocol, hours, programme, training organisation and note.
void SessionPage::_buildEvent(QVBoxLayout* column, QWidget* content) {
    column->addWidget(makeLabel(u"Занятие"_s, u"titleMedium"_s, content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    m_date = new DateField(u"Дата"_s, m_ctx.store.now().date(), content);
    m_date->setObjectName(u"sessionDate"_s);
    grid->addWidget(m_date, 0, 0, 2, 1, Qt::AlignTop);
    const auto field = [&](const QString& label, QWidget* widget, int row, int col, int span = 1) {
        auto* caption = makeLabel(label, u"fieldLabel"_s, content);
        caption->setBuddy(widget);
        widget->setAccessibleName(label);
        grid->addWidget(caption, row, col, 1, span);
        grid->addWidget(widget, row + 1, col, 1, span);
    };
    m_protocol = new QLineEdit(content);
    m_protocol->setObjectName(u"protocolField"_s);
    field(u"Номер протокола"_s, m_protocol, 0, 1);
    m_hours = new QSpinBox(content);
    m_hours->setObjectName(u"hoursField"_s);
    m_hours->setRange(0, 1000);
    m_hours->setSpecialValueText(u"не указано"_s);
    m_hours->setSuffix(u" ч"_s);
    // A field like the ones beside it: typed, or stepped with the arrow keys and the wheel.
    m_hours->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field(u"Часов"_s, m_hours, 0, 2);
    m_program = new QComboBox(content);
    m_program->setObjectName(u"programBox"_s);
    for (const TrainingProgram& p : trainingPrograms()) {
        m_program->addItem(p.registryId > 0 ? QString::number(p.registryId) + u". "_s + p.shortTitle : p.shortTitle,
                           p.key);
        m_program->setItemData(m_program->count() - 1, p.title, Qt::ToolTipRole);
    }
    field(u"Программа"_s, m_program, 2, 0, 3);
    m_trainerName = new QLineEdit(content);
    m_trainerName->setObjectName(u"trainerNameField"_s);
    m_trainerName->setPlaceholderText(u"организация-работодатель"_s);
    field(u"Обучала организация"_s, m_trainerName, 4, 0, 2);
    m_trainerInn = new QLineEdit(content);
    m_trainerInn->setObjectName(u"trainerInnField"_s);
    m_trainerInn->setPlaceholderText(u"ИНН работодателя"_s);
    m_trainerInn->setMaxLength(12);
    field(u"ИНН обучавшей организации"_s, m_trainerInn, 4, 2);
    m_note = new QLineEdit(content);
    m_note->setObjectName(u"sessionNote"_s);
    field(u"Заметка"_s, m_note, 6, 0, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 2);
    column->addLayout(grid);
}

// A briefing: its kind, who gave it and what the journals need.
void SessionPage::_buildBriefing(QVBoxLayout* column, QWidget* content) {
    m_briefingBox = new QWidget(content);
    m_briefingBox->setObjectName(u"briefingBox"_s);
    auto* briefing = new QGridLayout(m_briefingBox);
    briefing->setContentsMargins(0, 8, 0, 0);
    briefing->setHorizontalSpacing(16);
    briefing->setVerticalSpacing(4);
    const auto briefingField = [&](const QString& label, QWidget* widget, int row, int col, int span = 1) {
        auto* caption = makeLabel(label, u"fieldLabel"_s, m_briefingBox);
        caption->setBuddy(widget);
        widget->setAccessibleName(label);
        briefing->addWidget(caption, row, col, 1, span);
        briefing->addWidget(widget, row + 1, col, 1, span);
    };
    briefing->addWidget(makeLabel(u"Инструктаж"_s, u"titleMedium"_s, m_briefingBox), 0, 0, 1, 3);
    m_briefingType = new QComboBox(m_briefingBox);
    m_briefingType->setObjectName(u"briefingTypeBox"_s);
    m_briefingType->addItem(u"не указан (без журнала)"_s, QString());
    for (const BriefingType& t : briefingTypes())
        m_briefingType->addItem(t.title, t.key);
    briefingField(u"Вид инструктажа"_s, m_briefingType, 1, 0);
    m_instructions = new QLineEdit(m_briefingBox);
    m_instructions->setObjectName(u"instructionsField"_s);
    m_instructions->setPlaceholderText(u"ИОТ-01, ИОТ-07"_s);
    briefingField(u"№ инструкций по охране труда"_s, m_instructions, 1, 1, 2);
    m_instructorName = new QLineEdit(m_briefingBox);
    m_instructorName->setObjectName(u"instructorNameField"_s);
    m_instructorName->setPlaceholderText(u"Фамилия Имя Отчество"_s);
    briefingField(u"Инструктирующий"_s, m_instructorName, 3, 0);
    m_instructorPosition = new QLineEdit(m_briefingBox);
    m_instructorPosition->setObjectName(u"instructorPositionField"_s);
    briefingField(u"Должность инструктирующего"_s, m_instructorPosition, 3, 1, 2);
    m_briefingReason = new QLineEdit(m_briefingBox);
    m_briefingReason->setObjectName(u"briefingReasonField"_s);
    briefingField(u"Причина внепланового (целевого) инструктажа"_s, m_briefingReason, 5, 0, 3);
    m_shifts = new QSpinBox(m_briefingBox);
    m_shifts->setObjectName(u"internshipShiftsField"_s);
    m_shifts->setRange(0, 1000);
    m_shifts->setSpecialValueText(u"без стажировки"_s);
    m_shifts->setButtonSymbols(QAbstractSpinBox::NoButtons);
    briefingField(u"Стажировка, смен"_s, m_shifts, 7, 0);
    // The internship's days may be left out; each field carries its own caption, as the session's date does.
    m_internshipFrom = new DateField(u"Стажировка с"_s, QDate(), m_briefingBox);
    m_internshipFrom->setPickerTitle(u"Начало стажировки"_s);
    m_internshipFrom->setObjectName(u"internshipFromField"_s);
    m_internshipFrom->setEmptyAllowed(true);
    briefing->addWidget(m_internshipFrom, 7, 1, 2, 1, Qt::AlignTop);
    m_internshipTo = new DateField(u"Стажировка по"_s, QDate(), m_briefingBox);
    m_internshipTo->setPickerTitle(u"Конец стажировки"_s);
    m_internshipTo->setObjectName(u"internshipToField"_s);
    m_internshipTo->setEmptyAllowed(true);
    briefing->addWidget(m_internshipTo, 7, 2, 2, 1, Qt::AlignTop);
    briefing->setColumnStretch(0, 3);
    briefing->setColumnStretch(1, 2);
    briefing->setColumnStretch(2, 2);
    column->addWidget(m_briefingBox);
    connect(m_program, &QComboBox::currentIndexChanged, this, &SessionPage::_showBriefingFields);
    connect(m_briefingType, &QComboBox::currentIndexChanged, this, &SessionPage::_showBriefingFields);
}

// The commission: a table of members with their roles, and the buttons that add and remove one.
void SessionPage::_buildCommission(QVBoxLayout* column, QWidget* content) {
    column->addSpacing(8);
    column->addWidget(makeLabel(u"Комиссия"_s, u"titleMedium"_s, content));
    m_commission = new QTableWidget(0, 3, content);
    m_commission->setObjectName(u"commissionTable"_s);
    m_commission->setHorizontalHeaderLabels({u"ФИО"_s, u"Должность"_s, u"Роль"_s});
    m_commission->horizontalHeader()->setSectionResizeMode(kMemberName, QHeaderView::Stretch);
    m_commission->horizontalHeader()->setSectionResizeMode(kMemberPosition, QHeaderView::Stretch);
    // The roles are choice boxes in the cells, which the header's own sizing to contents does not measure: the
    // column is as wide as the widest of them (see _addCommissionRow).
    m_commission->horizontalHeader()->setSectionResizeMode(kMemberRoleColumn, QHeaderView::Fixed);
    m_commission->setColumnWidth(kMemberRoleColumn,
                                 m_commission->horizontalHeader()->sectionSizeHint(kMemberRoleColumn));
    m_commission->verticalHeader()->hide();
    m_commission->setMinimumHeight(110);
    m_commission->setMaximumHeight(150);
    column->addWidget(m_commission);
    auto* commissionButtons = new QHBoxLayout;
    auto* addMember = makeButton(u"Добавить в комиссию"_s, u"text"_s, u"person_add"_s, content);
    addMember->setObjectName(u"addMemberButton"_s);
    connect(addMember, &QPushButton::clicked, this, [this] {
        _addCommissionRow(SessionCommissionMember{QString(), QString(), kMemberRole});
        m_commission->editItem(m_commission->item(m_commission->rowCount() - 1, kMemberName));
    });
    auto* removeMember = makeButton(u"Убрать выбранного"_s, u"text"_s, u"person_remove"_s, content);
    removeMember->setObjectName(u"removeMemberButton"_s);
    connect(removeMember, &QPushButton::clicked, this, [this] {
        if (m_commission->currentRow() >= 0)
            m_commission->removeRow(m_commission->currentRow());
    });
    commissionButtons->addWidget(addMember);
    commissionButtons->addWidget(removeMember);
    forEditors(m_ctx, {addMember, removeMember});
    commissionButtons->addStretch();
    column->addLayout(commissionButtons);
}

// The people: choose on the left, results on the right.
void SessionPage::_buildPeople(QVBoxLayout* column, QWidget* content) {
    column->addSpacing(8);
    column->addWidget(makeLabel(u"Участники"_s, u"titleMedium"_s, content));
    auto* peopleRow = new QHBoxLayout;
    peopleRow->setSpacing(16);
    auto* chooser = new QVBoxLayout;
    auto* filterRow = new QHBoxLayout;
    m_search = new QLineEdit(content);
    m_search->setObjectName(u"participantSearch"_s);
    m_search->setPlaceholderText(u"Поиск по ФИО, должности, подразделению"_s);
    m_search->setAccessibleName(u"Поиск сотрудника"_s);
    m_search->setClearButtonEnabled(true);
    for (QToolButton* clear : m_search->findChildren<QToolButton*>())
        clear->setAccessibleName(u"Очистить поиск"_s);
    filterRow->addWidget(m_search, 1);
    m_department = new QComboBox(content);
    m_department->setObjectName(u"departmentFilter"_s);
    m_department->setAccessibleName(u"Подразделение"_s);
    filterRow->addWidget(m_department);
    chooser->addLayout(filterRow);

    m_people = new QStandardItemModel(this);
    // The people still employed, and the dismissed this session already lists, so they can be taken out.
    QSet<QString> listed;
    if (const SessionPtr stored = m_ctx.store.session(m_id))
        for (const SessionParticipant& p : stored->participants)
            listed.insert(p.employeeId);
    std::vector<EmployeePtr> employees;
    const DateTime today = m_ctx.store.now();
    for (const EmployeePtr& e : m_ctx.store.employees())
        if (!e->dismissed(today) || listed.contains(e->id))
            employees.push_back(e);
    std::stable_sort(employees.begin(), employees.end(),
                     [](const EmployeePtr& a, const EmployeePtr& b) { return nameLess(a->name, b->name); });
    for (const EmployeePtr& e : employees) {
        const QString department = trimmed(e->department);
        QString shown = e->position.isEmpty() ? e->name : e->name + u" — "_s + e->position;
        if (!department.isEmpty())
            shown += u" · "_s + department;
        auto* item = new QStandardItem(shown);
        item->setData(e->id, kIdRole);
        item->setData(normalizedName(department), kDepartmentRole);
        item->setData(folded(e->name + u'\n' + e->position + u'\n' + department + u'\n' + e->personnelNumber),
                      kSearchRole);
        item->setCheckable(true);
        item->setEditable(false);
        m_people->appendRow(item);
    }
    m_department->addItem(u"Все подразделения"_s, QString());
    const QStringList names = departments(employees);
    for (const QString& d : names)
        m_department->addItem(d, d);
    // With nobody in a department there is nothing to choose from.
    m_department->setVisible(!names.isEmpty());
    m_filter = new ParticipantFilter(this);
    m_filter->setSourceModel(m_people);
    m_choices = new QListView(content);
    m_choices->setObjectName(u"participantChoices"_s);
    m_choices->setAccessibleName(u"Сотрудники"_s);
    m_choices->setModel(m_filter);
    m_choices->setUniformItemSizes(true);
    m_choices->setMinimumHeight(320);
    chooser->addWidget(m_choices, 1);
    auto* chooseAll = makeButton(u"Все из подразделения"_s, u"tonal"_s, u"done_all"_s, content);
    chooseAll->setObjectName(u"chooseShownButton"_s);
    chooseAll->setToolTip(u"Добавить всех, кого сейчас показывает список"_s);
    connect(chooseAll, &QPushButton::clicked, this, &SessionPage::_chooseShown);
    chooser->addWidget(chooseAll, 0, Qt::AlignLeft);
    peopleRow->addLayout(chooser, 1);
    connect(m_search, &QLineEdit::textChanged, m_filter, &ParticipantFilter::setQuery);
    connect(m_department, &QComboBox::currentIndexChanged, this,
            [this] { m_filter->setDepartment(m_department->currentData().toString()); });
    connect(m_people, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!m_syncing)
            _choose(item->data(kIdRole).toString(), item->checkState() == Qt::Checked);
    });

    auto* results = new QVBoxLayout;
    m_chosenCount = makeLabel(QString(), u"body"_s, content);
    m_chosenCount->setObjectName(u"chosenCount"_s);
    results->addWidget(m_chosenCount);
    m_participants = new QTableWidget(0, 3, content);
    m_participants->setObjectName(u"participantsTable"_s);
    m_participants->setHorizontalHeaderLabels({u"ФИО"_s, u"Сдал"_s, u"Номер в реестре"_s});
    m_participants->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    m_participants->horizontalHeader()->setSectionResizeMode(kPassedColumn, QHeaderView::ResizeToContents);
    m_participants->horizontalHeader()->setSectionResizeMode(kNumberColumn, QHeaderView::ResizeToContents);
    m_participants->verticalHeader()->hide();
    m_participants->setMinimumHeight(320);
    results->addWidget(m_participants, 1);
    peopleRow->addLayout(results, 1);
    column->addLayout(peopleRow);
}

// The actions: the reason a save was refused, saving, the documents and deleting.
void SessionPage::_buildActions(QVBoxLayout* column, QWidget* content) {
    m_problem = makeLabel(QString(), u"small"_s, content);
    m_problem->setObjectName(u"sessionProblem"_s);
    m_problem->setStyleSheet(u"color: %1;"_s.arg(scheme().error.name()));
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);
    auto* actions = new QHBoxLayout;
    auto* save = makeButton(u"Сохранить"_s, u"filled"_s, u"check"_s, content);
    save->setObjectName(u"sessionSaveButton"_s);
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    auto* protocol = makeButton(u"Протокол PDF"_s, u"outlined"_s, u"description"_s, content);
    protocol->setObjectName(u"protocolButton"_s);
    connect(protocol, &QPushButton::clicked, this,
            [this] { _saveThen([this](const TrainingSession& s) { exportProtocol(this, m_ctx, s); }); });
    auto* participants = makeButton(u"Участники Excel"_s, u"outlined"_s, u"grid_on"_s, content);
    participants->setObjectName(u"participantsButton"_s);
    connect(participants, &QPushButton::clicked, this,
            [this] { _saveThen([this](const TrainingSession& s) { exportParticipants(this, m_ctx, s); }); });
    auto* registry = makeButton(u"Файл для реестра"_s, u"outlined"_s, u"upload_file"_s, content);
    registry->setObjectName(u"registryButton"_s);
    connect(registry, &QPushButton::clicked, this,
            [this] { _saveThen([this](const TrainingSession& s) { exportRegistryFile(this, m_ctx, s); }); });
    auto* numbers = makeButton(u"Номера из реестра…"_s, u"outlined"_s, u"download"_s, content);
    numbers->setObjectName(u"numbersButton"_s);
    numbers->setToolTip(u"Загрузить выгрузку из реестра (CSV или Excel) и внести регистрационные номера"_s);
    connect(numbers, &QPushButton::clicked, this,
            [this] { _saveThen([this](const TrainingSession&) { _loadNumbers(); }); });
    m_deleteButton = makeButton(u"Удалить"_s, u"textDanger"_s, u"delete"_s, content);
    m_deleteButton->setObjectName(u"sessionDeleteButton"_s);
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { _delete(); });
    actions->addWidget(save);
    actions->addWidget(protocol);
    actions->addWidget(participants);
    actions->addWidget(registry);
    actions->addWidget(numbers);
    actions->addStretch();
    actions->addWidget(m_deleteButton);
    column->addLayout(actions);
    forEditors(m_ctx, {save, numbers, m_deleteButton});
}

void SessionPage::_load(const TrainingSession& s) {
    m_title->setSubtitle(m_id.isEmpty() ? u"новое"_s : sessionTitle(s));
    m_date->setDate(s.date.date());
    if (const int at = m_program->findData(s.program); at >= 0)
        m_program->setCurrentIndex(at);
    m_hours->setValue(s.hours);
    m_protocol->setText(s.protocolNumber);
    m_trainerName->setText(s.trainerName);
    m_trainerInn->setText(s.trainerInn);
    m_note->setText(s.note);
    m_briefingType->setCurrentIndex(std::max(0, m_briefingType->findData(s.briefingType)));
    m_instructorName->setText(s.instructorName);
    m_instructorPosition->setText(s.instructorPosition);
    m_briefingReason->setText(s.briefingReason);
    m_instructions->setText(s.instructions);
    m_shifts->setValue(s.internshipShifts);
    m_internshipFrom->setDate(s.internshipFrom ? s.internshipFrom->date() : QDate());
    m_internshipTo->setDate(s.internshipTo ? s.internshipTo->date() : QDate());
    _showBriefingFields();
    m_commission->setRowCount(0);
    for (const SessionCommissionMember& m : s.commission)
        _addCommissionRow(m);
    m_participants->setRowCount(0);
    m_syncing = true;
    for (int r = 0; r < m_people->rowCount(); ++r)
        m_people->item(r)->setCheckState(Qt::Unchecked);
    for (const SessionParticipant& p : s.participants) {
        _addParticipantRow(p);
        for (int r = 0; r < m_people->rowCount(); ++r)
            if (m_people->item(r)->data(kIdRole).toString() == p.employeeId)
                m_people->item(r)->setCheckState(Qt::Checked);
    }
    m_syncing = false;
    m_chosenCount->setText(u"Выбрано: "_s + QString::number(m_participants->rowCount()));
    m_deleteButton->setVisible(!m_id.isEmpty() && !m_ctx.store.viewOnly());
}

void SessionPage::_showBriefingFields() {
    const bool briefing = m_program->currentData().toString() == kBriefingProgram;
    m_briefingBox->setVisible(briefing);
    m_date->setPickerTitle(briefing ? u"Дата инструктажа"_s : u"Дата обучения"_s);
    const QString type = m_briefingType->currentData().toString();
    for (QWidget* w : {static_cast<QWidget*>(m_instructorName), static_cast<QWidget*>(m_instructorPosition),
                       static_cast<QWidget*>(m_instructions)})
        w->setEnabled(!type.isEmpty());
    m_briefingReason->setEnabled(type == u"unplanned" || type == u"targeted");
    for (QWidget* w : {static_cast<QWidget*>(m_shifts), static_cast<QWidget*>(m_internshipFrom),
                       static_cast<QWidget*>(m_internshipTo)})
        w->setEnabled(type == u"primary");
}

void SessionPage::_addCommissionRow(const SessionCommissionMember& member) {
    const int row = m_commission->rowCount();
    m_commission->insertRow(row);
    m_commission->setItem(row, kMemberName, new QTableWidgetItem(member.name));
    m_commission->setItem(row, kMemberPosition, new QTableWidgetItem(member.position));
    auto* role = new QComboBox(m_commission);
    role->addItem(kChairRole);
    role->addItem(kMemberRole);
    role->setCurrentIndex(member.isChair() ? 0 : 1);
    m_commission->setCellWidget(row, kMemberRoleColumn, role);
    role->ensurePolished(); // the theme's padding and arrow are in its size
    const int width = role->sizeHint().width() + (m_commission->showGrid() ? 1 : 0); // the cell gives one to the grid
    if (width > m_commission->columnWidth(kMemberRoleColumn))
        m_commission->setColumnWidth(kMemberRoleColumn, width);
}

void SessionPage::_addParticipantRow(const SessionParticipant& p) {
    const EmployeePtr e = m_ctx.store.employee(p.employeeId);
    const int row = m_participants->rowCount();
    m_participants->insertRow(row);
    auto* name = new QTableWidgetItem(e ? e->name : p.name + u" (удалён)"_s);
    name->setData(kIdRole, p.employeeId);
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_participants->setItem(row, kNameColumn, name);
    auto* passed = new QTableWidgetItem(u"сдал"_s);
    passed->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    passed->setCheckState(p.passed ? Qt::Checked : Qt::Unchecked);
    m_participants->setItem(row, kPassedColumn, passed);
    m_participants->setItem(row, kNumberColumn, new QTableWidgetItem(p.registryNumber));
}

void SessionPage::_choose(const QString& employeeId, bool chosen) {
    int at = -1;
    for (int r = 0; r < m_participants->rowCount() && at < 0; ++r)
        if (m_participants->item(r, kNameColumn)->data(kIdRole).toString() == employeeId)
            at = r;
    if (chosen && at < 0)
        _addParticipantRow(SessionParticipant{employeeId, {}, {}, true, {}, {}, {}});
    else if (!chosen && at >= 0)
        m_participants->removeRow(at);
    m_syncing = true;
    for (int r = 0; r < m_people->rowCount(); ++r)
        if (QStandardItem* item = m_people->item(r); item->data(kIdRole).toString() == employeeId)
            item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    m_syncing = false;
    m_chosenCount->setText(u"Выбрано: "_s + QString::number(m_participants->rowCount()));
}

void SessionPage::_chooseShown() {
    for (int r = 0; r < m_filter->rowCount(); ++r) {
        const QModelIndex index = m_filter->index(r, 0);
        if (index.data(Qt::CheckStateRole).toInt() != Qt::Checked)
            _choose(index.data(kIdRole).toString(), true);
    }
}

TrainingSession SessionPage::_edited() const {
    TrainingSession s;
    if (const SessionPtr stored = m_ctx.store.session(m_id))
        s = *stored;
    s.id = m_id;
    s.date = DateTime::fromDate(m_date->date());
    s.program = m_program->currentData().toString();
    s.hours = m_hours->value();
    s.protocolNumber = trimmed(m_protocol->text());
    s.trainerName = trimmed(m_trainerName->text());
    s.trainerInn = trimmed(m_trainerInn->text());
    s.note = trimmed(m_note->text());
    // Only a briefing keeps a briefing's fields.
    const bool briefing = s.program == kBriefingProgram && !m_briefingType->currentData().toString().isEmpty();
    s.briefingType = briefing ? m_briefingType->currentData().toString() : QString();
    s.instructorName = briefing ? trimmed(m_instructorName->text()) : QString();
    s.instructorPosition = briefing ? trimmed(m_instructorPosition->text()) : QString();
    s.briefingReason = briefing ? trimmed(m_briefingReason->text()) : QString();
    s.instructions = briefing ? trimmed(m_instructions->text()) : QString();
    const bool primary = s.briefingType == u"primary";
    s.internshipShifts = primary ? m_shifts->value() : 0;
    const auto internshipDay = [primary](const DateField* field) -> std::optional<DateTime> {
        if (!primary || !field->date().isValid())
            return std::nullopt;
        return DateTime::fromDate(field->date());
    };
    s.internshipFrom = internshipDay(m_internshipFrom);
    s.internshipTo = internshipDay(m_internshipTo);
    s.commission.clear();
    for (int r = 0; r < m_commission->rowCount(); ++r) {
        const QString name = trimmed(m_commission->item(r, kMemberName)->text());
        if (name.isEmpty())
            continue;
        const auto* role = qobject_cast<QComboBox*>(m_commission->cellWidget(r, kMemberRoleColumn));
        s.commission.push_back(SessionCommissionMember{name, trimmed(m_commission->item(r, kMemberPosition)->text()),
                                                       role && role->currentIndex() == 0 ? kChairRole : kMemberRole});
    }
    // Keep what the stored session knows of each person (the name of someone deleted since); a session of
    // thousands is looked up, not searched once per row.
    QHash<QString, const SessionParticipant*> stored;
    stored.reserve(qsizetype(s.participants.size()));
    for (const SessionParticipant& before : s.participants)
        stored.insert(before.employeeId, &before); // the last of an id, as the search it replaces took
    std::vector<SessionParticipant> people;
    for (int r = 0; r < m_participants->rowCount(); ++r) {
        SessionParticipant p;
        p.employeeId = m_participants->item(r, kNameColumn)->data(kIdRole).toString();
        if (const auto before = stored.constFind(p.employeeId); before != stored.cend())
            p = **before;
        p.passed = m_participants->item(r, kPassedColumn)->checkState() == Qt::Checked;
        p.registryNumber = trimmed(m_participants->item(r, kNumberColumn)->text());
        people.push_back(std::move(p));
    }
    s.participants = std::move(people);
    return s;
}

bool SessionPage::_save() {
    QString problem;
    const TrainingSession s = _edited();
    const QString innDigits = s.trainerInn;
    // Both internship fields say what is wrong with them, not only the first.
    const auto internshipRead = [this] {
        const bool from = m_internshipFrom->check();
        const bool to = m_internshipTo->check();
        return from && to;
    };
    if (!m_date->check())
        problem = u"Проверьте дату обучения."_s;
    else if (s.isBriefing() && s.instructorName.isEmpty())
        problem = u"Укажите инструктирующего."_s;
    else if (s.briefingType == u"primary" && !internshipRead())
        problem = u"Даты стажировки — в виде ДД.ММ.ГГГГ."_s;
    else if (!s.isBriefing() && s.protocolNumber.isEmpty())
        problem = u"Укажите номер протокола."_s;
    else if (s.participants.empty())
        problem = u"Выберите участников: отметьте их в списке сотрудников."_s;
    else if (!innDigits.isEmpty() && (!std::all_of(innDigits.begin(), innDigits.end(), [](QChar c) {
                 return c.isDigit();
             }) || (innDigits.size() != 10 && innDigits.size() != 12)))
        problem = u"ИНН обучавшей организации — 10 или 12 цифр."_s;
    else if (const SessionPtr kept = m_ctx.store.session(m_id);
             !sessionProblem(s, m_ctx.store.now(), kept.get()).isEmpty())
        problem = sessionProblem(s, m_ctx.store.now(), kept.get()) + u'.';
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        return false;
    SessionPtr stored;
    const bool isNew = m_id.isEmpty();
    const bool ok = guarded(this, u"Не удалось сохранить: "_s, [&] {
        if (isNew) {
            stored = m_ctx.store.addSession(s);
        } else {
            m_ctx.store.updateSession(s);
            stored = m_ctx.store.session(s.id);
        }
    });
    if (!ok || !stored)
        return false;
    m_id = stored->id;
    _load(*stored);
    int moved = 0;
    for (const SessionParticipant& p : stored->participants)
        moved += p.itemId.isEmpty() ? 0 : 1;
    const QString what = stored->isBriefing() ? (isNew ? u"Инструктаж записан"_s : u"Инструктаж сохранён"_s)
                                              : (isNew ? u"Обучение записано"_s : u"Обучение сохранено"_s);
    showToast(this, what + u". Сроков у участников обновлено: "_s + QString::number(moved));
    return true;
}

void SessionPage::_saveThen(const std::function<void(const TrainingSession&)>& next) {
    // A role that may only look makes the documents of the session as it is stored.
    if (!m_ctx.store.viewOnly() && !_save())
        return;
    if (const SessionPtr s = m_ctx.store.session(m_id))
        next(*s);
}

void SessionPage::_loadNumbers() {
    if (!m_ctx.platform.picker)
        return;
    std::vector<QStringList> table;
    try {
        const auto files = m_ctx.platform.picker->pickFiles(u"Выгрузка из реестра (CSV или Excel)"_s,
                                                            {u"csv"_s, u"txt"_s, u"xlsx"_s, u"xlsm"_s}, false);
        if (files.empty() || !files.front().uri.isLocalFile())
            return;
        table = importRowsFromBytes(readImportBytes(files.front().uri.toLocalFile()), {}, FirstRow::header);
    } catch (const Error& e) {
        showToast(this, u"Не удалось прочитать файл: "_s + e.message());
        return;
    }
    RegistryNumbersResult result;
    if (!guarded(this, u"Номера не внесены: "_s, [&] { result = loadRegistryNumbers(m_ctx.store, table, m_id); }))
        return;
    if (const SessionPtr s = m_ctx.store.session(m_id))
        _load(*s);
    showToast(this, result.summary());
}

Dialog* SessionPage::_delete() {
    const SessionPtr stored = m_ctx.store.session(m_id);
    if (!stored)
        return nullptr;
    QPointer<SessionPage> self(this);
    const QString id = m_id;
    return confirm(this, u"Удалить обучение?"_s,
                   sessionTitle(*stored) +
                       u"\n\nДаты, которые это обучение перенесло участникам, вернутся к прежним, если их не меняли "
                       u"после. Протокол и номера из реестра пропадут."_s,
                   u"Удалить"_s, true, [self, id] {
                       if (!self)
                           return;
                       if (guarded(self, u"Не удалось удалить: "_s, [&] { self->m_ctx.store.deleteSession(id); })) {
                           showToast(self, u"Обучение удалено"_s);
                           emit self->closeRequested();
                       }
                   });
}

} // namespace tolvik
