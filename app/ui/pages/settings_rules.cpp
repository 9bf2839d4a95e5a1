// The settings cards of the periods: the catalogue of rules in use (and loading a newer one), and the periods the
// organisation set by its own order in place of the catalogue's.

#include "ui/pages/rules_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/settings_parts.h"

#include "domain/rules.h"
#include "domain/text.h"
#include "store/store.h"
#include "ui/widgets/common.h"
#include "ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

using namespace settings;

// Creates the version label, the message label and the drop button with no state of their own.
// _redrawRules later writes the version and decides whether the drop button shows, and it uses
// these pointers without a null check, so this card has to be built before the first redraw.
void SettingsPage::_buildRules(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Справочник сроков"_s, u"sectionRules"_s);
    QWidget* card = s->parentWidget();
    m_rulesVersion = makeLabel(QString(), u"body"_s, card);
    m_rulesVersion->setObjectName(u"rulesVersion"_s);
    m_rulesVersion->setWordWrap(true);
    m_rulesVersion->setStyleSheet(u"background: transparent; border: none;"_s);
    s->addWidget(m_rulesVersion);
    s->addWidget(smallText(u"Периодичность требований и её основания. Новый справочник — файл JSON: программа "
                           u"проверит его и будет использовать вместо встроенного."_s,
                           card));
    m_rulesMessage = smallText(QString(), card);
    m_rulesMessage->setObjectName(u"rulesMessage"_s);
    m_rulesMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until there is a result to tell: _loadRules fills and shows it, _dropRules hides it
    // again.
    m_rulesMessage->hide();
    s->addWidget(m_rulesMessage);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* open = outlined(u"Открыть справочник"_s, u"menu_book"_s, u"rulesOpen"_s, card);
    auto* load = outlined(u"Загрузить справочник"_s, u"upload"_s, u"rulesLoad"_s, card);
    m_rulesDrop = makeButton(u"Вернуть встроенный"_s, u"text"_s, QString(), card);
    m_rulesDrop->setObjectName(u"rulesDrop"_s);
    connect(open, &QPushButton::clicked, this, &SettingsPage::rulesRequested);
    connect(load, &QPushButton::clicked, this, &SettingsPage::_loadRules);
    connect(m_rulesDrop, &QPushButton::clicked, this, &SettingsPage::_dropRules);
    row->addWidget(open);
    row->addWidget(load);
    row->addWidget(m_rulesDrop);
    row->addStretch();
    s->addLayout(row);
}

// A line per requirement kind: the catalogue's period, and a field for the organisation's (empty: the catalogue's).
void SettingsPage::_buildOrgPeriods(QVBoxLayout* layout, QWidget* column) {
    QVBoxLayout* s = section(layout, column, u"Сроки по приказу организации"_s, u"sectionOrgPeriods"_s);
    QWidget* card = s->parentWidget();
    s->addWidget(smallText(u"Если приказом организации установлен свой срок, укажите его в месяцах (0 — без "
                           u"периодичности). Пустое поле — срок справочника. Свой срок предлагается для новых "
                           u"требований и в типовых требованиях."_s,
                           card));
    // Each preset except "custom" gets a line, and its kind is the key used both in the
    // organisation's periods and in m_orgPeriods.
    for (const Preset& p : presets()) {
        if (p.kind == u"custom")
            continue;
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = makeLabel(p.title, u"body"_s, card);
        title->setStyleSheet(u"background: transparent; border: none;"_s);
        texts->addWidget(title);
        QLabel* catalogue = smallText(QString(), card);
        texts->addWidget(catalogue);
        row->addLayout(texts, 1);
        auto* field = new QLineEdit(card);
        field->setObjectName(u"orgPeriod_"_s + p.kind);
        field->setAccessibleName(p.title + u": срок по приказу организации, месяцев"_s);
        // The validator limits typing but does not replace the check in _saveOrgPeriod: a number
        // above the limit with no more digits than the limit still counts as an intermediate entry
        // and reaches textChanged.
        field->setValidator(new QIntValidator(0, kMaxOrgPeriodMonths, field));
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(88);
        row->addWidget(field, 0, Qt::AlignVCenter);
        auto* unit = makeLabel(u"мес."_s, u"body"_s, card);
        unit->setStyleSheet(u"background: transparent; border: none;"_s);
        row->addWidget(unit, 0, Qt::AlignVCenter);
        s->addLayout(row);
        // A copy of the kind goes into the handler, so the handler does not depend on the loop's
        // reference into the presets.
        const QString kind = p.kind;
        connect(field, &QLineEdit::textChanged, this,
                [this, kind](const QString& text) { _saveOrgPeriod(kind, text); });
        m_orgPeriods.push_back(OrgPeriodRow{kind, catalogue, field});
    }
}

// Runs on each change of a field's text, with no separate save step: typing 12 into an empty field
// stores 1 and then 12, as long as both are within the limit. Text that is neither empty nor a
// number from 0 to kMaxOrgPeriodMonths leaves the stored period as it was.
void SettingsPage::_saveOrgPeriod(const QString& kind, const QString& text) {
    // Works on a copy of the whole organisation, because setOrganisation takes the full record and
    // the other details have to go back unchanged.
    Organisation org = m_ctx.store.organisation();
    const QString typed = trimmed(text);
    bool number = false;
    const int months = typed.toInt(&number);
    // Empty and 0 are different answers: empty removes the key, so the catalogue's period applies
    // again, while 0 is stored as the organisation's own choice of no periodicity.
    if (typed.isEmpty())
        org.periods.remove(kind);
    else if (number && months >= 0 && months <= kMaxOrgPeriodMonths)
        org.periods.insert(kind, months);
    else
        return;
    // Skips the write when the number is the same although the text differs, for example when 6
    // becomes 06.
    if (org.periods == m_ctx.store.organisation().periods)
        return;
    guarded(this, u"Не удалось сохранить: "_s, [&] { m_ctx.store.setOrganisation(org); });
}

// Brings the rules card and the period rows in line with the store and the catalogue in use. It
// can be repeated at any time after both cards are built, since it changes only what is shown.
void SettingsPage::_redrawRules() {
    m_rulesVersion->setText(rulesVersionLine());
    // Compares addresses, not contents: a loaded catalogue identical to the built-in one still
    // counts as loaded and keeps the button visible.
    m_rulesDrop->setVisible(&currentRules() != &shippedRules());
    const QDate today = m_ctx.store.now().date();
    const OrgPeriods& periods = m_ctx.store.organisation().periods;
    for (const OrgPeriodRow& row : m_orgPeriods) {
        // The empty last argument leaves the organisation's periods out, so the label and the
        // placeholder show the catalogue's figure even where the organisation has set its own.
        const int catalogue = periodFor(row.kind, today, {});
        row.catalogue->setText(u"по справочнику: "_s + periodLabel(catalogue));
        row.field->setPlaceholderText(QString::number(catalogue));
        // What the user is typing stays; a change from elsewhere (a restored copy) shows.
        const QString stored = periods.contains(row.kind) ? QString::number(periods.value(row.kind)) : QString();
        if (!row.field->hasFocus() && row.field->text() != stored) {
            // Without the blocker setText would emit textChanged and run _saveOrgPeriod in the
            // middle of the redraw.
            const QSignalBlocker quiet(row.field);
            row.field->setText(stored);
        }
    }
}

// Each refusal leaves before _redrawRules, so the version and periods on the page change only
// after the store has accepted a file. Cancelling the picker returns silently and leaves the
// previous message in place.
void SettingsPage::_loadRules() {
    const auto tell = [this](const QString& text, bool problem) {
        m_rulesMessage->setText(text);
        m_rulesMessage->setProperty("role", problem ? u"error"_s : u"small"_s);
        // Changing a dynamic property does not restyle a widget by itself; unpolish and polish
        // make the style sheet look at "role" again, otherwise an error could keep the look of an
        // ordinary message.
        m_rulesMessage->style()->unpolish(m_rulesMessage);
        m_rulesMessage->style()->polish(m_rulesMessage);
        m_rulesMessage->show();
    };
    if (!m_ctx.platform.picker) {
        showToast(this, u"Выбор файла недоступен."_s);
        return;
    }
    // The page may be destroyed while the file picker is open, so the guarded pointer is checked
    // before a member is touched again.
    QPointer<SettingsPage> self(this);
    const auto files = m_ctx.platform.picker->pickFiles(u"Справочник сроков"_s, {u"json"_s}, false);
    if (!self || files.empty())
        return;
    const platform::PickedFile& picked = files.front();
    // loadRules is given a path on disk, so a picked address that is not a local file is turned
    // down here, by its name.
    if (!picked.uri.isLocalFile()) {
        tell(u"Справочник не загружен: файл «"_s + picked.name + u"» недоступен."_s, true);
        return;
    }
    // An empty string means success; otherwise it is the reason, shown to the user as it stands.
    const QString why = m_ctx.store.loadRules(picked.uri.toLocalFile());
    if (!why.isEmpty()) {
        tell(why, true);
        return;
    }
    // The version is read after the load, so the message names the catalogue now in use.
    tell(u"Загружен «"_s + currentRules().version + u"»."_s, false);
    _redrawRules();
}

void SettingsPage::_dropRules() {
    const QString why = m_ctx.store.dropLoadedRules();
    if (!why.isEmpty()) {
        showToast(this, why);
        return;
    }
    // The message may still name the loaded catalogue, which is no longer in use once the drop
    // succeeds.
    m_rulesMessage->hide();
    _redrawRules();
}

} // namespace tolvik
