// tolvik org: the organisation's details shown and changed.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "domain/rules.h"

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

int runOrgShow(const Arguments& o) {
    const auto store = openStore(o, false);
    const Organisation& org = store->organisation();
    const std::pair<QString, QString> lines[] = {{u"Название"_s, org.name},
                                                 {u"ИНН"_s, org.inn},
                                                 {u"КПП"_s, org.kpp},
                                                 {u"Адрес"_s, org.address},
                                                 {u"Ответственный за охрану труда"_s, org.safetyOfficerName},
                                                 {u"Должность ответственного"_s, org.safetyOfficerPosition}};
    for (const auto& [label, value] : lines)
        print(stdout, label + u'\t' + field(value));
    // The referral's details, added later, only when set: the lines scripts read stay as they were.
    const std::pair<QString, QString> referral[] = {{u"Электронная почта"_s, org.email},
                                                    {u"Телефон"_s, org.phone},
                                                    {u"ОКВЭД"_s, org.okved},
                                                    {u"Медицинская организация"_s, org.clinicName},
                                                    {u"Адрес медицинской организации"_s, org.clinicAddress},
                                                    {u"ОГРН медицинской организации"_s, org.clinicOgrn}};
    for (const auto& [label, value] : referral)
        if (!value.isEmpty())
            print(stdout, label + u'\t' + field(value));
    for (const CommissionMember& m : org.commission)
        print(stdout,
              u"Комиссия\t"_s + field(m.name) + u'\t' + field(m.position) + u'\t' + commissionRoleTitle(m.role));
    for (auto it = org.periods.cbegin(); it != org.periods.cend(); ++it)
        print(stdout, u"Срок\t"_s + field(it.key()) + u'\t' + QString::number(it.value()));
    return 0;
}

// The organisation's own period for a kind of requirement or a training programme; «-» goes back to the catalogue's.
int runOrgPeriod(const Arguments& o) {
    const QString kind = o.words[2];
    const QString months = o.words[3];
    if (!nearestRule(kind, QDate::currentDate()))
        throw UsageError{u"Нет такого вида требования или программы обучения «"_s + kind +
                         u"»: их коды показывает tolvik rules."_s};
    bool ok = false;
    const int value = months.toInt(&ok);
    if (months != u"-" && (!ok || value < 0 || value > kMaxOrgPeriodMonths))
        throw UsageError{u"Срок — целое число месяцев от 0 до %1 или «-», а не «"_s.arg(kMaxOrgPeriodMonths) + months +
                         u"»."_s};
    const auto store = openStoreForEdit(o, {}); // the settings alone
    Organisation org = store->organisation();
    if (months == u"-")
        org.periods.remove(kind);
    else
        org.periods.insert(kind, value);
    saving([&] { store->setOrganisation(org); });
    print(stdout, months == u"-" ? kind + u": срок по справочнику."_s
                                 : kind + u": срок организации — "_s + periodLabel(value) + u'.');
    return 0;
}

int runOrgSet(const Arguments& o) {
    if (o.fields.empty())
        throw UsageError{u"Не указано, что изменить: например, --inn или --name."_s};
    const auto store = openStoreForEdit(o, {}); // the settings alone
    Organisation org = store->organisation();
    for (const auto& [option, value] : o.fields) {
        static const std::pair<const char16_t*, QString Organisation::*> targets[] = {
            {u"--name", &Organisation::name},
            {u"--inn", &Organisation::inn},
            {u"--kpp", &Organisation::kpp},
            {u"--address", &Organisation::address},
            {u"--officer", &Organisation::safetyOfficerName},
            {u"--officer-position", &Organisation::safetyOfficerPosition},
            {u"--email", &Organisation::email},
            {u"--phone", &Organisation::phone},
            {u"--okved", &Organisation::okved},
            {u"--clinic", &Organisation::clinicName},
            {u"--clinic-address", &Organisation::clinicAddress},
            {u"--clinic-ogrn", &Organisation::clinicOgrn},
        };
        for (const auto& [name, member] : targets)
            if (option == QStringView(name))
                org.*member = value;
    }
    try {
        store->setOrganisation(org);
    } catch (const FormatError& error) {
        throw Failure{error.message() + u'.'};
    } catch (const ConflictError& error) {
        throw Failure{error.message()};
    } catch (const StoreError& error) {
        throw Failure{u"Не удалось сохранить: "_s + error.message()};
    }
    print(stdout, u"Реквизиты организации сохранены."_s);
    return 0;
}

} // namespace

std::vector<Command> orgCommands() {
    // Two words and no more, whatever the second is: the words are counted before anything else.
    return {
        {
            .family = u"org"_s,
            .names = {u"show"_s},
            .summary = familyUsage(u"org"_s),
            .run = runOrgShow,
            .wordsFirst = true,
        },
        {
            .family = u"org"_s,
            .names = {u"set"_s},
            .usage = {u"[--name Н] [--inn И] [--kpp К] [--address А] [--officer ФИО]"_s,
                      u"[--officer-position Д] [--email Э] [--phone Т] [--okved К]"_s,
                      u"[--clinic Н] [--clinic-address А] [--clinic-ogrn О]"_s},
            .description = {u"Реквизиты организации, ответственный за охрану труда и медицинская организация."_s},
            .summary = familyUsage(u"org"_s),
            .run = runOrgSet,
            .wordsFirst = true,
        },
        {
            .family = u"org"_s,
            .names = {u"period"_s},
            .arguments = {u"ВИД"_s, u"МЕСЯЦЕВ|-"_s},
            .description =
                {u"Свой срок организации для вида требования или программы обучения (коды — tolvik rules);"_s,
                 u"«-» возвращает срок по справочнику."_s},
            .run = runOrgPeriod,
        },
    };
}

} // namespace tolvik::cli
