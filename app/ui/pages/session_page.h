#pragma once

#include "domain/sessions.h"
#include "ui/app_context.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableWidget;
class QVBoxLayout;

namespace tolvik {

class DateField;
class Dialog;
class ParticipantFilter;
class TitleBar;

// One training session opened over the shell («Обучение и проверка знаний»): its date, programme, protocol,
// commission and training organisation, and the people, chosen from a searchable list of every employee (with
// a department filter and «Все из подразделения»), each with a result and the register's number.
class SessionPage : public QWidget {
    Q_OBJECT
public:
    // An empty id opens a new session.
    SessionPage(AppContext& context, const QString& sessionId, QWidget* parent);
    const QString& sessionId() const { return m_id; }

    // Checks the fields and stores the session (recording a new one or correcting this one). False, with the
    // reason shown under the buttons, when something is missing; the store's failure is one transient message.
    bool _save();
    // Asks, then deletes the stored session (the dates it moved go back where unchanged since).
    Dialog* _delete();
    // «Все из подразделения»: every employee the list shows now joins.
    void _chooseShown();
    // Employees joining or leaving by id, as the list's check boxes do.
    void _choose(const QString& employeeId, bool chosen);
    // The session as the fields describe it now.
    TrainingSession _edited() const;

signals:
    void closeRequested();

private:
    // The sections of the page, in their order; each adds its widgets to `column` of `content`.
    void _buildEvent(QVBoxLayout* column, QWidget* content);
    void _buildBriefing(QVBoxLayout* column, QWidget* content);
    void _buildCommission(QVBoxLayout* column, QWidget* content);
    void _buildPeople(QVBoxLayout* column, QWidget* content);
    void _buildActions(QVBoxLayout* column, QWidget* content);

    void _load(const TrainingSession& session);
    void _addCommissionRow(const SessionCommissionMember& member);
    void _addParticipantRow(const SessionParticipant& participant);
    void _saveThen(const std::function<void(const TrainingSession&)>& next);
    void _loadNumbers();
    void _showBriefingFields();

    AppContext& m_ctx;
    QString m_id;
    TitleBar* m_title;
    DateField* m_date;
    QComboBox* m_program;
    QSpinBox* m_hours;
    QLineEdit* m_protocol;
    QLineEdit* m_trainerName;
    QLineEdit* m_trainerInn;
    QLineEdit* m_note;
    // A briefing's own fields, shown for the programme «Инструктаж на рабочем месте»
    QWidget* m_briefingBox;
    QComboBox* m_briefingType;
    QLineEdit* m_instructorName;
    QLineEdit* m_instructorPosition;
    QLineEdit* m_briefingReason;
    QLineEdit* m_instructions;
    QSpinBox* m_shifts;
    DateField* m_internshipFrom;
    DateField* m_internshipTo;
    QTableWidget* m_commission;
    QLineEdit* m_search;
    QComboBox* m_department;
    QStandardItemModel* m_people;
    ParticipantFilter* m_filter;
    QListView* m_choices;
    QTableWidget* m_participants;
    QLabel* m_chosenCount;
    QLabel* m_problem;
    QPushButton* m_deleteButton;
    bool m_syncing = false; // a check box set by the page itself, not the user
};

} // namespace tolvik
