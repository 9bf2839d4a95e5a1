#pragma once

#include "formats/save_io.h"
#include "platform/updates.h"
#include "ui/app_context.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class QPushButton;

namespace tolvik {

class Dialog;

// An on/off switch: a track with a sliding thumb; Space toggles it like a check box.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent);
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Настройки": organisation, the catalogue of rules and the organisation's own periods, import, reminders, journal,
// backup, help, updates and the program's notes.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(AppContext& context, QWidget* parent);

    // The flows started by the buttons; each shows its own message.
    void _export(OutputKind output);
    void _saveBackup();
    void _restoreBackup();
    void _checkUpdates();
    void _chooseOutputFolder();
    void _syncNotifications();
    // «Загрузить справочник»: a catalogue file picked, checked and kept; the card says what came of it.
    void _loadRules();
    void _dropRules();
    // The dialog that offers a newer version: the address to copy, and the copy action.
    Dialog* _showNewVersion(const UpdateInfo& info);
    // The dialog that adds a standing member of the commission.
    Dialog* _addCommissionMember();

    static const std::array<int, 5>& dayChoices();

signals:
    void helpRequested();
    void rulesRequested();
    // The restore choice dialog or the new-version dialog has opened (screenshots and tests wait for it).
    void dialogOpened(Dialog* dialog);

private:
    // The cards of the column, in their order; each adds its card to `layout` of `column`.
    void _buildOrganisation(QVBoxLayout* layout, QWidget* column);
    void _buildCommission(QVBoxLayout* layout, QWidget* column);
    void _buildRules(QVBoxLayout* layout, QWidget* column);      // settings_rules.cpp
    void _buildOrgPeriods(QVBoxLayout* layout, QWidget* column); // settings_rules.cpp
    void _buildImport(QVBoxLayout* layout, QWidget* column);
    void _buildReminders(QVBoxLayout* layout, QWidget* column);
    void _buildJournal(QVBoxLayout* layout, QWidget* column);
    void _buildOutputFolder(QVBoxLayout* layout, QWidget* column);
    void _buildBackup(QVBoxLayout* layout, QWidget* column);
    void _buildServer(QVBoxLayout* layout, QWidget* column); // settings_server.cpp
    void _buildAbout(QVBoxLayout* layout, QWidget* column);

    void _redraw();
    void _toggleDay(int day, bool on);
    void _showOutputFolder();
    void _saveOrgDetail(QLineEdit* edit, QString Organisation::*field, QLabel* problem, bool finished);
    void _redrawCommission();
    void _redrawRules();
    void _saveOrgPeriod(const QString& kind, const QString& text);

    AppContext& m_ctx;
    QLineEdit* m_org;
    QVBoxLayout* m_commission;
    QComboBox* m_journalDepartment;
    QLabel* m_outputFolder;
    Switch* m_switch;
    Switch* m_autostart = nullptr;
    std::array<QPushButton*, 5> m_chips{};
    QLabel* m_rulesVersion = nullptr;
    QLabel* m_rulesMessage = nullptr;
    QPushButton* m_rulesDrop = nullptr;
    // Per requirement kind: the catalogue's period beside the organisation's field.
    struct OrgPeriodRow {
        QString kind;
        QLabel* catalogue;
        QLineEdit* field;
    };
    std::vector<OrgPeriodRow> m_orgPeriods;
};

} // namespace tolvik
