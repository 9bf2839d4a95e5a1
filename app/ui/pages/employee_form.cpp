#include "ui/pages/employee_form.h"

#include "domain/people.h"
#include "domain/text.h"
#include "formats/importer.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

constexpr const char16_t* kWorkClasses[] = {u"", u"1", u"2", u"3.1", u"3.2", u"3.3", u"3.4", u"4"};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = makeLabel(text, u"titleMedium"_s, parent);
    label->setStyleSheet(u"background: transparent; border: none;"_s);
    return label;
}

} // namespace

EmployeeForm::EmployeeForm(const Employee& employee, const QStringList& departments, QWidget* parent, Kind kind)
    : QWidget(parent)
    , m_base(employee) {
    setObjectName(u"employeeForm"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);
    // The fields are made in the order the eye reads them, row by row, which is the order Tab goes through them.
    if (kind == Kind::brief) {
        auto* main = new QGridLayout;
        main->setHorizontalSpacing(12);
        main->setVerticalSpacing(6);
        root->addLayout(main);
        m_name = _line(main, 0, 0, 2, u"ФИО"_s, u"nameField"_s, employee.name);
        m_position = _line(main, 1, 0, 2, u"Должность (необязательно)"_s, u"positionField"_s, employee.position);
        m_detailsToggle = makeButton(u"Подробнее"_s, u"text"_s, u"expand_more"_s, this);
        m_detailsToggle->setObjectName(u"detailsToggle"_s);
        m_detailsToggle->setCheckable(true);
        m_detailsToggle->setToolTip(u"Подразделение, табельный номер, СНИЛС, даты рождения и приёма, пол, размеры"_s);
        root->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
        m_details = new QWidget(this);
        m_details->setObjectName(u"detailsSection"_s);
        auto* details = new QGridLayout(m_details);
        details->setContentsMargins(0, 0, 0, 0);
        details->setHorizontalSpacing(12);
        details->setVerticalSpacing(6);
        m_department = _department(details, 0, 0, 1, departments);
        m_number = _line(details, 0, 1, 1, u"Табельный номер"_s, u"numberField"_s, employee.personnelNumber);
        m_snils = _line(details, 1, 0, 1, u"СНИЛС"_s, u"snilsField"_s, formatSnils(employee.snils));
        m_sex = _sex(details, 1, 1, employee.sex);
        m_birth = _date(details, 2, 0, u"Дата рождения"_s, u"birthField"_s, employee.birthDate);
        m_hire = _date(details, 2, 1, u"Дата приёма"_s, u"hireField"_s, employee.hireDate);
        auto* sizes = new QGridLayout;
        sizes->setHorizontalSpacing(12);
        sizes->setVerticalSpacing(6);
        _sizes(sizes, 0, 2, employee); // two to a row, as the details above them
        details->addLayout(sizes, 3, 0, 1, 2);
        for (int c = 0; c < 2; ++c)
            main->setColumnStretch(c, 1), details->setColumnStretch(c, 1);
        m_details->hide();
        root->addWidget(m_details);
        connect(m_detailsToggle, &QPushButton::toggled, this, [this](bool open) {
            m_details->setVisible(open);
            m_detailsToggle->setIcon(fontIcon(open ? u"expand_less"_s : u"expand_more"_s, scheme().primary, 18));
        });
    } else {
        root->addWidget(heading(u"Личные данные"_s, this));
        auto* personal = new QGridLayout;
        personal->setHorizontalSpacing(12);
        personal->setVerticalSpacing(6);
        root->addLayout(personal);
        const NameParts parts = nameParts(employee);
        m_name = _line(personal, 0, 0, 3, u"ФИО"_s, u"nameField"_s, employee.name);
        m_surname = _line(personal, 1, 0, 1, u"Фамилия"_s, u"surnameField"_s, parts.surname);
        m_firstName = _line(personal, 1, 1, 1, u"Имя"_s, u"firstNameField"_s, parts.firstName);
        m_patronymic = _line(personal, 1, 2, 1, u"Отчество"_s, u"patronymicField"_s, parts.patronymic);
        m_birth = _date(personal, 2, 0, u"Дата рождения"_s, u"birthField"_s, employee.birthDate);
        m_sex = _sex(personal, 2, 1, employee.sex);
        m_snils = _line(personal, 2, 2, 1, u"СНИЛС"_s, u"snilsField"_s, formatSnils(employee.snils));

        root->addSpacing(6);
        root->addWidget(heading(u"Работа"_s, this));
        auto* work = new QGridLayout;
        work->setHorizontalSpacing(12);
        work->setVerticalSpacing(6);
        root->addLayout(work);
        m_position = _line(work, 0, 0, 2, u"Должность"_s, u"positionField"_s, employee.position);
        m_department = _department(work, 0, 2, 1, departments);
        m_number = _line(work, 1, 0, 1, u"Табельный номер"_s, u"numberField"_s, employee.personnelNumber);
        m_hire = _date(work, 1, 1, u"Дата приёма"_s, u"hireField"_s, employee.hireDate);
        m_dismissal = _date(work, 1, 2, u"Дата увольнения"_s, u"dismissalField"_s, employee.dismissalDate);
        {
            auto* cell = new QWidget(this);
            auto* box = new QVBoxLayout(cell);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(4);
            auto* caption = makeLabel(u"Класс условий труда (СОУТ)"_s, u"fieldLabel"_s, cell);
            m_workClass = new QComboBox(cell);
            m_workClass->setObjectName(u"workClassField"_s);
            m_workClass->setAccessibleName(caption->text());
            for (const char16_t* key : kWorkClasses)
                m_workClass->addItem(workClassTitle(QStringView(key)), QString::fromUtf16(key));
            m_workClass->setCurrentIndex(m_workClass->findData(employee.workClass));
            caption->setBuddy(m_workClass);
            box->addWidget(caption);
            box->addWidget(m_workClass);
            work->addWidget(cell, 2, 0, 1, 3);
        }
        m_factors = _line(work, 3, 0, 3, u"Вредные факторы и виды работ (пункты)"_s, u"factorsField"_s,
                          employee.harmfulFactors);
        m_factors->setPlaceholderText(u"например, 4.2.5, 11.1"_s);
        root->addSpacing(6);
        root->addWidget(heading(u"Размеры для СИЗ"_s, this));
        auto* sizes = new QGridLayout;
        sizes->setHorizontalSpacing(12);
        sizes->setVerticalSpacing(6);
        root->addLayout(sizes);
        _sizes(sizes, 0, 3, employee);
        for (int c = 0; c < 3; ++c)
            personal->setColumnStretch(c, 1), work->setColumnStretch(c, 1);

        // The parts follow the full name until one of them is typed in by hand.
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_partsEdited)
                return;
            const NameParts split = splitFullName(text);
            m_surname->setText(split.surname);
            m_firstName->setText(split.firstName);
            m_patronymic->setText(split.patronymic);
        });
        for (QLineEdit* part : {m_surname, m_firstName, m_patronymic})
            connect(part, &QLineEdit::textEdited, this, [this] { m_partsEdited = true; });
    }
    m_snils->setPlaceholderText(u"123-456-789 01"_s);
}

void EmployeeForm::_sizes(QGridLayout* grid, int row, int columns, const Employee& employee) {
    const auto field = [&](int at, const QString& label, const QString& name, const QString& value,
                           const QString& example) {
        QLineEdit* edit = _line(grid, row + at / columns, at % columns, 1, label, name, value);
        edit->setPlaceholderText(u"например, "_s + example);
        edit->setMaxLength(40);
        return edit;
    };
    m_height = field(0, u"Рост"_s, u"heightField"_s, employee.height, u"182"_s);
    m_clothingSize = field(1, u"Размер одежды"_s, u"clothingSizeField"_s, employee.clothingSize, u"52-54"_s);
    m_shoeSize = field(2, u"Размер обуви"_s, u"shoeSizeField"_s, employee.shoeSize, u"42"_s);
    m_headSize = field(3, u"Размер головного убора"_s, u"headSizeField"_s, employee.headSize, u"57"_s);
    m_respiratorSize = field(4, u"Размер СИЗОД"_s, u"respiratorSizeField"_s, employee.respiratorSize, u"2"_s);
    m_gloveSize = field(5, u"Размер перчаток"_s, u"gloveSizeField"_s, employee.gloveSize, u"9"_s);
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
}

QLineEdit* EmployeeForm::_department(QGridLayout* grid, int row, int column, int span, const QStringList& departments) {
    QLineEdit* edit = _line(grid, row, column, span, u"Подразделение"_s, u"departmentField"_s, m_base.department);
    auto* completer = new QCompleter(departments, edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    edit->setCompleter(completer);
    return edit;
}

QComboBox* EmployeeForm::_sex(QGridLayout* grid, int row, int column, const QString& value) {
    auto* cell = new QWidget(this);
    auto* box = new QVBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto* caption = makeLabel(u"Пол"_s, u"fieldLabel"_s, cell);
    auto* sex = new QComboBox(cell);
    sex->setObjectName(u"sexField"_s);
    sex->setAccessibleName(u"Пол"_s);
    sex->addItem(u"не указан"_s, QString());
    sex->addItem(u"мужской"_s, u"м"_s);
    sex->addItem(u"женский"_s, u"ж"_s);
    sex->setCurrentIndex(std::max(0, sex->findData(value)));
    caption->setBuddy(sex);
    box->addWidget(caption);
    box->addWidget(sex);
    box->addStretch();
    grid->addWidget(cell, row, column);
    return sex;
}

DateField* EmployeeForm::_date(QGridLayout* grid, int row, int column, const QString& label, const QString& name,
                               const std::optional<DateTime>& day) {
    // Any day the records take is typed here as it always was; the record's own checks say what is unlikely.
    auto* field = new DateField(label, QDate(), this);
    field->setEmptyAllowed(true);
    field->setRange(QDate(), QDate());
    field->setDate(day ? day->date() : QDate());
    field->edit()->setObjectName(name);
    const QString key = name.chopped(5); // "birthField" -> "birth"
    auto* problem = field->findChild<QLabel*>(u"dateProblem"_s);
    problem->setObjectName(key + u"Problem"_s);
    m_problems[key] = problem;
    grid->addWidget(field, row, column, Qt::AlignTop);
    return field;
}

QLineEdit* EmployeeForm::_line(QGridLayout* grid, int row, int column, int span, const QString& label,
                               const QString& name, const QString& text) {
    auto* cell = new QWidget(this);
    auto* box = new QVBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto* caption = makeLabel(label, u"fieldLabel"_s, cell);
    auto* edit = new QLineEdit(text, cell);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    auto* problem = new QLabel(cell);
    const QString field = name.chopped(5); // "snilsField" -> "snils"
    problem->setObjectName(field + u"Problem"_s);
    problem->setProperty("role", u"error"_s);
    problem->setWordWrap(true);
    problem->hide();
    m_problems[field] = problem;
    box->addWidget(caption);
    box->addWidget(edit);
    box->addWidget(problem);
    box->addStretch();
    grid->addWidget(cell, row, column, 1, span);
    // A correction takes the complaint away; the check comes again on saving.
    connect(edit, &QLineEdit::textEdited, problem, &QLabel::hide);
    return edit;
}

void EmployeeForm::_show(const QString& field, const QString& problem) {
    // The record's fields and the form's share names but for the dates.
    static const std::map<QString, QString> formField{
        {u"birthDate"_s, u"birth"_s}, {u"hireDate"_s, u"hire"_s}, {u"dismissalDate"_s, u"dismissal"_s}};
    const auto renamed = formField.find(field);
    const auto it = m_problems.find(renamed == formField.end() ? field : renamed->second);
    if (it == m_problems.end())
        return;
    it->second->setText(problem);
    it->second->setVisible(!problem.isEmpty());
    it->second->setAccessibleName(problem);
}

QString EmployeeForm::problem(const QString& field) const {
    const auto it = m_problems.find(field);
    return it == m_problems.end() || it->second->isHidden() ? QString() : it->second->text();
}

std::optional<Employee> EmployeeForm::result(const DateTime& today, const std::vector<EmployeePtr>& people) {
    for (const auto& [field, label] : m_problems)
        label->hide();
    Employee e = m_base;
    QWidget* firstWrong = nullptr;
    const auto wrong = [&](const QString& field, QWidget* control, const QString& problem) {
        _show(field, problem);
        if (!firstWrong)
            firstWrong = control;
    };
    e.name = trimmed(m_name->text());
    if (e.name.isEmpty())
        wrong(u"name"_s, m_name, u"Укажите ФИО"_s);
    if (m_surname)
        setNameParts(e, NameParts{m_surname->text(), m_firstName->text(), m_patronymic->text()});
    e.position = trimmed(m_position->text());
    e.department = trimmed(m_department->text());
    e.personnelNumber = trimmed(m_number->text());
    if (m_factors)
        e.harmfulFactors = trimmed(m_factors->text());
    e.sex = m_sex->currentData().toString();
    e.height = trimmed(m_height->text());
    e.clothingSize = trimmed(m_clothingSize->text());
    e.shoeSize = trimmed(m_shoeSize->text());
    e.headSize = trimmed(m_headSize->text());
    e.respiratorSize = trimmed(m_respiratorSize->text());
    e.gloveSize = trimmed(m_gloveSize->text());
    // A stored class outside the list shows no choice and stays as it is unless one is picked.
    if (m_workClass && m_workClass->currentIndex() >= 0)
        e.workClass = m_workClass->currentData().toString();

    const QString snils = trimmed(m_snils->text());
    if (snils.isEmpty())
        e.snils.clear();
    else if (snilsProblem(snils).isEmpty())
        e.snils = digitsOnly(snils);
    else if (digitsOnly(snils) != m_base.snils) // a wrong number kept from an older copy is no new mistake
        wrong(u"snils"_s, m_snils, snilsProblem(snils));

    // The day as typed, read as it always was; the field's own check says why a text is none.
    const auto readDay = [&](DateField* field, const QString& name, std::optional<DateTime>& into) {
        if (!field)
            return;
        into.reset();
        if (!field->check()) {
            wrong(name, field->edit(), field->problem());
            return;
        }
        if (const QString text = trimmed(field->edit()->text()); !text.isEmpty())
            into = parseTypedDate(text);
    };
    readDay(m_birth, u"birth"_s, e.birthDate);
    readDay(m_hire, u"hire"_s, e.hireDate);
    readDay(m_dismissal, u"dismissal"_s, e.dismissalDate);

    // The record's own checks, for what the user changed (a number kept from an older copy stays as it is). A
    // mistyped СНИЛС was said above in the words of the typed text and is not in `e`; what is left of its checks is
    // a number another person already has. The short kind has no parts of the name: what is wrong with them is
    // said at the full name.
    const auto edit = [](DateField* field) { return field ? static_cast<QWidget*>(field->edit()) : nullptr; };
    const std::map<QString, QWidget*> controls{{u"surname"_s, m_surname},
                                               {u"firstName"_s, m_firstName},
                                               {u"snils"_s, m_snils},
                                               {u"birthDate"_s, edit(m_birth)},
                                               {u"hireDate"_s, edit(m_hire)},
                                               {u"dismissalDate"_s, edit(m_dismissal)},
                                               {u"sex"_s, m_sex}};
    for (const FieldProblem& p : employeeProblems(e, m_base, today, people)) {
        const auto control = controls.find(p.field);
        const bool here = control != controls.end() && control->second;
        wrong(here ? p.field : u"name"_s, here ? control->second : static_cast<QWidget*>(m_name), p.message);
    }
    // A mistake in the folded details unfolds them, so that the field it is in can be seen and put right.
    if (m_details && m_details->isHidden())
        for (QWidget* w = firstWrong; w; w = w->parentWidget())
            if (w == m_details) {
                m_detailsToggle->setChecked(true);
                break;
            }
    if (firstWrong) {
        firstWrong->setFocus();
        return std::nullopt;
    }
    return e;
}

} // namespace tolvik
