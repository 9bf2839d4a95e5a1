#include "ui/widgets/date_field.h"

#include "formats/importer.h"
#include "domain/models.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

DateField::DateField(const QString& label, QDate date, QWidget* parent)
    : QWidget(parent)
    , m_date(date)
    , m_pickerTitle(u"Дата прохождения"_s) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = makeLabel(label, u"fieldLabel"_s, this);
    layout->addWidget(caption);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(u"dateField"_s);
    m_edit->setAccessibleName(label);
    m_edit->setPlaceholderText(u"дд.мм.гггг"_s);
    m_edit->setToolTip(u"Введите дату: 07.03.2025, 7.3.25 или 07032025 — или выберите её в календаре"_s);
    m_edit->setMaxLength(20);
    caption->setBuddy(m_edit);
    row->addWidget(m_edit, 1);
    m_pick = makeButton(QString(), u"outlined"_s, u"calendar_today"_s, this);
    m_pick->setObjectName(u"dateButton"_s);
    m_pick->setAccessibleName(u"Выбрать в календаре"_s);
    m_pick->setToolTip(u"Выбрать в календаре"_s);
    row->addWidget(m_pick);
    layout->addLayout(row);

    m_problem = new QLabel(this);
    m_problem->setObjectName(u"dateProblem"_s);
    m_problem->setProperty("role", u"error"_s);
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);

    setDate(date);

    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        // While typing only a complete, real date counts; the reason for anything else waits until the user
        // leaves the field, so that «3» on the way to «31.03.2025» is not scolded.
        QString problem;
        if (const std::optional<QDate> typed = _parse(&problem)) {
            m_problem->hide();
            if (*typed != m_date) {
                m_date = *typed;
                emit dateChanged(m_date);
            }
        }
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        if (check())
            m_edit->setText(m_date.isValid() ? formatDate(DateTime::fromDate(m_date)) : QString());
    });
    connect(m_pick, &QPushButton::clicked, this, [this] {
        QPointer<DateField> self(this);
        pickDate(this, m_date, m_pickerTitle, m_latest, [self](QDate picked) {
            if (!self)
                return;
            self->setDate(picked);
            emit self->dateChanged(picked);
        });
    });
}

void DateField::setDate(QDate date) {
    m_date = date;
    m_edit->setText(date.isValid() || !m_emptyAllowed ? formatDate(DateTime::fromDate(date)) : QString());
    m_problem->hide();
}

std::optional<QDate> DateField::_parse(QString* problem) const {
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty() && m_emptyAllowed)
        return QDate();
    if (text.isEmpty()) {
        *problem = u"Укажите дату в виде дд.мм.гггг."_s;
        return std::nullopt;
    }
    const std::optional<DateTime> parsed = parseTypedDate(text);
    if (!parsed) {
        *problem = u"Такой даты нет: «"_s + text + u"». Введите дату в виде дд.мм.гггг, например 07.03.2025."_s;
        return std::nullopt;
    }
    const QDate date = parsed->date();
    if (date < kFirstPickableDate || date > kLastPickableDate) {
        *problem = u"Дата должна быть не раньше 01.01.2000 и не позже 01.01.2100."_s;
        return std::nullopt;
    }
    if (m_latest.isValid() && date > m_latest) {
        *problem = m_latestProblem;
        return std::nullopt;
    }
    return date;
}

void DateField::_showProblem(const QString& problem) {
    m_problem->setText(problem);
    m_problem->show();
}

bool DateField::check() {
    QString problem;
    const std::optional<QDate> typed = _parse(&problem);
    if (!typed) {
        _showProblem(problem);
        return false;
    }
    m_problem->hide();
    if (*typed != m_date) {
        m_date = *typed;
        emit dateChanged(m_date);
    }
    return true;
}

} // namespace tolvik
