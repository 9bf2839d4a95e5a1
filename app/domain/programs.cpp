#include "domain/programs.h"

#include "domain/models.h"

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

struct Row {
    int id;
    const char16_t* group;
    const char16_t* title;
    const char16_t* shortTitle;
};

// The programmes of the training rules as the register of trained people numbers and titles them (its
// learnProgramId list of import format 1.0.9; number 5 is not used). Titles are the register's own wording.
constexpr Row kRegistryRows[] = {
    {1, u"", u"Оказание первой помощи пострадавшим", u"Первая помощь пострадавшим"},
    {2, u"", u"Использование (применение) средств индивидуальной защиты", u"Применение СИЗ"},
    {3, u"А", u"Общие вопросы охраны труда и функционирования системы управления охраной труда",
     u"Программа А — общие вопросы охраны труда"},
    {4, u"Б",
     u"Безопасные методы и приемы выполнения работ при воздействии вредных и (или) опасных производственных "
     u"факторов, источников опасности, идентифицированных в рамках специальной оценки условий труда и оценки "
     u"профессиональных рисков",
     u"Программа Б — вредные и опасные факторы"},
    {6, u"В", u"Безопасные методы и приемы выполнения земляных работ", u"Программа В — земляные работы"},
    {7, u"В", u"Безопасные методы и приемы выполнения ремонтных, монтажных и демонтажных работ зданий и сооружений",
     u"Программа В — ремонт, монтаж и демонтаж зданий"},
    {8, u"В",
     u"Безопасные методы и приемы выполнения работ при размещении, монтаже, техническом обслуживании и ремонте "
     u"технологического оборудования",
     u"Программа В — технологическое оборудование"},
    {9, u"В", u"Безопасные методы и приемы выполнения работ на высоте", u"Программа В — работы на высоте"},
    {10, u"В", u"Безопасные методы и приемы выполнения пожароопасных работ", u"Программа В — пожароопасные работы"},
    {11, u"В", u"Безопасные методы и приемы выполнения работ в ограниченных и замкнутых пространствах (ОЗП)",
     u"Программа В — ограниченные и замкнутые пространства"},
    {12, u"В", u"Безопасные методы и приемы выполнения строительных работ", u"Программа В — строительные работы"},
    {13, u"В",
     u"Безопасные методы и приемы выполнения работ, связанных с опасностью воздействия сильнодействующих и "
     u"ядовитых веществ",
     u"Программа В — сильнодействующие и ядовитые вещества"},
    {14, u"В", u"Безопасные методы и приемы выполнения газоопасных работ", u"Программа В — газоопасные работы"},
    {15, u"В", u"Безопасные методы и приемы выполнения огневых работ", u"Программа В — огневые работы"},
    {16, u"В", u"Безопасные методы и приемы выполнения работ, связанные с эксплуатацией подъемных сооружений",
     u"Программа В — подъёмные сооружения"},
    {17, u"В", u"Безопасные методы и приемы выполнения работ, связанные с эксплуатацией тепловых энергоустановок",
     u"Программа В — тепловые энергоустановки"},
    {18, u"В", u"Безопасные методы и приемы выполнения работ в электроустановках", u"Программа В — электроустановки"},
    {19, u"В",
     u"Безопасные методы и приемы выполнения работ, связанные с эксплуатацией сосудов, работающих под избыточным "
     u"давлением",
     u"Программа В — сосуды под давлением"},
    {20, u"В", u"Безопасные методы и приемы обращения с животными", u"Программа В — обращение с животными"},
    {21, u"В", u"Безопасные методы и приемы при выполнении водолазных работ", u"Программа В — водолазные работы"},
    {22, u"В",
     u"Безопасные методы и приемы работ по поиску, идентификации, обезвреживанию и уничтожению взрывоопасных "
     u"предметов",
     u"Программа В — взрывоопасные предметы"},
    {23, u"В",
     u"Безопасные методы и приемы работ в непосредственной близости от полотна или проезжей части эксплуатируемых "
     u"автомобильных и железных дорог",
     u"Программа В — у автомобильных и железных дорог"},
    {24, u"В", u"Безопасные методы и приемы работ, на участках с патогенным заражением почвы",
     u"Программа В — патогенное заражение почвы"},
    {25, u"В", u"Безопасные методы и приемы работ по валке леса в особо опасных условиях", u"Программа В — валка леса"},
    {26, u"В", u"Безопасные методы и приемы работ по перемещению тяжеловесных и крупногабаритных грузов",
     u"Программа В — тяжеловесные и крупногабаритные грузы"},
    {27, u"В", u"Безопасные методы и приемы работ с радиоактивными веществами и источниками ионизирующих излучений",
     u"Программа В — радиоактивные вещества"},
    {28, u"В", u"Безопасные методы и приемы работ с ручным инструментом, в том числе с пиротехническим",
     u"Программа В — ручной инструмент"},
    {29, u"В", u"Безопасные методы и приемы работ в театрах", u"Программа В — работы в театрах"},
};

std::vector<TrainingProgram> makeTable() {
    std::vector<TrainingProgram> table;
    for (const Row& r : kRegistryRows) {
        const QString group = QString::fromUtf16(r.group);
        // First aid has a requirement kind of its own; every other programme is labour-protection training.
        // First aid, protective equipment, А and Б come every three years, the work of increased danger every year.
        table.push_back(TrainingProgram{QString::number(r.id), r.id, group, QString::fromUtf16(r.title),
                                        QString::fromUtf16(r.shortTitle), r.id == 1 ? u"first_aid"_s : u"ot_training"_s,
                                        group == u"В" ? 12 : 36});
    }
    table.push_back(TrainingProgram{u"fire"_s, 0, QString(), u"Обучение мерам пожарной безопасности"_s,
                                    u"Пожарная безопасность"_s, u"fire_minimum"_s, 36});
    table.push_back(TrainingProgram{u"briefing"_s, 0, QString(), u"Инструктаж по охране труда на рабочем месте"_s,
                                    u"Инструктаж на рабочем месте"_s, u"ot_instr_workplace"_s, 6});
    return table;
}

} // namespace

const std::vector<TrainingProgram>& trainingPrograms() {
    static const std::vector<TrainingProgram> table = makeTable();
    return table;
}

const TrainingProgram* programByKey(QStringView key) {
    for (const TrainingProgram& p : trainingPrograms())
        if (p.key == key)
            return &p;
    return nullptr;
}

const TrainingProgram* programByRegistryId(int id) {
    if (id <= 0)
        return nullptr;
    for (const TrainingProgram& p : trainingPrograms())
        if (p.registryId == id)
            return &p;
    return nullptr;
}

QString requirementTitle(const TrainingProgram& program) {
    if (program.itemKind != u"ot_training")
        return presetByKind(program.itemKind).title;
    QString detail = program.shortTitle;
    if (!detail.isEmpty() && !detail.startsWith(u"СИЗ"))
        detail[0] = detail[0].toLower();
    return presetByKind(program.itemKind).title + u": "_s + detail;
}

QString programLabel(QStringView key) {
    const TrainingProgram* p = programByKey(key);
    return p ? p->shortTitle : key.toString();
}

} // namespace tolvik
