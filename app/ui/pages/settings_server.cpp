// The settings card «Подключение к серверу»: the PostgreSQL server the data is kept on, shared with other specialists.
#include "ui/pages/settings_page.h"
#include "ui/pages/settings_parts.h"

#include "store/server_file.h"
#include "store/store.h"
#include "ui/platform_qt.h"
#include "ui/widgets/common.h"
#include "ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

using settings::outlined;
using settings::section;
using settings::smallText;

namespace {

// What the connected role may do, for the user.
QString serverAccessText(const AppStore& store) {
    // Gives an empty string when there is no record file or it is not shared, as roles matter only
    // for data kept on a server.
    const RecordFile* file = store.recordFile();
    if (!file || !file->shared())
        return {};
    const QStringList departments = file->visibleDepartments();
    switch (serverAccess(*file)) {
    case ServerAccess::administer:
        return u"Ваша роль: администратор — изменение данных и права других."_s;
    case ServerAccess::write:
        return u"Ваша роль: изменение данных."_s;
    // Reading leaves the switch, because its wording depends on the departments: an empty list
    // gives the plain view-only text, while two names are joined with a comma and listed.
    case ServerAccess::read:
        break;
    }
    return departments.isEmpty() ? u"Ваша роль: только просмотр."_s
                                 : u"Ваша роль: только просмотр подразделений: %1."_s.arg(departments.join(u", "_s));
}

} // namespace

void SettingsPage::_buildServer(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Подключение к серверу"_s, u"sectionServer"_s);
    QWidget* card = s->parentWidget();
    // Stays empty without a record file, and an empty location selects the text about the local
    // data folder.
    const QString location = m_ctx.store.recordFile() ? m_ctx.store.recordFile()->location() : QString();
    // Describes the storage in use when the card is built. The field below shows the saved setting
    // instead, so after a save the two may differ until the program restarts.
    auto* state = smallText(location.isEmpty() ? u"Данные хранятся в папке данных на этом компьютере."_s
                                               : u"Данные хранятся на сервере: %1. %2"_s.arg(
                                                     location, serverAccessText(m_ctx.store)),
                            card);
    state->setObjectName(u"serverState"_s);
    s->addWidget(state);
    auto* field = new QLineEdit(savedServer(programSettingsFile()), card);
    field->setObjectName(u"serverConnection"_s);
    field->setPlaceholderText(u"host=сервер dbname=tolvik user=имя"_s);
    field->setAccessibleName(u"Строка подключения к серверу PostgreSQL"_s);
    s->addWidget(field);
    auto* row = new QHBoxLayout;
    auto* save = outlined(u"Сохранить"_s, u"lan"_s, u"serverSave"_s, card);
    row->addWidget(save);
    row->addStretch(1);
    s->addLayout(row);
    s->addWidget(smallText(u"Несколько специалистов работают с одними данными на сервере PostgreSQL. Пароль сюда не "
                           u"вводится: он хранится в файле паролей PostgreSQL (pgpass) или заменяется входом по "
                           u"учётной записи Windows. Пустая строка — данные снова в папке на этом компьютере. "
                           u"Подключение начнётся при следующем запуске Толвика."_s,
                           card));
    // The handler reads the field at the moment of the click, so nothing is kept while the user is
    // typing. The card owns the field, and the connection ends with the page.
    connect(save, &QPushButton::clicked, this, [this, field] {
        const QString text = field->text().trimmed();
        // An empty line is a valid choice that returns the data to this computer, so only a
        // non-empty one goes through serverProblem. A reported problem stops here and the earlier
        // setting stays in the file.
        if (!text.isEmpty()) {
            if (const QString problem = serverProblem(text); !problem.isEmpty()) {
                showToast(this, u"Не сохранено: "_s + problem);
                return;
            }
        }
        // Only the settings file is written; the open store keeps working with its present data,
        // which is why both messages speak of a restart.
        saveServer(programSettingsFile(), text);
        showToast(this, text.isEmpty() ? u"Сохранено: данные будут в папке на этом компьютере после перезапуска"_s
                                       : u"Сохранено: подключение к серверу — после перезапуска Толвика"_s);
    });
}

} // namespace tolvik
